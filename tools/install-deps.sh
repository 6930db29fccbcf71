#!/bin/bash
# Installs the Debian packages needed to build, run and test Quorin SeatWarden
# and QuorinWatch. Idempotent: installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libsystemd-dev libmicrohttpd-dev nlohmann-json3-dev prometheus
  qt6-base-dev libxlsxwriter-dev
  dbus python3-dbusmock python3-openpyxl
  xvfb xauth fonts-nanum fonts-liberation imagemagick xdg-utils
  iproute2 util-linux procps tzdata
  mmdebstrap systemd-container debhelper lintian man-db appstream
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
