#!/bin/bash
# Installs the Debian packages needed to build, run and test Quorin SeatWarden
# and QuorinWatch. Idempotent: installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libsystemd-dev libmicrohttpd-dev nlohmann-json3-dev prometheus
  libcurl4-openssl-dev etcd-server etcd-client
  qt6-base-dev libxlsxwriter-dev
  dbus python3-dbusmock python3-openpyxl
  xvfb xauth fonts-nanum fonts-liberation imagemagick xdg-utils
  iproute2 util-linux procps tzdata
  mmdebstrap systemd-container debhelper lintian man-db appstream
  clang libclang-rt-14-dev
  # The Windows build and its tests under Wine (tools/build-windows.sh):
  # the cross compiler, Wine, and dpkg-source for pugixml's source package.
  g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev
)

# pugixml's source package for the Windows build: the sources of the
# machine's own Debian archive, for source packages too.
UPDATE_SOURCES=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: *deb *$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/quorin-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      $SUDO tee /etc/apt/sources.list.d/quorin-deb-src.list >/dev/null
  fi
  UPDATE_SOURCES=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ "$UPDATE_SOURCES" -eq 1 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# etcd-server is here for the cluster tests, which start members of their
# own; the default member its package enables is stopped and disabled when
# this script installed the package (a cluster node sets etcd up as
# docs/cluster.md says).
if [[ " ${missing[*]:-} " == *" etcd-server "* ]] && command -v systemctl >/dev/null &&
   [ -d /run/systemd/system ]; then
  ${SUDO:-} systemctl disable --now etcd.service || true
fi
