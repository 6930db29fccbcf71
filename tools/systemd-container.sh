#!/bin/bash
# A real systemd for end-to-end tests: a Debian 12 root of its own, built once
# (outside /tmp, so that no boot-time cleanup of /tmp can reach it), booted in a
# systemd-nspawn container with a private network and a throw-away overlay, so
# every boot starts from the same clean tree. Never boots anything over this
# machine's own root. Needs root, mmdebstrap and systemd-container.
#
#   systemd-container.sh tree                    build the tree, or reuse it when current
#   systemd-container.sh boot NAME [NSPAWN-OPT…]  boot a container named NAME in the
#                                                background and wait until it runs;
#                                                extra options go to systemd-nspawn
#                                                (for example --bind-ro=/host/dir:/mnt/dir)
#   systemd-container.sh run NAME CMD…           run CMD inside as root; its exit code
#   systemd-container.sh pid NAME                the container's PID 1 as seen from here
#                                                (its bus: unix:path=/proc/PID/root/run/dbus/system_bus_socket)
#   systemd-container.sh poweroff NAME           clean power-off (forced after 30 s)
#   systemd-container.sh with NAME [NSPAWN-OPT…] -- CMD…
#                                                boot, run CMD here with QUORIN_CONTAINER=NAME
#                                                and QUORIN_CONTAINER_PID set, power off
#                                                whatever CMD's outcome; CMD's exit code
#   systemd-container.sh offline [NSPAWN-OPT…] CMD…
#                                                run CMD in the tree without booting it
#                                                (no systemd running), on a throw-away overlay
#
# The tree lives in $QUORIN_SYSTEMD_TREE (default /var/tmp/quorin-systemd-tree),
# one folder per package list, so a changed list builds a new tree while
# containers of the old one still run. Container state is kept in
# $QUORIN_CONTAINER_STATE (default /run/quorin-containers/NAME).
set -euo pipefail

TREE_BASE="${QUORIN_SYSTEMD_TREE:-/var/tmp/quorin-systemd-tree}"
STATE_BASE="${QUORIN_CONTAINER_STATE:-/run/quorin-containers}"

# What the container holds besides minbase. There is no network inside, so
# everything a test needs is here or is copied in as .deb files.
TREE_PACKAGES=(
  systemd systemd-sysv dbus libpam-systemd
  python3 procps iproute2 logrotate man-db
  libpugixml1v5 libxlsxwriter4 libmicrohttpd12 libcurl4
  # The package test: polkit for the administrators' rule, ufw and firewalld
  # for the firewall steps, the console's Qt libraries, arping for the
  # cluster's address keeper.
  polkitd ufw firewalld libqt6widgets6 libqt6gui6 libqt6core6 iputils-arping
)
# Bump when the recipe below changes in a way the package list does not show.
TREE_RECIPE=2

die() { echo "systemd-container: $*" >&2; exit 1; }

need_root() {
  [ "$(id -u)" -eq 0 ] || die "needs root"
  command -v systemd-nspawn >/dev/null || die "systemd-nspawn missing (apt-get install systemd-container)"
}

tree_dir() {
  local key
  key=$(printf '%s\n' "recipe $TREE_RECIPE" "${TREE_PACKAGES[@]}" | sha256sum | cut -c1-12)
  echo "$TREE_BASE/$key"
}

# Builds the tree when it is missing; concurrent callers wait for one build.
build_tree() {
  need_root
  command -v mmdebstrap >/dev/null || die "mmdebstrap missing (apt-get install mmdebstrap)"
  local dir
  dir=$(tree_dir)
  mkdir -p "$TREE_BASE"
  exec 8>"$TREE_BASE/.lock"
  flock 8
  if [ -e "$dir/root/.quorin-tree-complete" ]; then
    exec 8>&-
    echo "$dir/root"
    return 0
  fi
  rm -rf "$dir.new"
  mkdir -p "$dir.new"
  local sources=/etc/apt/sources.list.d/debian.sources
  [ -e "$sources" ] || sources=/etc/apt/sources.list
  local include
  include=$(IFS=,; echo "${TREE_PACKAGES[*]}")
  echo "systemd-container: building the container tree in $dir (once)" >&2
  mmdebstrap --mode=root --variant=minbase --include="$include" \
    bookworm "$dir.new/root" "$sources" >&2
  # Nothing that waits on a console, nor timers that would start apt or disk
  # work in a test. firewalld is there for the tests that start it: no
  # firewall runs at boot.
  systemctl --root="$dir.new/root" mask console-getty.service \
    apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer \
    dpkg-db-backup.timer fstrim.timer >/dev/null 2>&1 || true
  systemctl --root="$dir.new/root" disable firewalld.service >/dev/null 2>&1 || true
  echo "quorin-test" > "$dir.new/root/etc/hostname"
  : > "$dir.new/root/etc/machine-id"
  touch "$dir.new/root/.quorin-tree-complete"
  rm -rf "$dir"
  mkdir -p "$dir"
  mv "$dir.new/root" "$dir/root"
  rmdir "$dir.new"
  # Older trees no container uses any more go.
  local old
  for old in "$TREE_BASE"/*/; do
    old=${old%/}
    [ "$old" = "$dir" ] && continue
    grep -q "$old/root" /proc/self/mountinfo 2>/dev/null && continue
    # A container booted from it mounts it in a namespace of its own: its
    # systemd-nspawn names the tree on its command line.
    ps -e -o comm=,args= | awk -v t="-D $old/root " '$1 == "systemd-nspawn" && index($0, t) { f = 1 } END { exit !f }' &&
      continue
    rm -rf "$old"
  done
  exec 8>&-
  echo "$dir/root"
}

check_name() {
  [[ "$1" =~ ^[A-Za-z0-9][A-Za-z0-9_-]{0,30}$ ]] || die "machine name '$1': letters, digits, - and _ only"
}

leader_of() {
  local state="$STATE_BASE/$1"
  [ -s "$state/leader" ] || die "container $1 is not running"
  cat "$state/leader"
}

# The container's PID 1: a child of nspawn named systemd in another pid namespace.
find_leader() {
  local mine
  mine=$(ps -o pidns= -p $$ | tr -d ' ')
  ps -e -o pid=,ppid=,pidns=,comm= |
    awk -v n="$1" -v mine="$mine" '$2 == n && $3 != mine && $4 == "systemd" { print $1; found = 1; exit } END { exit !found }'
}

boot() {
  need_root
  local name=$1; shift
  check_name "$name"
  local root
  root=$(build_tree)
  local state="$STATE_BASE/$name"
  if [ -s "$state/nspawn" ] && kill -0 "$(cat "$state/nspawn")" 2>/dev/null; then
    die "container $name is already running"
  fi
  rm -rf "$state"
  mkdir -p "$state"
  # Without a host systemd nspawn puts its payload and supervisor groups under
  # the cgroup it starts in: give it one of its own in both hierarchies.
  local cg
  for cg in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
    [ -d "$cg" ] || continue
    mkdir -p "$cg/quorin-$name"
    echo "$cg/quorin-$name" >> "$state/cgroups"
  done
  (
    if [ -s "$state/cgroups" ]; then
      while read -r cg; do echo "$BASHPID" > "$cg/cgroup.procs"; done < "$state/cgroups"
    fi
    exec systemd-nspawn -q -D "$root" -b -M "$name" --register=no --keep-unit \
      --private-network --volatile=overlay --console=read-only "$@"
  ) < /dev/null > "$state/console.log" 2>&1 &
  local nspawn=$!
  echo "$nspawn" > "$state/nspawn"
  local leader="" i
  for i in $(seq 1 300); do
    kill -0 "$nspawn" 2>/dev/null || { cat "$state/console.log" >&2; cleanup_state "$name"; die "container $name did not start"; }
    leader=$(find_leader "$nspawn") && break
    sleep 0.1
  done
  [ -n "$leader" ] || { poweroff_container "$name"; die "container $name: no PID 1 after 30 s"; }
  echo "$leader" > "$state/leader"
  # Until the manager listens, systemctl fails at once: ask again.
  local booted=""
  for i in $(seq 1 600); do
    booted=$(timeout 120 nsenter -t "$leader" -a -r -w -- systemctl is-system-running --wait 2>/dev/null) || true
    case "$booted" in running|degraded|maintenance|stopping|offline) break ;; esac
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.05
  done
  case "$booted" in
    running|degraded) ;;
    *) cat "$state/console.log" >&2
       poweroff_container "$name"
       die "container $name did not finish booting (state: ${booted:-unknown})" ;;
  esac
}

run_in() {
  local name=$1; shift
  local leader
  leader=$(leader_of "$name")
  exec nsenter -t "$leader" -a -r -w -- env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
}

cleanup_state() {
  local state="$STATE_BASE/$1" cg
  if [ -s "$state/cgroups" ]; then
    while read -r cg; do
      # nspawn leaves its payload/ and supervisor/ groups behind: deepest first.
      find "$cg" -depth -type d -exec rmdir {} + 2>/dev/null || true
    done < "$state/cgroups"
  fi
  rm -rf "$state"
}

poweroff_container() {
  local name=$1
  local state="$STATE_BASE/$name"
  [ -d "$state" ] || return 0
  local nspawn leader
  nspawn=$(cat "$state/nspawn" 2>/dev/null || true)
  leader=$(cat "$state/leader" 2>/dev/null || true)
  if [ -n "$leader" ] && [ -d "/proc/$leader" ]; then
    # Commands entered with nsenter are not children of the container's PID 1
    # and would hold up its shutdown: end them first.
    local ns
    ns=$(ps -o pidns= -p "$leader" | tr -d ' ')
    ps -e -o pid=,ppid=,pidns= | awk -v ns="$ns" -v leader="$leader" '
      { pidns[$1] = $3; parent[$1] = $2; if ($3 == ns && $1 != leader) inside[$1] = 1 }
      END { for (p in inside) if (pidns[parent[p]] != ns) print p }' |
      while read -r p; do kill -KILL "$p" 2>/dev/null || true; done
    kill -s SIGRTMIN+4 "$leader" 2>/dev/null || true
  fi
  local i
  if [ -n "$nspawn" ]; then
    for i in $(seq 1 300); do
      kill -0 "$nspawn" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$nspawn" 2>/dev/null; then
      echo "systemd-container: $name did not power off in 30 s; killing it" >&2
      [ -n "$leader" ] && kill -KILL "$leader" 2>/dev/null || true
      for i in $(seq 1 100); do
        kill -0 "$nspawn" 2>/dev/null || break
        sleep 0.1
      done
      kill -KILL "$nspawn" 2>/dev/null || true
    fi
  fi
  cleanup_state "$name"
}

with_container() {
  local name=$1; shift
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ "${1:-}" = "--" ] || die "with: expected -- before the command"
  shift
  [ $# -gt 0 ] || die "with: no command"
  boot "$name" "${opts[@]}"
  local rc=0
  QUORIN_CONTAINER="$name" QUORIN_CONTAINER_PID="$(leader_of "$name")" "$@" || rc=$?
  poweroff_container "$name"
  return "$rc"
}

offline() {
  need_root
  local root
  root=$(build_tree)
  local name="offline-$$" state
  state="$STATE_BASE/offline-$$"
  mkdir -p "$state"
  local cg
  for cg in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
    [ -d "$cg" ] || continue
    mkdir -p "$cg/quorin-$name"
    echo "$cg/quorin-$name" >> "$state/cgroups"
  done
  local rc=0
  (
    if [ -s "$state/cgroups" ]; then
      while read -r cg; do echo "$BASHPID" > "$cg/cgroup.procs"; done < "$state/cgroups"
    fi
    exec systemd-nspawn -q -D "$root" --register=no --keep-unit --private-network \
      --volatile=overlay --pipe "$@"
  ) < /dev/null || rc=$?
  cleanup_state "$name"
  return "$rc"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  tree) build_tree ;;
  boot) [ $# -ge 1 ] || die "boot NAME"; boot "$@" ;;
  run) [ $# -ge 2 ] || die "run NAME CMD..."; need_root; run_in "$@" ;;
  pid) [ $# -eq 1 ] || die "pid NAME"; leader_of "$1" ;;
  poweroff) [ $# -eq 1 ] || die "poweroff NAME"; need_root; check_name "$1"; poweroff_container "$1" ;;
  with) [ $# -ge 3 ] || die "with NAME [OPT...] -- CMD..."; need_root; check_name "$1"; with_container "$@" ;;
  offline) [ $# -ge 1 ] || die "offline CMD..."; offline "$@" ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; [ -z "$cmd" ] || exit 2 ;;
esac
