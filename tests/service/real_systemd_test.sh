#!/bin/bash
# The console's service operations against a real systemd in a container,
# managing the real SeatWarden unit: query, start, stop, restart, a stop with
# dependent units (one that stops, one that refuses), and the automatic
# restart of a stopped service by the real QuorinWatch.
#
#   real_systemd_test.sh SEATWARDEN PROBE QUORINWATCH
#
# Exit 77 (skipped) without root, systemd-nspawn or mmdebstrap.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
container="$here/../../tools/systemd-container.sh"

if [ -z "${QUORIN_CONTAINER:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v systemd-nspawn >/dev/null || ! command -v mmdebstrap >/dev/null; then
    echo "skipped: needs root, systemd-nspawn and mmdebstrap"
    exit 77
  fi
  seatwarden=$(readlink -f "$1")
  exec "$container" with "svcops-$$" --bind-ro="$(dirname "$seatwarden"):/opt/quorin" -- \
    "$0" "$seatwarden" "$(readlink -f "$2")" "$(readlink -f "$3")"
fi

probe=$2
watch=$3
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/proc/$QUORIN_CONTAINER_PID/root/run/dbus/system_bus_socket"
work=$(mktemp -d /tmp/quorin-real-systemd-XXXXXX)
watch_pid=""
cleanup() {
  if [ -n "$watch_pid" ]; then
    kill "$watch_pid" 2>/dev/null || true
    wait "$watch_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
inside() { "$container" run "$QUORIN_CONTAINER" "$@"; }
active() { inside systemctl is-active "$1" || true; }
# expect WHAT EXPECTED ACTUAL
expect() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
field() { sed -n "s/^$1=//p" <<<"$2"; }

expect "not installed: state" "state=0" "$("$probe" query)"

inside /opt/quorin/SeatWarden -install >/dev/null
expect "installed: state" "state=1" "$("$probe" query)"

out=$("$probe" start)
expect "start: ok" 1 "$(field ok "$out")"
expect "start: state" 4 "$(field state "$out")"
expect "start: unit" active "$(active QuorinSeatWarden.service)"

out=$("$probe" stop)
expect "stop: text" Success "$(field text "$out")"
expect "stop: state" 1 "$(field state "$out")"
expect "stop: unit" inactive "$(active QuorinSeatWarden.service)"

out=$("$probe" stop)
expect "stop of a stopped service: text" Success "$(field text "$out")"

out=$("$probe" restart)
expect "restart of a stopped service: state" 4 "$(field state "$out")"
before=$(inside systemctl show -p MainPID --value QuorinSeatWarden.service)
out=$("$probe" restart)
expect "restart of a running service: state" 4 "$(field state "$out")"
after=$(inside systemctl show -p MainPID --value QuorinSeatWarden.service)
expect "restart: a new process" "yes" "$([ "$before" != "$after" ] && echo yes || echo "no ($before)")"

# Dependents: one requires the seat server, one is bound to it; both are
# stopped before it, within the one time limit.
inside sh -c 'cat > /etc/systemd/system/seat-report.service <<UNIT
[Unit]
Requires=QuorinSeatWarden.service
After=QuorinSeatWarden.service
[Service]
ExecStart=/bin/sleep infinity
UNIT
cat > /etc/systemd/system/seat-bound.service <<UNIT
[Unit]
BindsTo=QuorinSeatWarden.service
After=QuorinSeatWarden.service
[Service]
ExecStart=/bin/sleep infinity
UNIT
systemctl daemon-reload && systemctl start seat-report.service seat-bound.service'
out=$("$probe" stop)
expect "stop with dependents: text" Success "$(field text "$out")"
expect "stop with dependents: ours" inactive "$(active QuorinSeatWarden.service)"
expect "stop with dependents: required-by" inactive "$(active seat-report.service)"
expect "stop with dependents: bound" inactive "$(active seat-bound.service)"

# A dependent that refuses a manual stop leaves the seat server running.
inside sh -c 'cat > /etc/systemd/system/seat-pinned.service <<UNIT
[Unit]
Requires=QuorinSeatWarden.service
After=QuorinSeatWarden.service
RefuseManualStop=yes
[Service]
ExecStart=/bin/sleep infinity
UNIT
systemctl daemon-reload && systemctl start seat-pinned.service'
out=$("$probe" stop)
expect "dependent refuses: ok" 0 "$(field ok "$out")"
expect "dependent refuses: ours" active "$(active QuorinSeatWarden.service)"
echo "     (text: $(field text "$out"))"
inside sh -c 'rm /etc/systemd/system/seat-pinned.service && systemctl daemon-reload'
inside systemctl kill seat-pinned.service >/dev/null 2>&1 || true

# Automatic restart by the console: on, every minute; the service is
# stopped; within the next minute the console starts it again.
"$probe" stop >/dev/null
expect "before the automatic restart" inactive "$(active QuorinSeatWarden.service)"
mkdir -p "$work/xdg/Brellix" "$work/runtime"
chmod 700 "$work/runtime"
printf '[Settings]\nAutoRestartMode=1\nAutoRestartTime=1\n' > "$work/xdg/Brellix/Quorin Watch.conf"
HOME="$work" XDG_CONFIG_HOME="$work/xdg" XDG_RUNTIME_DIR="$work/runtime" SystemDrive="$work" \
  QUORIN_LOG_DIR="$work/Logs" QUORIN_CONFIG_DIR="$work/config" QT_QPA_PLATFORM=offscreen \
  unshare -n "$watch" >"$work/watch.out" 2>&1 &
watch_pid=$!
state=""
for _ in $(seq 1 80); do
  sleep 1
  state=$(active QuorinSeatWarden.service)
  [ "$state" = active ] && break
done
expect "automatic restart: unit" active "$state"
expect "automatic restart: diagnostic line" 1 \
  "$(grep -c '\] \[Manager\] Restarting\.\.\.' "$work/QuorinSeatWardenLog.txt" 2>/dev/null || echo 0)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
exit 0
