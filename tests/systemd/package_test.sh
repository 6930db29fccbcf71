#!/bin/bash
# The Debian package under a real systemd (tools/systemd-container.sh): install,
# the service running sandboxed as "quorin", a seat taken and given back as
# `systemctl status` shows, the watchdog restarting a hung server, reinstall,
# an administrator's disable kept across an upgrade, remove (settings and logs
# kept), purge (all gone), and an install into a tree without a running
# systemd (the unit enabled all the same).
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
mkdir "$scratch/debs"
cp "$deb" "$scratch/debs/current.deb"
dpkg-deb -b "$scratch/next" "$scratch/debs/next.deb" >/dev/null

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
bash "$container" boot "$name" --bind-ro="$scratch/debs:/mnt/debs"

step "install"
inside sh -c 'dpkg -i /mnt/debs/current.deb' > "$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; echo "FAILED: install"; exit 1; }
check "the account and group quorin exist" sh -c 'id quorin && getent group quorin'
check "the unit is enabled and running" sh -c \
  'systemctl is-enabled QuorinSeatWarden && systemctl is-active QuorinSeatWarden'
check "the files are where Debian puts them" sh -c '
  test -x /usr/sbin/SeatWarden && test -x /usr/bin/seatctl &&
  test -f /lib/systemd/system/QuorinSeatWarden.service &&
  test -f /usr/share/man/man8/SeatWarden.8.gz && test -f /usr/share/man/man1/seatctl.1.gz &&
  test -f /etc/logrotate.d/quorin-seatwarden &&
  test -f /usr/lib/firewalld/services/QuorinSeatWarden.xml &&
  test -f /etc/ufw/applications.d/quorin-seatwarden &&
  grep -qx Seats=10 /etc/quorin/seatwarden.conf && grep -q "^# " /etc/quorin/security.conf &&
  dpkg-query -W -f="\${Conffiles}\n" quorin-seatwarden | grep -q /etc/quorin/security.conf &&
  test -d /var/lib/quorin/Logs && test -d /var/log/quorin'
check "the group quorin may set the idle time-out" sh -c '
  [ "$(stat -c %U:%G:%a /etc/quorin)" = root:quorin:2775 ] &&
  [ "$(stat -c %U:%G:%a /etc/quorin/security.conf)" = root:quorin:664 ]'
check "the server runs as quorin without capabilities" sh -c '
  pid=$(systemctl show -p MainPID --value QuorinSeatWarden)
  [ "$(ps -o user= -p "$pid")" = quorin ] &&
  grep -q "^CapEff:[[:space:]]*0000000000000000" /proc/$pid/status &&
  grep -q "^NoNewPrivs:[[:space:]]*1" /proc/$pid/status'
check "systemd-analyze verify is clean" sh -c \
  'out=$(systemd-analyze verify /lib/systemd/system/QuorinSeatWarden.service 2>&1); echo "$out"; [ -z "$out" ]'
inside systemd-analyze security --offline=yes /lib/systemd/system/QuorinSeatWarden.service \
  > "$scratch/security.txt" 2>&1 || true
score=$(sed -n 's/.*Overall exposure level for QuorinSeatWarden.service: \([0-9.]*\).*/\1/p' "$scratch/security.txt")
echo "systemd-analyze security --offline=yes: $score"
check "the exposure score is at most 2.0" sh -c "awk -v s='$score' 'BEGIN { exit !(s != \"\" && s <= 2.0) }'"

step "a seat taken and given back"
check "seatctl takes a seat" sh -c \
  'for i in $(seq 50); do seatctl status >/dev/null 2>&1 && break; sleep 0.1; done
   seatctl acquire 10.0.0.7 "ws7|alice" | grep -x "10.0.0.7 holds a seat; 9 seats free."'
check "systemctl status shows the seats" sh -c \
  'for i in $(seq 30); do systemctl status QuorinSeatWarden | grep -q "Status: \"1 of 10 seats in use, 9 free\"" && exit 0; sleep 0.1; done; systemctl status QuorinSeatWarden; exit 1'
check "seatctl gives it back" sh -c 'seatctl release 10.0.0.7 | grep -q "10 seats free"'
check "the status follows" sh -c \
  'for i in $(seq 30); do systemctl show -p StatusText --value QuorinSeatWarden | grep -qx "0 of 10 seats in use, 10 free" && exit 0; sleep 0.1; done; exit 1'
check "the session is logged, readable by the group quorin" sh -c '
  f=$(ls /var/lib/quorin/Logs/SeatWardenLog*.xml) && [ "$(stat -c %U:%G "$f")" = quorin:quorin ] &&
  [ "$(stat -c %A "$f" | cut -c5)" = r ] && grep -q 10.0.0.7 "$f" &&
  [ "$(stat -c %U "/var/log/quorin/QuorinSeatWardenLog.txt")" = quorin ]'

step "the watchdog restarts a hung server"
inside sh -c 'mkdir -p /run/systemd/system/QuorinSeatWarden.service.d &&
  printf "[Service]\nWatchdogSec=2\nRestartSec=1\n" > /run/systemd/system/QuorinSeatWarden.service.d/fast.conf &&
  systemctl daemon-reload && systemctl restart QuorinSeatWarden'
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
inside sh -c 'echo "IdleTimeout=30" >> /etc/quorin/security.conf'
inside sh -c 'dpkg -i /mnt/debs/current.deb' > "$scratch/reinstall.log" 2>&1 ||
  { cat "$scratch/reinstall.log"; echo "FAILED: reinstall"; failures=$((failures + 1)); }
check "still enabled and running, settings kept" sh -c \
  'systemctl is-enabled QuorinSeatWarden && systemctl is-active QuorinSeatWarden &&
   grep -qx IdleTimeout=30 /etc/quorin/security.conf'

step "an administrator's disable kept across an upgrade"
inside systemctl disable QuorinSeatWarden
inside sh -c 'DEBIAN_FRONTEND=noninteractive dpkg -i --force-confold /mnt/debs/next.deb' > "$scratch/upgrade.log" 2>&1 ||
  { cat "$scratch/upgrade.log"; echo "FAILED: upgrade"; failures=$((failures + 1)); }
check "upgraded, still disabled, running again" sh -c \
  'dpkg-query -W -f="\${Version}" quorin-seatwarden | grep -q +next1 &&
   [ "$(systemctl is-enabled QuorinSeatWarden)" = disabled ] && systemctl is-active QuorinSeatWarden'
inside systemctl enable QuorinSeatWarden

step "remove"
inside dpkg -r quorin-seatwarden > "$scratch/remove.log" 2>&1 ||
  { cat "$scratch/remove.log"; echo "FAILED: remove"; failures=$((failures + 1)); }
check "the program and unit are gone, the service stopped" sh -c \
  '! test -e /usr/sbin/SeatWarden && ! test -e /lib/systemd/system/QuorinSeatWarden.service &&
   ! systemctl is-active -q QuorinSeatWarden'
check "settings and logs are kept" sh -c \
  'test -f /etc/quorin/security.conf && ls /var/lib/quorin/Logs/SeatWardenLog*.xml &&
   test -f /var/log/quorin/QuorinSeatWardenLog.txt'

step "purge"
inside dpkg -P quorin-seatwarden > "$scratch/purge.log" 2>&1 ||
  { cat "$scratch/purge.log"; echo "FAILED: purge"; failures=$((failures + 1)); }
check "settings, data and logs are gone" sh -c \
  '! test -e /etc/quorin && ! test -e /var/lib/quorin && ! test -e /var/log/quorin &&
   ! test -e /etc/systemd/system/multi-user.target.wants/QuorinSeatWarden.service'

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
