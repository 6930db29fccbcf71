#!/bin/bash
# Builds the load tool and the server, then prints the performance table of
# docs/performance.md: each figure the median and the worst of ROUNDS rounds
# (default 5), every seat-server figure a ratio to the bare limit server (or
# to the seat server's own smaller case) measured in the same round, with the
# machine's load average before and after. Exits with 1 when a round failed
# (the tool then says why and gives no figure for it).
#
#   bash tools/run-bench.sh              # everything, 5 rounds of 5 s
#   ROUNDS=7 SECONDS_PER_RUN=10 bash tools/run-bench.sh
#
# The seat port 41583 is fixed, so the runs happen in a network namespace of
# their own (root, or a user allowed `unshare -n`), with 41583 kept out of the
# ephemeral ports there so that no client connection of the run can take it.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${ROUNDS:-5}"
seconds="${SECONDS_PER_RUN:-5}"

if [ ! -f build/CMakeCache.txt ] || ! grep -q 'QUORIN_BUILD_BENCH:BOOL=ON' build/CMakeCache.txt; then
  bash tools/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_BUILD_BENCH=ON >/dev/null
fi
cmake --build build -j"$(nproc)" --target seat_load SeatWarden >/dev/null

if ! unshare -n true 2>/dev/null; then
  echo "run-bench: the seat port 41583 is fixed, so the runs need a network namespace of" \
       "their own, but 'unshare -n' is not permitted for user $(id -un); run as root." >&2
  exit 1
fi

out="$(mktemp -d /tmp/run-bench.XXXXXX)"
trap 'rm -rf "$out"' EXIT
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# One section of seat_load in a fresh namespace; its output goes to the
# terminal and to $out/<name>.
run() {
  local name="$1"
  shift
  echo "== seat_load $* (rounds of ${seconds} s, ${rounds} rounds)"
  unshare -n sh -c 'ip link set lo up &&
      echo 41583 > /proc/sys/net/ipv4/ip_local_reserved_ports &&
      exec "$0" "$@"' build/bench/load/seat_load --rounds "$rounds" --seconds "$seconds" "$@" |
    tee "$out/$name"
}

status=0
run keepalive --threads 1 ratio || status=1
run play --threads 64 play || status=1
run scale scale || status=1
run restart restart || status=1
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# FIGURE <name> median <m> worst <w> rounds <n>
figure() {
  awk -v f="$2" '$1 == "FIGURE" && $2 == f { print $4 " | " $6 " | " $8 }' "$out/$1"
}
row() {
  local measured
  measured="$(figure "$1" "$2")"
  [ -n "$measured" ] || { measured="failed | failed | 0"; status=1; }
  echo "| $3 | $measured | $4 |"
}

echo
echo "Performance of $(git rev-parse --short HEAD 2>/dev/null || echo 'this checkout'), $(date -u '+%Y-%m-%d %H:%M UTC')," \
     "$(nproc) cores, load average $load_before before and $load_after after"
echo
echo "| Figure | Median | Worst | Rounds | Aim |"
echo "|---|---|---|---|---|"
row keepalive keepalive-t1 "keep-alives, one sequential client: rate / limit server's rate" "0.95 or better"
row play play-t64 "workstation mix, 64 concurrent workstations: rate / limit server's rate" "0.8 or better (worst 0.6)"
row scale scale-100000 "acquisitions with 100 000 registered / with 10" "0.8 or better"
row restart restart-10000 "start to answering, journal of 10 000 holders (s)" "under 0.3 s"
exit "$status"
