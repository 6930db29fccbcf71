#!/bin/bash
# The Windows build of SeatWarden and seatctl, run under Wine in a network
# namespace of its own with a fresh Wine prefix in a temporary folder:
#
#   1. the wire conformance tests (tests/protocol) against the Windows
#      server, started in place of the Linux one;
#   2. the service's life through the Service Control Manager: -install,
#      -start, a seat lent and released, the idle time-out read from the
#      registry at the next keep-alive, administrative requests only from a
#      peer whose owner is learnt, a stop that ends every active session
#      into the day log, the diagnostic lines of a service's life, -remove;
#   3. the day logs beside the program, byte for byte equal to the Linux
#      server's for the same requests once the times in them are replaced
#      by one mark (the two servers run one after the other);
#   4. the console run: the help texts, the usage lines and the failed
#      dispatcher call without an option, the system's texts for the error
#      codes of Windows, a second server on the taken port, a load of
#      sequential and concurrent requests each answered and each session in
#      the day log once, and Ctrl+C ending every active session into it.
#
#   wine_test.sh SOURCE_DIR BUILD_DIR PROTOCOL_TEST LINUX_SEATWARDEN
#
# The Windows programs are built first (tools/build-windows.sh, into
# BUILD_DIR/windows); skipped (exit code 77) without mingw-w64 or Wine.
set -uo pipefail
SRC=$1
BUILD=$2
PROTOCOL_TEST=$3
LINUX_SEATWARDEN=$4

WINE=$(command -v wine64 || true)
[ -z "$WINE" ] && [ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ -z "$WINE" ]; then
  echo "SKIPPED: the Windows build needs g++-mingw-w64-x86-64-posix and its tests wine64" \
       "(bash tools/install-deps.sh installs both)."
  exit 77
fi
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINDOWS_BUILD=$BUILD/windows

if [ -z "${QUORIN_WINE_INSIDE:-}" ]; then
  # The build may fetch pugixml's source package, so it runs before the
  # namespace takes the network away.
  if ! { bash "$SRC/tools/build-windows.sh" "$WINDOWS_BUILD" &&
         cmake --build "$WINDOWS_BUILD" -j2 --target wine_exchange; } >"$BUILD/windows-build.log" 2>&1; then
    tail -n 60 "$BUILD/windows-build.log"
    echo "FAIL - the Windows build"
    exit 1
  fi
  QUORIN_WINE_INSIDE=1 exec "$SRC/tests/run-in-netns.sh" -n "$0" "$@"
fi

ip link set lo up
ip addr add 192.0.2.10/32 dev lo

TMP=$(mktemp -d /tmp/quorin-wine-XXXXXX)
export WINEPREFIX=$TMP/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export QUORIN_WINE=$WINE
export QUORIN_WINDOWS_SEATWARDEN=$WINDOWS_BUILD/server/SeatWarden.exe
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT

failures=0
pass() { echo "ok   - $1"; }
fail() {
  echo "FAIL - $1"
  failures=$((failures + 1))
}
expect_eq() {  # what expected actual
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: expected [$2], got [$3]"; fi
}
expect_contains() {  # what text needle
  if [[ "$2" == *"$3"* ]]; then pass "$1"; else fail "$1: [$3] not in [$2]"; fi
}
wine_run() { timeout 120 "$WINE" "$@" 2>/dev/null | tr -d '\r'; }

# One request as a workstation sends it; prints the reply with its NUL as
# "\0". An optional second argument is the source address.
ask() {
  /usr/bin/python3 - "$1" "${2:-}" <<'PY'
import socket, sys
s = socket.socket()
if sys.argv[2]:
    s.bind((sys.argv[2], 0))
s.settimeout(20)
s.connect(("127.0.0.1", 41583))
s.sendall(sys.argv[1].encode() + b"\0")
s.shutdown(socket.SHUT_WR)
data = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode("latin-1").replace("\0", "\\0"))
PY
}
wait_for_port() {  # until the seat port answers, at most 60 s
  for _ in $(seq 600); do
    ask "U" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
wait_for_port_closed() {
  for _ in $(seq 600); do
    ask "U" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

started=$(date +%s)
"$WINE" wineboot -i >/dev/null 2>&1
# A lasting wineserver makes each Wine command cost a tenth of a second; it
# and the processes it starts must not hold the test's output open.
"$WINESERVER" -p >/dev/null 2>&1
echo "# Wine prefix ready in $(( $(date +%s) - started )) s"

# 1. The wire conformance tests against the Windows server (not the load
# test of a thousand connections: Wine is for behaviour, not speed). Their
# administrative requests are made by a Windows process (wine_exchange.exe):
# the server learns the owner of a Wine process's connection, never that of
# a Linux process's, which it refuses as it must.
CONFORMANCE=ProtocolTest.EveryCodeReplyBytes:ProtocolTest.HostileInputIsRefusedAndServerStaysRight
CONFORMANCE+=:ProtocolTest.AdministrativeCodesRefusedFromOtherHosts
CONFORMANCE+=:ProtocolTest.SilentClientDoesNotStallOthers:ProtocolTest.SilentClientsDelayNobody
CONFORMANCE+=:ProtocolTest.EndAllAnswersZeroThenThePortCloses
CONFORMANCE+=:ProtocolStartup.ConsoleSummaryAfterEachRequest
if QUORIN_TEST_SERVER_LAUNCHER=$SRC/tests/windows/wine-seatwarden.sh \
   QUORIN_TEST_LOOPBACK_EXCHANGE="$WINE $WINDOWS_BUILD/wine_exchange.exe" \
   "$PROTOCOL_TEST" --gtest_filter="$CONFORMANCE" --gtest_brief=1; then
  pass "wire conformance tests against the Windows server"
else
  fail "wire conformance tests against the Windows server"
fi

# 2. The service's life through the Service Control Manager.
PROGRAM_DIR="$WINEPREFIX/drive_c/Program Files/Quorin"
PROGRAM='C:\Program Files\Quorin\SeatWarden.exe'
SEATCTL='C:\Program Files\Quorin\seatctl.exe'
DIAG="$WINEPREFIX/drive_c/QuorinSeatWardenLog.txt"
rm -f "$DIAG"  # the link the protocol tests' launcher made
mkdir -p "$PROGRAM_DIR"
cp "$WINDOWS_BUILD/server/SeatWarden.exe" "$WINDOWS_BUILD/server/seatctl.exe" "$PROGRAM_DIR/"
KEY='HKEY_USERS\.DEFAULT\Software\security'

expect_contains "-install registers the service" "$(wine_run "$PROGRAM" -install)" \
  "Quorin Network Licence Server installed."
expect_contains "-install creates the idle time-out's key with 60 minutes" \
  "$(wine_run reg query "$KEY" /v IdleTimeout)" "0x3c"
SERVICE_KEY='HKLM\System\CurrentControlSet\Services\QuorinSeatWarden'
expect_contains "-install makes the service start after Netman" \
  "$(wine_run reg query "$SERVICE_KEY" /v DependOnService)" "Netman"
# Wine has no Netman service, which Windows starts at boot: the dependency
# goes, and Wine starts afresh, as a machine boots: the service starts by
# itself (automatic start).
wine_run reg delete "$SERVICE_KEY" /v DependOnService /f >/dev/null
"$WINESERVER" -k
"$WINESERVER" -w
"$WINESERVER" -p >/dev/null 2>&1
"$WINE" wineboot >/dev/null 2>&1  # the service manager, holding no output of the test's
wait_for_port || fail "the service starts by itself when Wine's service manager starts"
expect_contains "sc sees it running after the start" "$(wine_run sc query QuorinSeatWarden)" "RUNNING"
wine_run sc stop QuorinSeatWarden >/dev/null
wait_for_port_closed || fail "sc stop closes the port"
expect_contains "-start starts it and waits until it runs" "$(wine_run "$PROGRAM" -start)" \
  "StartService SUCCESS."
wait_for_port || fail "the service answers on 41583"
expect_contains "sc sees it running" "$(wine_run sc query QuorinSeatWarden)" "RUNNING"

expect_eq "a seat is lent" '9\0' "$(ask 'I10.0.0.7;ws7|alice')"
expect_eq "keep-alive hands out the registry's 60 minutes" '60\0' "$(ask S10.0.0.7)"
wine_run reg add "$KEY" /v IdleTimeout /t REG_DWORD /d 30 /f >/dev/null
expect_eq "a changed IdleTimeout counts at the next keep-alive" '30\0' "$(ask S10.0.0.7)"
wine_run reg add "$KEY" /v EnableTimeout /t REG_DWORD /d 0 /f >/dev/null
expect_eq "EnableTimeout 0 switches the time-out off" '-1\0' "$(ask S10.0.0.7)"
wine_run reg add "$KEY" /v EnableTimeout /t REG_DWORD /d 1 /f >/dev/null
expect_eq "a peer whose owner cannot be learnt gets no status" '\0' "$(ask U)"
expect_contains "an administrator's seatctl under Wine gets the status" \
  "$(wine_run "$SEATCTL" status)" "Free seats: 9 of 10"
expect_eq "the seat is released" '10\0' "$(ask D10.0.0.7)"
expect_eq "a second workstation holds a seat at the stop" '9\0' "$(ask 'I10.0.0.8;ws8|bob')"

wine_run sc stop QuorinSeatWarden >/dev/null
stopped=no
for _ in $(seq 300); do
  if [[ "$(wine_run sc query QuorinSeatWarden)" == *STOPPED* ]]; then stopped=yes; break; fi
  sleep 0.1
done
expect_eq "sc stop ends the service" yes "$stopped"
wait_for_port_closed || fail "the port closes after the stop"
DAY_LOG="$PROGRAM_DIR/Logs/SeatWardenLog$(date +%Y%m%d).xml"
if [ -f "$DAY_LOG" ]; then
  day=$(cat "$DAY_LOG")
  expect_contains "the released session is in the day log beside the program" "$day" "10.0.0.7"
  expect_contains "the stop ended the active session into the day log" "$day" "10.0.0.8"
else
  fail "no day log beside the program ($DAY_LOG)"
fi
life=$(tr -d '\r' <"$DIAG" | sed -E 's/^\[[^]]*\] ?//' |
       grep -E '^(Version: |service_main::|ServiceStop$|terminate$|end$)' | tr '\n' '|')
expect_contains "the diagnostic log at the root of C: tells the service's life" "$life" \
  "Version: 1.0.1.0|service_main::Starting service|ServiceStop|service_main::Cleanup|terminate|end|"
expect_contains "-remove deletes the service" "$(wine_run "$PROGRAM" -remove)" \
  "Quorin Network Licence Server removed."
if [[ "$(wine_run sc query QuorinSeatWarden)" == *RUNNING* ]] ||
   [[ "$(wine_run sc query QuorinSeatWarden)" == *STOPPED* ]]; then
  fail "the service is gone after -remove"
else
  pass "the service is gone after -remove"
fi

# 3. The same requests to both servers, and their day logs compared.
# Two seats: the third acquisition is refused; the end-all request ends the
# two sessions still active.
requests=('I10.0.0.1;ws1|alice' 'I10.0.0.2;ws2|bob' 'S10.0.0.1' 'I10.0.0.3;ws3|carol'
          'D10.0.0.1' 'I10.0.0.4;ws4|dave' 'D10.0.0.9')
run_requests() {
  for r in "${requests[@]}"; do ask "$r" >/dev/null; done
}
for side in linux windows; do
  mkdir -p "$TMP/$side/Logs" "$TMP/$side/etc"
done
(
  export SystemDrive=$TMP/linux QUORIN_LOG_DIR=$TMP/linux/Logs QUORIN_CONFIG_DIR=$TMP/linux/etc
  exec "$LINUX_SEATWARDEN" -debug 2 >/dev/null 2>&1
) &
linux_pid=$!
wait_for_port && run_requests
ask E127.0.0.1 >/dev/null
wait $linux_pid
(
  export SystemDrive=$TMP/windows QUORIN_LOG_DIR=$TMP/windows/Logs QUORIN_CONFIG_DIR=$TMP/windows/etc
  exec "$SRC/tests/windows/wine-seatwarden.sh" -debug 2 >/dev/null 2>&1
) &
windows_pid=$!
wait_for_port && run_requests
wine_run "$SEATCTL" raw E >/dev/null
wait $windows_pid
normalised() {  # the day logs of a side, each time replaced by one mark
  for f in $(cd "$1" && ls | grep -E '\.xml$' | sort); do
    echo "== $f"
    sed -E 's/[0-9]+(:[0-9]+){5}/TIME/g' "$1/$f"
  done
}
linux_logs=$(normalised "$TMP/linux/Logs")
windows_logs=$(normalised "$TMP/windows/Logs")
if [ -n "$linux_logs" ] && [ "$linux_logs" == "$windows_logs" ]; then
  pass "the day logs are byte for byte the Linux server's, times aside"
else
  fail "the day logs differ from the Linux server's"
  diff <(echo "$linux_logs") <(echo "$windows_logs") | head -n 40
fi

# 4. The console run: the help texts, the client's and the server's error
# texts from the system, a load of sequential and concurrent requests, a
# second server on the taken port, and Ctrl+C ending every session into the
# day log.
help=$(wine_run "$PROGRAM" --help)
expect_contains "--help names the Windows service" "$help" \
  "-install     register the Windows service QuorinSeatWarden (automatic start,"
expect_contains "--help names the capacity's registry value" "$help" \
  'HKEY_LOCAL_MACHINE\SOFTWARE\Quorin\SeatWarden\Seats'
if [[ "$help" == *systemd* || "$help" == *seatwarden.conf* ]]; then
  fail "--help speaks of Linux: [$help]"
else
  pass "--help speaks of Windows alone"
fi
help=$(wine_run "$SEATCTL" --help)
if [[ "$help" == *report* || "$help" == *"/api/v1"* || "$help" != *"raw CODE"* ]]; then
  fail "seatctl --help offers what the Windows build lacks: [$help]"
else
  pass "seatctl --help offers the Windows build's commands alone"
fi
unreachable=$(timeout 120 "$WINE" "$SEATCTL" status 2>&1 >/dev/null | tr -d '\r')
expect_contains "seatctl tells why the stopped server cannot be reached" "$unreachable" \
  "seatctl: cannot reach the seat server on 127.0.0.1:41583: "
if [[ "$unreachable" == *"Unknown error"* || "$unreachable" == *": " ]]; then
  fail "the Windows Sockets error has the system's text: [$unreachable]"
else
  pass "the Windows Sockets error has the system's text"
fi

# Without an option, from a console: the usage lines, then the dispatcher,
# which Wine's service manager does not answer (after about 10 s).
rm -f "$DIAG"
usage=$(timeout 120 "$WINE" "$PROGRAM" 2>/dev/null | tr -d '\r'; echo "rc=${PIPESTATUS[0]}")
expect_contains "without an option the usage lines come first" "$usage" \
  "QuorinSeatWarden -install          to install the service
QuorinSeatWarden -remove           to remove the service
QuorinSeatWarden -debug <params>   to run as a console app for debugging

StartServiceCtrlDispatcher being called."
expect_contains "without an option the program ends with 0" "$usage" "rc=0"
expect_eq "the failed dispatcher call is in the diagnostic log, then the end" \
  "StartServiceCtrlDispatcher failed.|end|" \
  "$(tr -d '\r' <"$DIAG" 2>/dev/null | sed -E 's/^\[[^]]*\] ?//' | grep -v '^$' | tr '\n' '|')"

CONSOLE=$TMP/console
mkdir -p "$CONSOLE/Logs" "$CONSOLE/etc"
(
  export SystemDrive=$CONSOLE QUORIN_LOG_DIR=$CONSOLE/Logs QUORIN_CONFIG_DIR=$CONSOLE/etc
  exec "$SRC/tests/windows/wine-seatwarden.sh" /Debug 40 >"$CONSOLE/console.txt" 2>&1
) &
console_pid=$!
wait_for_port || fail "the console server answers"
expect_eq "a seat is lent before the load" '39\0' "$(ask 'I10.0.0.21;ws21|erin')"
expect_eq "another before the load" '38\0' "$(ask 'I10.0.0.22;ws22|frank')"

second=$(timeout 60 "$WINE" "$PROGRAM" -debug 1 2>&1 >/dev/null | tr -d '\r'; echo "rc=${PIPESTATUS[0]}")
expect_contains "a second server on the taken port says why" "$second" "Binding socket failed. Error: 100"
if [[ "$second" == *"rc=1" ]]; then
  pass "a second server on the taken port ends with 1, without a hang"
else
  fail "a second server on the taken port ends with 1, without a hang: [$second]"
fi

load_started=$(date +%s%N)
used=$(/usr/bin/python3 "$SRC/tests/windows/wine_load.py" 40 2 150 60 2>"$TMP/load-problems.txt")
load_rc=$?
load_ms=$(( ($(date +%s%N) - load_started) / 1000000 ))
if [ "$load_rc" -eq 0 ]; then
  pass "the load: 150 workstations one after the other, 60 at once, each answered right (${load_ms} ms)"
else
  fail "the load run: $(head -n 5 "$TMP/load-problems.txt")"
fi
expect_eq "the server still lends after the load" '37\0' "$(ask 'I10.0.0.23;ws23|gina')"

kill -INT "$console_pid"
console_rc=timeout
for _ in $(seq 600); do
  if ! kill -0 "$console_pid" 2>/dev/null; then
    wait "$console_pid"
    console_rc=$?
    break
  fi
  sleep 0.1
done
expect_eq "Ctrl+C ends the console server with 0" 0 "$console_rc"
expect_contains "Ctrl+C is told on the console" "$(tr -d '\r' <"$CONSOLE/console.txt")" \
  "Stopping Quorin Network Licence Server."
console_day=$(cat "$CONSOLE/Logs/SeatWardenLog$(date +%Y%m%d).xml" 2>/dev/null)
missing=0
for address in $used 10.0.0.21 10.0.0.22 10.0.0.23; do
  n=$(grep -o "<IP>$address</IP>" <<<"$console_day" | wc -l)
  [ "$n" -eq 1 ] || { missing=$((missing + 1)); echo "# $address: $n sessions"; }
done
expect_eq "every session of the load and of Ctrl+C is in the day log once" 0 "$missing"
expect_eq "the day log holds those sessions alone" "$(( $(wc -w <<<"$used") + 3 ))" \
  "$(grep -o '<Session>' <<<"$console_day" | wc -l)"
console_life=$(tr -d '\r' <"$CONSOLE/QuorinSeatWardenLog.txt" | sed -E 's/^\[[^]]*\] ?//' |
               grep -E '^(ServiceStop|/Debug)$' | tr '\n' '|')
expect_eq "the diagnostic log tells the stop, then the option as typed" "ServiceStop|/Debug|" \
  "$console_life"

echo "# $failures failed; $(( $(date +%s) - started )) s under Wine"
[ "$failures" -eq 0 ]
