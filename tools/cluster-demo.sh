#!/bin/bash
# A three-node SeatWarden cluster on this one machine, for a look at cluster
# mode (docs/cluster.md). As root:
#
#   bash tools/cluster-demo.sh up     # three nodes and a workstation namespace
#   bash tools/cluster-demo.sh down   # removes everything "up" made
#
# "up" installs what it needs (etcd, iproute2, arping; it builds the programs
# when the checkout has none and none are installed), then makes the network
# namespaces quorin-n1, quorin-n2 and quorin-n3, each with an etcd member and
# a SeatWarden node (run as an unprivileged account), and quorin-ws for the
# workstations, which holds the bridge that joins them all. Addresses come
# from 192.0.2.0/24 (kept for documentation): node N is 192.0.2.N, the
# workstations' namespace 192.0.2.50, and the service address 192.0.2.100
# follows the leader on port 41583. Try, for example:
#
#   ip netns exec quorin-ws ./build/server/seatctl ...   (seatctl talks to 127.0.0.1)
#   ip netns exec quorin-n1 ./build/server/seatctl cluster
#
# State (settings, logs, etcd data) lives under $QUORIN_DEMO_DIR
# (/var/tmp/quorin-cluster-demo); "down" removes it.
set -euo pipefail

DEMO_DIR=${QUORIN_DEMO_DIR:-/var/tmp/quorin-cluster-demo}
SERVICE_ADDRESS=192.0.2.100
NODES=(n1 n2 n3)
HERE=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "cluster-demo: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run as root (it makes network namespaces)."

find_programs() {
  if [ -x "$HERE/build/server/SeatWarden" ] && [ -x "$HERE/build/server/seatwarden-address" ]; then
    BIN="$HERE/build/server"
  elif [ -x /usr/sbin/SeatWarden ] && [ -x /usr/sbin/seatwarden-address ]; then
    BIN=/usr/sbin
  else
    BIN=""
  fi
}

down() {
  if [ -d "$DEMO_DIR/pids" ]; then
    for f in "$DEMO_DIR"/pids/*; do
      [ -f "$f" ] || continue
      pid=$(cat "$f")
      kill -TERM "$pid" 2>/dev/null || true
    done
    sleep 1
    for f in "$DEMO_DIR"/pids/*; do
      [ -f "$f" ] || continue
      kill -KILL "$(cat "$f")" 2>/dev/null || true
    done
  fi
  for ns in quorin-n1 quorin-n2 quorin-n3 quorin-ws; do
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$DEMO_DIR"
}

start() {  # start NAME NS COMMAND...: in the background, pid kept
  local name=$1 ns=$2
  shift 2
  ip netns exec "$ns" "$@" >"$DEMO_DIR/$name.out" 2>&1 </dev/null &
  echo $! >"$DEMO_DIR/pids/$name"
}

up() {
  if ! command -v etcd >/dev/null || ! command -v arping >/dev/null || ! command -v ip >/dev/null; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      etcd-server etcd-client iproute2 iputils-arping
    # The demo's members are its own; the default member the package enables is not needed.
    if [ -d /run/systemd/system ]; then systemctl disable --now etcd.service || true; fi
  fi
  find_programs
  if [ -z "$BIN" ]; then
    bash "$HERE/tools/install-deps.sh"
    bash "$HERE/tools/build.sh" -DQUORIN_BUILD_TESTS=OFF -DQUORIN_BUILD_BENCH=OFF
    find_programs
  fi
  [ -n "$BIN" ] || die "no SeatWarden to run."
  ip netns list | grep -q '^quorin-' && die "quorin-* namespaces exist already; run \"$0 down\" first."

  mkdir -p "$DEMO_DIR/pids"
  chmod 755 "$DEMO_DIR"
  # The serving processes run without privilege.
  USER_NAME=nobody
  if id quorin >/dev/null 2>&1; then USER_NAME=quorin; fi

  ip netns add quorin-ws
  ip -n quorin-ws link set lo up
  ip -n quorin-ws link add quorin-br0 type bridge
  ip -n quorin-ws addr add 192.0.2.50/24 dev quorin-br0
  ip -n quorin-ws link set quorin-br0 up
  local cluster="" endpoints="" i=0
  for n in "${NODES[@]}"; do
    i=$((i + 1))
    cluster+="${cluster:+,}$n=http://192.0.2.$i:2380"
    endpoints+="${endpoints:+,}http://192.0.2.$i:2379"
  done
  i=0
  for n in "${NODES[@]}"; do
    i=$((i + 1))
    ns=quorin-$n
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip link add "ws-$n" type veth peer name eth0 netns "$ns"
    ip link set "ws-$n" netns quorin-ws
    ip -n quorin-ws link set "ws-$n" master quorin-br0 up
    ip -n "$ns" addr add "192.0.2.$i/24" dev eth0
    ip -n "$ns" link set eth0 up
    mkdir -p "$DEMO_DIR/$n/etc" "$DEMO_DIR/$n/Logs" "$DEMO_DIR/$n/log" "$DEMO_DIR/$n/etcd"
    cat >"$DEMO_DIR/$n/etc/seatwarden.conf" <<EOF
# Demonstration node $n (tools/cluster-demo.sh).
Seats=10
EtcdEndpoints=$endpoints
NodeName=$n
ServiceAddress=$SERVICE_ADDRESS/24
LeaseSeconds=2
EOF
    chown -R "$USER_NAME" "$DEMO_DIR/$n/Logs" "$DEMO_DIR/$n/log"
    start "etcd-$n" "$ns" etcd --name "$n" --data-dir "$DEMO_DIR/$n/etcd" \
      --listen-client-urls "http://192.0.2.$i:2379" --advertise-client-urls "http://192.0.2.$i:2379" \
      --listen-peer-urls "http://192.0.2.$i:2380" --initial-advertise-peer-urls "http://192.0.2.$i:2380" \
      --initial-cluster "$cluster" --initial-cluster-state new \
      --heartbeat-interval 100 --election-timeout 1000
  done
  # Wait until etcd answers, then the seat servers and their address keepers.
  for _ in $(seq 1 100); do
    if ip netns exec quorin-n1 etcdctl --endpoints="$endpoints" endpoint health >/dev/null 2>&1; then break; fi
    sleep 0.2
  done
  for n in "${NODES[@]}"; do
    ns=quorin-$n
    local env=(env QUORIN_CONFIG_DIR="$DEMO_DIR/$n/etc" QUORIN_LOG_DIR="$DEMO_DIR/$n/Logs"
               SystemDrive="$DEMO_DIR/$n/log")
    start "seatwarden-$n" "$ns" "${env[@]}" setpriv --reuid="$USER_NAME" --regid=nogroup --clear-groups \
      --inh-caps=-all --no-new-privs "$BIN/SeatWarden" -debug
    start "address-$n" "$ns" "${env[@]}" "$BIN/seatwarden-address"
  done
  sleep 0.5
  for n in "${NODES[@]}"; do
    pid=$(pgrep -P "$(cat "$DEMO_DIR/pids/seatwarden-$n")" || cat "$DEMO_DIR/pids/seatwarden-$n")
    echo "$n quorin-$n $pid"
  done
  echo "Service address $SERVICE_ADDRESS port 41583, reachable from quorin-ws; \"$0 down\" removes it all."
}

case "${1:-}" in
  up) up ;;
  down) down ;;
  *) echo "Usage: $0 up|down" >&2; exit 2 ;;
esac
