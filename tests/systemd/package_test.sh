#!/bin/bash
# The Debian package under a real systemd (tools/systemd-container.sh): install,
# the service running sandboxed as "quorin", the settings root's but for the
# idle time-out of the group quorin-admin, a seat taken and given back as
# `systemctl status` shows, the watchdog restarting a hung server, reinstall,
# an administrator's disable kept across an upgrade that changes the idle
# time-out's template without any conffile prompt, remove (settings and logs
# kept), purge (all gone, the firewall rule too), and an install into a tree
# without a running systemd (the unit enabled all the same). With the console:
# its help where it opens it; a member of quorin-admin setting the idle
# time-out and restarting the service through polkit without a password, a
# user outside refused, neither able to change Seats=; a reload to a smaller
# capacity keeping every holder and telling no negative free count; the
# firewall steps under an active ufw and then with the real firewalld (the
# rule once, an administrator's narrower rule kept, Firewall=no, nobody else
# allowed to change firewalld, the purge leaving no rule and every zone
# loading); each shipped unit's exposure bounded; an upgrade from the first
# release taking the group's write access to the service's state, following
# no link.
# The cluster's address keeper: installed but not enabled, ended at once without
# cluster settings, and, run as quorin with two capabilities, holding the
# service address only while a stand-in for etcd names its node as leader.
#   tests/systemd/package_test.sh DEBDIR
# DEBDIR holds quorin-seatwarden_*.deb (tools/build-packages.sh). Needs root,
# systemd-nspawn and mmdebstrap; without them it says why and skips (exit 77).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
container="$here/../../tools/systemd-container.sh"
debdir=$(realpath "${1:?usage: package_test.sh DEBDIR}")

if [ "$(id -u)" -ne 0 ] || ! command -v systemd-nspawn >/dev/null || ! command -v mmdebstrap >/dev/null; then
  echo "package_test: SKIPPED: needs root, systemd-nspawn and mmdebstrap to boot a real systemd"
  exit 77
fi
deb=$(ls "$debdir"/quorin-seatwarden_*.deb | head -1)
[ -f "$deb" ] || { echo "package_test: no quorin-seatwarden package in $debdir"; exit 1; }
watchdeb=$(ls "$debdir"/quorin-watch_*.deb | head -1)
[ -f "$watchdeb" ] || { echo "package_test: no quorin-watch package in $debdir"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorin-pkgtest-XXXXXX")
name="quorin-pkg-$$"
cleanup() {
  bash "$container" poweroff "$name" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The same package one version later, to upgrade to.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$scratch/next"
sed -i "s/^Version: .*/Version: ${version}+next1/" "$scratch/next/DEBIAN/control"
# ... whose template of the idle time-out differs.
echo "# (next)" >> "$scratch/next/usr/share/quorin-seatwarden/security.conf"
# ... and one as the first release, to come from.
dpkg-deb -R "$deb" "$scratch/first"
sed -i "s/^Version: .*/Version: 1.0.0.0/" "$scratch/first/DEBIAN/control"
mkdir "$scratch/debs"
cp "$deb" "$scratch/debs/current.deb"
dpkg-deb -b "$scratch/first" "$scratch/debs/first.deb" >/dev/null
cp "$watchdeb" "$scratch/debs/watch.deb"
dpkg-deb -b "$scratch/next" "$scratch/debs/next.deb" >/dev/null
# A stand-in for etcd's JSON gateway on 127.0.0.1:2379 that names as leader
# whatever the file given holds (the container has no etcd): enough for the
# address keeper, which only asks who leads.
cat > "$scratch/debs/etcd-standin.py" <<'PY'
import base64, http.server, json, sys
class Gateway(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = {"header": {"revision": "9"}}
        if self.path == "/v3/kv/range":
            leader = open(sys.argv[1]).read().strip()
            b64 = lambda t: base64.b64encode(t.encode()).decode()
            reply["kvs"] = [{"key": b64("/quorin/seatwarden/leader"), "value": b64(leader),
                             "create_revision": "5", "mod_revision": "5"}] if leader else []
        body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", 2379), Gateway).serve_forever()
PY

failures=0
step() { echo "--- $*"; }
check() {  # check DESCRIPTION COMMAND...: runs COMMAND inside
  local what=$1; shift
  if bash "$container" run "$name" "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
inside() { bash "$container" run "$name" "$@"; }

bash "$container" tree >/dev/null
# As on a Debian 12 machine: the unified cgroup hierarchy, and the bpf()
# system call that systemd attaches its IP address filters with
# (IPAddressDeny=), which nspawn otherwise refuses.
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 bash "$container" boot "$name" --bind-ro="$scratch/debs:/mnt/debs" \
  --system-call-filter=bpf
check "the container runs the unified cgroup hierarchy and enforces IPAddressDeny=" sh -c '
  [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ] &&
  systemd-run -q --wait --pipe -p IPAddressDeny=any python3 -c "import socket
try:
    socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b\"x\", (\"127.0.0.1\", 9))
except PermissionError:
    print(\"refused\")" | grep -qx refused'

step "install"
inside sh -c 'dpkg -i /mnt/debs/current.deb' > "$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; echo "FAILED: install"; exit 1; }
check "the account and group quorin and the group quorin-admin exist" sh -c \
  'id quorin && getent group quorin && getent group quorin-admin'
check "the unit is enabled and running" sh -c \
  'systemctl is-enabled QuorinSeatWarden && systemctl is-active QuorinSeatWarden'
check "the files are where Debian puts them" sh -c '
  test -x /usr/sbin/SeatWarden && test -x /usr/bin/seatctl &&
  test -f /lib/systemd/system/QuorinSeatWarden.service &&
  test -f /usr/share/man/man8/SeatWarden.8.gz && test -f /usr/share/man/man1/seatctl.1.gz &&
  ! test -e /etc/logrotate.d/quorin-seatwarden &&
  test -f /lib/systemd/system/QuorinSeatWarden-firewalld.service &&
  test -f /lib/systemd/system/QuorinSeatWarden-ufw.service && id quorin-firewall &&
  test -x /usr/libexec/quorin-seatwarden/firewall-rule &&
  test -f /usr/share/polkit-1/rules.d/quorin-seatwarden.rules &&
  test -f /usr/share/doc/quorin-seatwarden/README.Debian &&
  test -f /usr/lib/firewalld/services/QuorinSeatWarden.xml &&
  test -f /etc/ufw/applications.d/quorin-seatwarden &&
  grep -qx Seats=10 /etc/quorin/seatwarden.conf && grep -q "^# " /etc/quorin/admin/security.conf &&
  dpkg-query -W -f="\${Conffiles}\n" quorin-seatwarden | grep -q "/etc/quorin/seatwarden.conf " &&
  ! dpkg-query -W -f="\${Conffiles}\n" quorin-seatwarden | grep -q security.conf &&
  test -d /var/lib/quorin/Logs && test -d /var/log/quorin'
check "the seat capacity is root's, the idle time-out the group quorin-admin's" sh -c '
  [ "$(stat -c %U:%G:%a /etc/quorin)" = root:root:755 ] &&
  [ "$(stat -c %U:%G:%a /etc/quorin/seatwarden.conf)" = root:root:644 ] &&
  [ "$(stat -c %U:%G:%a /etc/quorin/admin)" = root:quorin-admin:2775 ] &&
  [ "$(stat -c %U:%G:%a /etc/quorin/admin/security.conf)" = root:quorin-admin:664 ]'
check "the server runs as quorin without capabilities" sh -c '
  pid=$(systemctl show -p MainPID --value QuorinSeatWarden)
  [ "$(ps -o user= -p "$pid")" = quorin ] &&
  grep -q "^CapEff:[[:space:]]*0000000000000000" /proc/$pid/status &&
  grep -q "^NoNewPrivs:[[:space:]]*1" /proc/$pid/status'
check "systemd-analyze verify is clean for every unit of the package" sh -c '
  out=$(systemd-analyze verify $(dpkg -L quorin-seatwarden | grep "^/lib/systemd/system/.*\.service$") 2>&1)
  echo "$out"; [ -z "$out" ]'
# Every unit the package ships has its bound on systemd-analyze's exposure;
# a unit without one fails. The service and the firewalld step (no privilege,
# the system bus only) stay within 1.2; the ufw step needs root (ufw insists),
# the host's network, CAP_NET_ADMIN and netlink, which together rate 1.4; the
# cluster's address keeper, which moves an address and announces it, 2.0.
exposure_bound() {
  case "$1" in
    QuorinSeatWarden.service | QuorinSeatWarden-firewalld.service) echo 1.2 ;;
    QuorinSeatWarden-ufw.service) echo 1.4 ;;
    QuorinSeatWardenAddress.service) echo 2.0 ;;
    *) echo none ;;
  esac
}
for unit in $(inside dpkg -L quorin-seatwarden | sed -n 's|^/lib/systemd/system/\(.*\.service\)$|\1|p'); do
  inside systemd-analyze security --offline=yes "/lib/systemd/system/$unit" > "$scratch/security-$unit.txt" 2>&1 || true
  score=$(sed -n "s/.*Overall exposure level for $unit: \([0-9.]*\).*/\1/p" "$scratch/security-$unit.txt")
  bound=$(exposure_bound "$unit")
  echo "systemd-analyze security --offline=yes $unit: ${score:-?} (bound $bound)"
  check "the exposure of $unit is at most $bound" sh -c "awk -v s='$score' -v b='$bound' 'BEGIN { exit !(s != \"\" && b != \"none\" && s <= b) }'"
done
# SocketBindAllow=/SocketBindDeny= take a systemd built with its BPF
# framework; Debian 12's systemd 252 is built without it and ignores them.
if inside sh -c 'systemctl --version | grep -q "+BPF_FRAMEWORK"'; then
  check "the server binds no port but those its unit names" sh -c '
    cp /etc/quorin/seatwarden.conf /run/seatwarden.conf.kept &&
    echo MetricsListen=127.0.0.1:41599 >> /etc/quorin/seatwarden.conf && systemctl restart QuorinSeatWarden || exit 1
    for i in $(seq 50); do
      grep -q "could not listen on .*41599: Operation not permitted" /var/log/quorin/QuorinSeatWardenLog.txt && ok=1 && break
      sleep 0.1
    done
    cp /run/seatwarden.conf.kept /etc/quorin/seatwarden.conf && systemctl restart QuorinSeatWarden && [ "${ok:-0}" = 1 ]'
else
  echo "package_test: this systemd is built without its BPF framework (-BPF_FRAMEWORK):" \
    "SocketBindAllow=/SocketBindDeny= are not enforced, so the bind restriction is not tested"
fi
check "-install refuses to hide the packaged unit" sh -c '
  out=$(SeatWarden -install 2>&1); rc=$?; echo "$out"
  [ $rc -eq 1 ] && echo "$out" | grep -q "the package installed the unit /lib/systemd/system/QuorinSeatWarden.service" &&
  ! test -e /etc/systemd/system/QuorinSeatWarden.service'

step "a seat taken and given back"
check "seatctl takes a seat" sh -c \
  'for i in $(seq 50); do seatctl status >/dev/null 2>&1 && break; sleep 0.1; done
   seatctl acquire 10.0.0.7 "ws7|alice" | grep -x "10.0.0.7 holds a seat; 9 seats free."'
check "systemctl status shows the seats" sh -c \
  'for i in $(seq 30); do systemctl status QuorinSeatWarden | grep -q "Status: \"1 of 10 seats in use, 9 free\"" && exit 0; sleep 0.1; done; systemctl status QuorinSeatWarden; exit 1'
check "seatctl gives it back" sh -c 'seatctl release 10.0.0.7 | grep -q "10 seats free"'
check "the status follows" sh -c \
  'for i in $(seq 30); do systemctl show -p StatusText --value QuorinSeatWarden | grep -qx "0 of 10 seats in use, 10 free" && exit 0; sleep 0.1; done; exit 1'
check "the session is logged, readable (not writable) by the group quorin-admin" sh -c '
  f=$(ls /var/lib/quorin/Logs/SeatWardenLog*.xml) && [ "$(stat -c %U:%G "$f")" = quorin:quorin-admin ] &&
  [ "$(stat -c %A "$f" | cut -c5-6)" = r- ] && grep -q 10.0.0.7 "$f" &&
  [ "$(stat -c %U "/var/log/quorin/QuorinSeatWardenLog.txt")" = quorin ]'

step "the cluster's address keeper (cluster mode only)"
check "its unit and program are installed, the unit neither enabled nor running" sh -c '
  test -x /usr/sbin/seatwarden-address && test -f /lib/systemd/system/QuorinSeatWardenAddress.service &&
  test -f /usr/share/man/man8/seatwarden-address.8.gz && test -f /usr/share/doc/quorin-seatwarden/cluster.md.gz &&
  [ "$(systemctl is-enabled QuorinSeatWardenAddress)" = disabled ] && ! systemctl is-active -q QuorinSeatWardenAddress'
check "systemd-analyze verify is clean for the address keeper" sh -c \
  'out=$(systemd-analyze verify /lib/systemd/system/QuorinSeatWardenAddress.service 2>&1); echo "$out"; [ -z "$out" ]'
inside systemd-analyze security --offline=yes /lib/systemd/system/QuorinSeatWardenAddress.service \
  > "$scratch/security-address.txt" 2>&1 || true
address_score=$(sed -n 's/.*Overall exposure level for QuorinSeatWardenAddress.service: \([0-9.]*\).*/\1/p' "$scratch/security-address.txt")
echo "address keeper: systemd-analyze security --offline=yes: $address_score"
check "the address keeper's exposure score is at most 2.0" sh -c "awk -v s='$address_score' 'BEGIN { exit !(s != \"\" && s <= 2.0) }'"
check "without cluster settings the keeper says so and ends with 0" sh -c '
  systemctl start QuorinSeatWardenAddress
  for i in $(seq 50); do systemctl is-active -q QuorinSeatWardenAddress || break; sleep 0.1; done
  [ "$(systemctl show -p Result --value QuorinSeatWardenAddress)" = success ] &&
  [ "$(systemctl show -p ExecMainStatus --value QuorinSeatWardenAddress)" = 0 ] &&
  journalctl -u QuorinSeatWardenAddress | grep -q "there is no service address to hold"'
inside sh -c 'cp /etc/quorin/seatwarden.conf /run/seatwarden.conf.kept &&
  printf "EtcdEndpoints=http://127.0.0.1:2379\nNodeName=n1\nServiceAddress=192.0.2.100/24\nLeaseSeconds=3\n" >> /etc/quorin/seatwarden.conf &&
  ip link add qsw0 type veth peer name qsw1 && ip addr add 192.0.2.1/24 dev qsw0 &&
  ip link set qsw0 up && ip link set qsw1 up && echo n1 > /run/leader &&
  systemd-run -q --unit=etcd-standin python3 /mnt/debs/etcd-standin.py /run/leader'
check "as quorin with two capabilities it holds the service address while its node leads, and only then" sh -c '
  has() { ip -4 addr show dev qsw0 | grep -q "inet 192.0.2.100/24"; }
  wait_for() { for i in $(seq 100); do eval "$1" && return 0; sleep 0.1; done; echo "not: $1"; return 1; }
  systemctl start QuorinSeatWardenAddress && wait_for has || exit 1
  pid=$(systemctl show -p MainPID --value QuorinSeatWardenAddress)
  [ "$(ps -o user= -p "$pid")" = quorin ] || exit 1
  grep -q "^CapEff:[[:space:]]*0000000000003000" /proc/$pid/status || { grep Cap /proc/$pid/status; exit 1; }
  echo n2 > /run/leader && wait_for "! has" || exit 1
  echo n1 > /run/leader && wait_for has || exit 1
  systemctl stop QuorinSeatWardenAddress && ! has &&
  grep -q "Cluster: node \"n1\" leads; it holds the service address 192.0.2.100 on qsw0." /var/log/quorin/QuorinSeatWardenLog.txt &&
  ! grep "announc" /var/log/quorin/QuorinSeatWardenLog.txt'
inside sh -c 'systemctl stop etcd-standin; ip link del qsw0; cp /run/seatwarden.conf.kept /etc/quorin/seatwarden.conf'

step "the console: its help where it opens it"
inside sh -c 'dpkg -i /mnt/debs/watch.deb' > "$scratch/watch.log" 2>&1 ||
  { cat "$scratch/watch.log"; echo "FAILED: install quorin-watch"; failures=$((failures + 1)); }
check "Help.pdf lies where QuorinWatch opens it, beside its icon, entry and metadata" sh -c '
  test -s /usr/share/quorin-watch/Help.pdf && head -c 5 /usr/share/quorin-watch/Help.pdf | grep -q "%PDF" &&
  python3 -c "import sys; sys.exit(\"/usr/share/quorin-watch\".encode(\"utf-16-le\") not in open(\"/usr/bin/QuorinWatch\", \"rb\").read())" &&
  ! ls /usr/share/doc/quorin-watch/Help.pdf* 2>/dev/null &&
  grep -qx Icon=quorin-watch /usr/share/applications/quorin-watch.desktop &&
  test -f /usr/share/icons/hicolor/scalable/apps/quorin-watch.svg &&
  grep -q "<launchable type=\"desktop-id\">quorin-watch.desktop<" /usr/share/metainfo/com.brellix.quorinwatch.metainfo.xml'

step "the administrators' group quorin-admin, through polkit"
inside sh -c 'useradd -m -G quorin-admin alice && useradd -m bob'
check "a member sets the idle time-out as the console does, and a workstation is told it" sh -c '
  runuser -u alice -- sh -c "cd /etc/quorin/admin && sed s/^IdleTimeout=.*/IdleTimeout=90/ security.conf > .new && mv .new security.conf" &&
  seatctl acquire 10.0.0.5 "ws5|eve" >/dev/null && seatctl keepalive 10.0.0.5 | grep -q "idle time-out 90 minutes"'
check "root and a member see the holders, a user outside does not" sh -c '
  seatctl list | grep -q "10\.0\.0\.5" && runuser -u alice -- seatctl list | grep -q "10\.0\.0\.5" &&
  ! runuser -u bob -- seatctl list 2>&1 | grep -q "10\.0\.0\.5" && seatctl release 10.0.0.5 >/dev/null'
check "a member restarts, stops and starts the service without a password" sh -c '
  old=$(systemctl show -p MainPID --value QuorinSeatWarden)
  runuser -u alice -- systemctl --no-ask-password restart QuorinSeatWarden &&
  [ "$(systemctl show -p MainPID --value QuorinSeatWarden)" != "$old" ] &&
  runuser -u alice -- systemctl --no-ask-password stop QuorinSeatWarden &&
  ! systemctl is-active -q QuorinSeatWarden &&
  runuser -u alice -- systemctl --no-ask-password start QuorinSeatWarden &&
  systemctl is-active -q QuorinSeatWarden'
check "a member may manage no other unit" sh -c \
  '! runuser -u alice -- systemctl --no-ask-password start systemd-tmpfiles-clean.service'
check "a user outside the group is refused" sh -c '
  ! runuser -u bob -- systemctl --no-ask-password restart QuorinSeatWarden &&
  ! runuser -u bob -- sh -c "echo IdleTimeout=15 >> /etc/quorin/admin/security.conf" &&
  ! grep -q IdleTimeout=15 /etc/quorin/admin/security.conf'
check "neither may change Seats= nor leave a file beside it" sh -c '
  for u in alice bob; do
    runuser -u $u -- sh -c "echo Seats=99 >> /etc/quorin/seatwarden.conf" 2>/dev/null && exit 1
    runuser -u $u -- sh -c "echo Seats=99 > /etc/quorin/seatwarden.conf.new && mv /etc/quorin/seatwarden.conf.new /etc/quorin/seatwarden.conf" 2>/dev/null && exit 1
    runuser -u $u -- sh -c "touch /etc/quorin/planted" 2>/dev/null && exit 1
  done
  grep -qx Seats=10 /etc/quorin/seatwarden.conf && ! grep -q Seats=99 /etc/quorin/seatwarden.conf'

step "reload with a smaller capacity keeps every holder"
check "three holders keep their seats when the capacity drops to 2" sh -c '
  for i in $(seq 50); do seatctl status >/dev/null 2>&1 && break; sleep 0.1; done
  for n in 1 2 3; do seatctl acquire 10.0.1.$n "ws$n|u$n" >/dev/null || exit 1; done
  pid=$(systemctl show -p MainPID --value QuorinSeatWarden)
  sed -i s/^Seats=.*/Seats=2/ /etc/quorin/seatwarden.conf
  systemctl reload QuorinSeatWarden || exit 1
  for i in $(seq 50); do
    [ "$(systemctl show -p StatusText --value QuorinSeatWarden)" = "3 of 2 seats in use, 0 free" ] && break; sleep 0.1
  done
  systemctl show -p StatusText --value QuorinSeatWarden
  [ "$(systemctl show -p StatusText --value QuorinSeatWarden)" = "3 of 2 seats in use, 0 free" ] &&
  seatctl status | grep -qx "Free seats: 0 of 2" &&
  seatctl status --json | python3 -c "import json, sys; s = json.load(sys.stdin); sys.exit((s[\"in_use\"], s[\"free\"]) != (3, 0))" &&
  [ "$(systemctl show -p MainPID --value QuorinSeatWarden)" = "$pid" ] &&
  [ "$(seatctl list | grep -c "10\.0\.1\.")" -eq 3 ] &&
  grep -q "Seat capacity re-read: 10 -> 2 seats, 3 in use; every holder keeps its seat" /var/log/quorin/QuorinSeatWardenLog.txt'
check "no seat is lent until the holders fall below the capacity" sh -c '
  seatctl acquire 10.0.1.4 "ws4|u4" | grep -q "No seat is free" || { seatctl acquire 10.0.1.4 "ws4|u4"; exit 1; }
  seatctl release 10.0.1.1 >/dev/null
  seatctl acquire 10.0.1.4 "ws4|u4" | grep -q "No seat is free" || exit 1
  seatctl release 10.0.1.2 >/dev/null
  seatctl acquire 10.0.1.4 "ws4|u4" | grep -q "holds a seat"'
inside sh -c 'for a in 10.0.1.3 10.0.1.4; do seatctl release $a; done >/dev/null
  sed -i s/^Seats=.*/Seats=10/ /etc/quorin/seatwarden.conf && systemctl reload QuorinSeatWarden'

step "the firewall steps under an active ufw"
# The checks below restart the service more often than systemd's start
# limit allows within ten seconds on a quick machine; each restart here
# clears the count first, as an administrator would with reset-failed.
inside sh -c 'printf "%s\n" "#!/bin/sh" \
  "systemctl reset-failed QuorinSeatWarden QuorinSeatWarden-firewalld QuorinSeatWarden-ufw 2>/dev/null" \
  "exec systemctl restart QuorinSeatWarden" > /usr/local/sbin/restart-seatwarden &&
  chmod 755 /usr/local/sbin/restart-seatwarden'
if inside sh -c 'ufw --force enable >/dev/null 2>&1 && ufw status | grep -q "Status: active"'; then
  check "a start allows the profile, once; the firewalld step finds no firewalld and does nothing" sh -c '
    restart-seatwarden && restart-seatwarden &&
    [ "$(ufw show added | grep -cx "ufw allow QuorinSeatWarden")" -eq 1 ] &&
    systemctl is-active -q QuorinSeatWarden-ufw.service QuorinSeatWarden-firewalld.service &&
    journalctl -u QuorinSeatWarden-firewalld -o cat | grep -q "firewalld does not run"'
  check "an administrator's narrower rule survives a restart" sh -c '
    ufw delete allow QuorinSeatWarden >/dev/null &&
    ufw allow from 10.0.0.0/8 to any port 41583 proto tcp >/dev/null &&
    restart-seatwarden &&
    ufw show added | grep -q "from 10.0.0.0/8 to any port 41583 proto tcp" &&
    ! ufw show added | grep -q "allow QuorinSeatWarden"'
  check "Firewall=no leaves ufw alone" sh -c '
    ufw delete allow from 10.0.0.0/8 to any port 41583 proto tcp >/dev/null &&
    echo Firewall=no >> /etc/quorin/seatwarden.conf && restart-seatwarden &&
    ! ufw show added | grep -q "41583\|QuorinSeatWarden" &&
    sed -i /^Firewall=no/d /etc/quorin/seatwarden.conf && restart-seatwarden &&
    [ "$(ufw show added | grep -cx "ufw allow QuorinSeatWarden")" -eq 1 ]'
  ufw_tested=1
else
  echo "package_test: ufw cannot be enabled in this container; the ufw step is not tested"
  ufw_tested=0
fi

step "the firewall steps with the real firewalld running"
# An administrator's rule from one network, by port number: kept by every
# step and by the purge.
narrow='rule family="ipv4" source address="10.0.0.0/8" port port="41583" protocol="tcp" accept'
# ufw goes first, as for an administrator turning to firewalld: firewalld
# takes ufw's rules away but leaves their drop policy, which ends all traffic.
if inside sh -c 'ufw --force disable >/dev/null && systemctl start firewalld &&
    for i in $(seq 50); do firewall-cmd --state 2>/dev/null && exit 0; sleep 0.2; done; exit 1' \
    > "$scratch/firewalld.log" 2>&1; then
  check "a start adds the shipped service to the default zone once, as quorin-firewall over the bus; ufw is left as it is" sh -c '
    before=$(ufw show added)
    restart-seatwarden && restart-seatwarden || exit 1
    zone=$(firewall-cmd --get-default-zone)
    journalctl -u QuorinSeatWarden-firewalld -u QuorinSeatWarden-ufw -n 4 -o cat --no-pager
    [ "$(firewall-cmd --zone=$zone --list-services | tr " " "\n" | grep -cx QuorinSeatWarden)" -eq 1 ] &&
    [ "$(firewall-cmd --permanent --zone=$zone --list-services | tr " " "\n" | grep -cx QuorinSeatWarden)" -eq 1 ] &&
    [ "$(journalctl -u QuorinSeatWarden-firewalld -o cat | grep -c "added to the zone $zone")" -eq 1 ] &&
    [ "$(systemctl show -p User --value QuorinSeatWarden-firewalld)" = quorin-firewall ] &&
    systemctl is-active -q QuorinSeatWarden QuorinSeatWarden-firewalld &&
    [ "$(ufw show added)" = "$before" ]'
  check "neither the seat server's account nor another user may change firewalld" sh -c '
    for u in quorin bob; do
      runuser -u $u -- firewall-cmd --zone=public --add-port=4444/tcp 2>/dev/null && exit 1
      runuser -u $u -- firewall-cmd --permanent --zone=public --add-port=4444/tcp 2>/dev/null && exit 1
    done
    ! firewall-cmd --zone=public --query-port=4444/tcp && ! firewall-cmd --permanent --zone=public --query-port=4444/tcp'
  check "an administrator's narrower rule survives a restart" sh -c "
    zone=\$(firewall-cmd --get-default-zone)
    firewall-cmd -q --permanent --zone=\$zone --remove-service=QuorinSeatWarden &&
    firewall-cmd -q --permanent --zone=\$zone --add-rich-rule='$narrow' && firewall-cmd -q --reload &&
    restart-seatwarden &&
    firewall-cmd --zone=\$zone --query-rich-rule='$narrow' &&
    ! firewall-cmd --zone=\$zone --query-service=QuorinSeatWarden &&
    ! firewall-cmd --permanent --zone=\$zone --query-service=QuorinSeatWarden"
  check "Firewall=no leaves firewalld alone" sh -c "
    zone=\$(firewall-cmd --get-default-zone)
    firewall-cmd -q --permanent --zone=\$zone --remove-rich-rule='$narrow' && firewall-cmd -q --reload &&
    echo Firewall=no >> /etc/quorin/seatwarden.conf && restart-seatwarden &&
    ! firewall-cmd --zone=\$zone --query-service=QuorinSeatWarden &&
    sed -i /^Firewall=no/d /etc/quorin/seatwarden.conf && restart-seatwarden &&
    firewall-cmd --zone=\$zone --query-service=QuorinSeatWarden &&
    firewall-cmd --permanent --zone=\$zone --query-service=QuorinSeatWarden"
  # For the purge: the administrator's rule by port in the default zone, and
  # the shipped service named in another zone as well.
  inside sh -c "firewall-cmd -q --permanent --zone=\$(firewall-cmd --get-default-zone) --add-rich-rule='$narrow' &&
    firewall-cmd -q --permanent --zone=internal --add-service=QuorinSeatWarden && firewall-cmd -q --reload"
  firewalld_tested=1
else
  cat "$scratch/firewalld.log"
  echo "FAILED: firewalld runs in the container"
  failures=$((failures + 1))
  firewalld_tested=0
fi

step "the watchdog restarts a hung server"
inside sh -c 'mkdir -p /run/systemd/system/QuorinSeatWarden.service.d &&
  printf "[Service]\nWatchdogSec=2\nRestartSec=1\n" > /run/systemd/system/QuorinSeatWarden.service.d/fast.conf &&
  systemctl daemon-reload && systemctl reset-failed QuorinSeatWarden QuorinSeatWarden-firewalld QuorinSeatWarden-ufw &&
  systemctl restart QuorinSeatWarden'
check "a stopped (hung) server is restarted" sh -c '
  old=$(systemctl show -p MainPID --value QuorinSeatWarden); kill -STOP "$old"
  for i in $(seq 150); do
    new=$(systemctl show -p MainPID --value QuorinSeatWarden)
    if [ "$new" != "$old" ] && [ "$new" != 0 ] && systemctl is-active -q QuorinSeatWarden; then
      [ "$(systemctl show -p NRestarts --value QuorinSeatWarden)" -ge 1 ] && exit 0
    fi
    sleep 0.1
  done
  systemctl status QuorinSeatWarden; exit 1'
inside sh -c 'rm -r /run/systemd/system/QuorinSeatWarden.service.d && systemctl daemon-reload'

step "reinstall"
inside sh -c 'echo "IdleTimeout=30" >> /etc/quorin/admin/security.conf'
inside sh -c 'dpkg -i /mnt/debs/current.deb' > "$scratch/reinstall.log" 2>&1 ||
  { cat "$scratch/reinstall.log"; echo "FAILED: reinstall"; failures=$((failures + 1)); }
check "still enabled and running, settings kept" sh -c \
  'systemctl is-enabled QuorinSeatWarden && systemctl is-active QuorinSeatWarden &&
   grep -qx IdleTimeout=30 /etc/quorin/admin/security.conf'

step "an administrator's disable and idle time-out kept across an upgrade, without a prompt"
inside systemctl disable QuorinSeatWarden
# No --force-conf* and no terminal: a conffile prompt would fail the upgrade.
inside sh -c 'dpkg -i /mnt/debs/next.deb </dev/null' > "$scratch/upgrade.log" 2>&1 ||
  { cat "$scratch/upgrade.log"; echo "FAILED: upgrade"; failures=$((failures + 1)); }
check "upgraded, still disabled, running again, the idle time-out kept" sh -c \
  'dpkg-query -W -f="\${Version}" quorin-seatwarden | grep -q +next1 &&
   [ "$(systemctl is-enabled QuorinSeatWarden)" = disabled ] && systemctl is-active QuorinSeatWarden &&
   grep -qx IdleTimeout=30 /etc/quorin/admin/security.conf &&
   ! grep -q "(next)" /etc/quorin/admin/security.conf && ! ls /etc/quorin/admin/*.dpkg-*'
inside systemctl enable QuorinSeatWarden

step "an upgrade from the first release takes the group's write access to the state, following no link"
inside sh -c 'dpkg -i /mnt/debs/first.deb </dev/null' > "$scratch/first.log" 2>&1 ||
  { cat "$scratch/first.log"; echo "FAILED: back to the first release"; failures=$((failures + 1)); }
# As the first release left them: the files and the log folder writable by
# the group; beside them a link to a file elsewhere that must keep its mode.
inside sh -c 'cd /var/lib/quorin/Logs && chmod g+w . SeatWardenLog*.xml &&
  runuser -u quorin -- sh -c "umask 002 && echo x > /var/lib/quorin/Logs/old.txt" &&
  install -o quorin -g quorin -m 666 /dev/null /var/tmp/outside &&
  ln -s /var/tmp/outside planted && chown -h quorin:quorin planted'
inside sh -c 'dpkg -i /mnt/debs/current.deb </dev/null' > "$scratch/from-first.log" 2>&1 ||
  { cat "$scratch/from-first.log"; echo "FAILED: upgrade from the first release"; failures=$((failures + 1)); }
check "the state is no longer writable by the group, and the link's target is untouched" sh -c '
  cd /var/lib/quorin/Logs && stat -c "%a %U %n" . SeatWardenLog*.xml old.txt /var/tmp/outside &&
  [ -z "$(find . -maxdepth 1 \( -type f -o -type d \) -perm /g+w,o+w)" ] &&
  [ "$(stat -c %a /var/tmp/outside)" = 666 ] && test -L planted && systemctl is-active -q QuorinSeatWarden'
inside sh -c 'rm -f /var/lib/quorin/Logs/planted /var/lib/quorin/Logs/old.txt /var/tmp/outside'

step "remove"
inside dpkg -r quorin-watch > "$scratch/remove-watch.log" 2>&1 ||
  { cat "$scratch/remove-watch.log"; echo "FAILED: remove quorin-watch"; failures=$((failures + 1)); }
inside dpkg -r quorin-seatwarden > "$scratch/remove.log" 2>&1 ||
  { cat "$scratch/remove.log"; echo "FAILED: remove"; failures=$((failures + 1)); }
check "the program and unit are gone, the service stopped" sh -c \
  '! test -e /usr/sbin/SeatWarden && ! test -e /lib/systemd/system/QuorinSeatWarden.service &&
   ! systemctl is-active -q QuorinSeatWarden'
check "settings and logs are kept" sh -c \
  'test -f /etc/quorin/admin/security.conf && ls /var/lib/quorin/Logs/SeatWardenLog*.xml &&
   test -f /var/log/quorin/QuorinSeatWardenLog.txt'

step "purge"
inside dpkg -P quorin-seatwarden > "$scratch/purge.log" 2>&1 ||
  { cat "$scratch/purge.log"; echo "FAILED: purge"; failures=$((failures + 1)); }
check "settings, data and logs are gone" sh -c \
  '! test -e /etc/quorin && ! test -e /var/lib/quorin && ! test -e /var/log/quorin &&
   ! test -e /etc/systemd/system/multi-user.target.wants/QuorinSeatWarden.service'
if [ "$ufw_tested" -eq 1 ]; then
  check "no firewall rule is left" sh -c '! ufw show added | grep -q "41583\|QuorinSeatWarden"'
fi
if [ "$firewalld_tested" -eq 1 ]; then
  check "no firewalld zone names the service, every zone loads, the administrator's rule by port stays" sh -c "
    firewall-cmd --check-config && firewall-cmd -q --reload && firewall-cmd --state &&
    ! firewall-cmd --permanent --list-all-zones | grep -q QuorinSeatWarden &&
    ! firewall-cmd --list-all-zones | grep -q QuorinSeatWarden &&
    firewall-cmd --zone=internal --list-all >/dev/null &&
    firewall-cmd --permanent --zone=\$(firewall-cmd --get-default-zone) --query-rich-rule='$narrow'"
fi

bash "$container" poweroff "$name"

step "install into a tree without a running systemd"
if bash "$container" offline --bind-ro="$scratch/debs:/mnt/debs" sh -c '
    test ! -d /run/systemd/system || { echo "systemd runs"; exit 1; }
    dpkg -i /mnt/debs/current.deb >/tmp/install.log 2>&1 || { cat /tmp/install.log; exit 1; }
    id quorin >/dev/null &&
    test -L /etc/systemd/system/multi-user.target.wants/QuorinSeatWarden.service'; then
  echo "ok: installed and enabled without a running systemd"
else
  echo "FAILED: install without a running systemd"
  failures=$((failures + 1))
fi

echo "package_test: $failures failure(s)"
[ "$failures" -eq 0 ]
