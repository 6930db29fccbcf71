#!/bin/bash
# The firewall step (packaging/firewall-rule) against stand-in firewall-cmd
# and ufw that answer from files and record every change asked of them: that
# the firewalld step acts only while firewalld runs and the ufw step only
# while ufw is active and firewalld does not run, that each adds the shipped
# service or profile once, that any rule already naming the port (however
# narrow) is left alone, that Firewall=no turns both off, and what "remove"
# takes out.
#   firewall_rule_test.sh PATH-TO-firewall-rule
set -euo pipefail
script=$(realpath "${1:?usage: firewall_rule_test.sh FIREWALL-RULE}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorin-fwtest-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tools="$scratch/tools"
mkdir "$tools"

# firewall-cmd: runs when $STATE/firewalld exists; zones.runtime and
# zones.permanent hold --list-all-zones; the zones are public and internal.
cat > "$tools/firewall-cmd" <<'STUB'
#!/bin/sh
perm="" scope=runtime
[ "${1:-}" = --permanent ] && { perm="--permanent " scope=permanent; shift; }
case "$*" in
  --state) [ -e "$STATE/firewalld" ] ;;
  --get-default-zone) echo public ;;
  --get-zones) echo "public internal" ;;
  --list-all-zones) cat "$STATE/zones.$scope" 2>/dev/null; true ;;
  --zone=*--query-service=*)
    z=${1#--zone=}; grep -q "^$z: ${2#--query-service=}\$" "$STATE/services.$scope" 2>/dev/null ;;
  *) echo "firewall-cmd $perm$*" >> "$STATE/calls" ;;
esac
STUB
# busctl: the zone "public" of firewalld's permanent settings is at
# /org/fedoraproject/FirewallD1/config/zone/0; every other call is recorded.
cat > "$tools/busctl" <<'STUB'
#!/bin/sh
case "$*" in
  *" getZoneByName s public") echo 'o "/org/fedoraproject/FirewallD1/config/zone/0"' ;;
  *" getZoneByName "*) exit 1 ;;
  *) echo "busctl $*" >> "$STATE/calls" ;;
esac
STUB
# ufw: active when $STATE/ufw-active exists; "show added" lists $STATE/ufw-added.
cat > "$tools/ufw" <<'STUB'
#!/bin/sh
case "$*" in
  status) [ -e "$STATE/ufw-active" ] && echo "Status: active" || echo "Status: inactive" ;;
  "show added") echo "Added user rules (see 'ufw status' for running firewall):"; cat "$STATE/ufw-added" 2>/dev/null; true ;;
  *) echo "ufw $*" >> "$STATE/calls" ;;
esac
STUB
chmod +x "$tools/firewall-cmd" "$tools/busctl" "$tools/ufw"

failures=0
# run NAME ACTION SETUP EXPECTED-CALLS: SETUP runs in a fresh state folder;
# ACTION is split into the script's words.
run() {
  local name=$1 action=$2 setup=$3 expected=$4
  local state="$scratch/state-$RANDOM$RANDOM"
  mkdir -p "$state/etc"
  (cd "$state" && eval "$setup")
  local out
  out=$(STATE="$state" QUORIN_CONFIG_DIR="$state/etc" QUORIN_FIREWALL_TOOLS="$tools" \
        "$script" $action 2>&1) || { echo "FAILED: $name: exit $?: $out"; failures=$((failures + 1)); return; }
  local calls
  calls=$(cat "$state/calls" 2>/dev/null || true)
  if [ "$calls" = "$expected" ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name"; echo "  expected: ${expected:-<nothing>}"; echo "  got:      ${calls:-<nothing>}"
    echo "  said: $out"
    failures=$((failures + 1))
  fi
}
add_firewalld="busctl --system call org.fedoraproject.FirewallD1 /org/fedoraproject/FirewallD1/config/zone/0 org.fedoraproject.FirewallD1.config.zone addService s QuorinSeatWarden
busctl --system call org.fedoraproject.FirewallD1 /org/fedoraproject/FirewallD1 org.fedoraproject.FirewallD1.zone addService ssi public QuorinSeatWarden 0"

run "firewalld: the shipped service goes into the default zone" "ensure firewalld" \
  'touch firewalld ufw-active; echo "public
  services: ssh dhcpv6-client" > zones.runtime' "$add_firewalld"
run "firewalld: the port open in another zone is left alone" "ensure firewalld" \
  'touch firewalld; echo "internal
  ports: 41583/tcp" > zones.permanent' ""
run "firewalld: a rich rule for the port from one network is left alone" "ensure firewalld" \
  'touch firewalld; echo "internal
  rich rules:
	rule family=\"ipv4\" source address=\"10.0.0.0/8\" port port=\"41583\" protocol=\"tcp\" accept" > zones.runtime' ""
run "firewalld: the service already in a zone is not added twice" "ensure firewalld" \
  'touch firewalld; echo "public
  services: ssh QuorinSeatWarden" > zones.runtime; cp zones.runtime zones.permanent' ""
run "firewalld: another port that contains 41583 is no rule for it" "ensure firewalld" \
  'touch firewalld; echo "public
  ports: 415830/tcp 141583/tcp" > zones.runtime' "$add_firewalld"
run "ufw: the shipped profile is allowed when no rule names the port" "ensure ufw" \
  'touch ufw-active; echo "ufw allow 22/tcp" > ufw-added' "ufw allow QuorinSeatWarden"
run "ufw: an administrator's narrower rule is left alone" "ensure ufw" \
  'touch ufw-active; echo "ufw allow from 10.0.0.0/8 to any port 41583 proto tcp" > ufw-added' ""
run "ufw: the profile already allowed is not allowed twice" "ensure ufw" \
  'touch ufw-active; echo "ufw allow QuorinSeatWarden" > ufw-added' ""
run "ufw inactive: the ufw step does nothing" "ensure ufw" '' ""
run "firewalld not running: the firewalld step does nothing" "ensure firewalld" 'touch ufw-active' ""
run "firewalld running: the ufw step leaves ufw to it" "ensure ufw" 'touch firewalld ufw-active' ""
for step in firewalld ufw; do
  run "Firewall=no in seatwarden.conf: the $step step does nothing" "ensure $step" \
    'touch firewalld ufw-active; printf "Seats=10\n firewall = No \n" > etc/seatwarden.conf' ""
done
run "Firewall=yes after Firewall=no: the last line wins" "ensure ufw" \
  'touch ufw-active; printf "Firewall=no\nFirewall=yes\n" > etc/seatwarden.conf' "ufw allow QuorinSeatWarden"
run "remove: the service leaves every zone, the profile's rule goes, rules by port stay" remove \
  'touch firewalld; printf "public: QuorinSeatWarden\ninternal: QuorinSeatWarden\n" > services.permanent
   echo "public: QuorinSeatWarden" > services.runtime
   printf "ufw allow QuorinSeatWarden\nufw allow from 10.0.0.0/8 to any port 41583 proto tcp\n" > ufw-added' \
  $'firewall-cmd --permanent --zone=public --remove-service=QuorinSeatWarden\nfirewall-cmd --zone=public --remove-service=QuorinSeatWarden\nfirewall-cmd --permanent --zone=internal --remove-service=QuorinSeatWarden\nufw delete allow QuorinSeatWarden'
run "remove with nothing of ours: nothing" remove \
  'touch firewalld; echo "ufw allow from 10.0.0.0/8 to any port 41583 proto tcp" > ufw-added' ""

echo "firewall_rule_test: $failures failure(s)"
[ "$failures" -eq 0 ]
