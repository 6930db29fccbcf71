#!/bin/bash
# Cross-builds SeatWarden.exe and seatctl.exe for 64-bit Windows with
# Debian's mingw-w64, from the same sources as the Linux build:
#
#   bash tools/build-windows.sh [build folder]     # default: build-windows
#
# pugixml is compiled from Debian's source package (apt-get source, into the
# build folder's deps/), nlohmann-json from Debian's headers. The programs
# land in <build folder>/server/ and need nothing beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build-windows}
CXX_CROSS=x86_64-w64-mingw32-g++-posix

have_sources() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! command -v "$CXX_CROSS" >/dev/null || [ ! -d /usr/include/nlohmann ] ||
   ! command -v dpkg-source >/dev/null || ! have_sources; then
  bash tools/install-deps.sh
fi

DEPS="$OUT/deps"
mkdir -p "$DEPS/include"
PUGIXML=$(ls -d "$DEPS"/pugixml-*/ 2>/dev/null | head -n 1 || true)
if [ -z "$PUGIXML" ] || [ ! -f "$PUGIXML/src/pugixml.cpp" ]; then
  (cd "$DEPS" && apt-get source -qq pugixml >/dev/null)
  PUGIXML=$(ls -d "$DEPS"/pugixml-*/ | head -n 1)
fi
ln -sfn /usr/include/nlohmann "$DEPS/include/nlohmann"

LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_BUILD_WATCH=OFF -DQUORIN_BUILD_TESTS=OFF \
  -DQUORIN_BUILD_BENCH=OFF -DQUORIN_BUILD_FUZZ=OFF \
  -DQUORIN_PUGIXML_SOURCE_DIR="$(realpath "$PUGIXML")" \
  -DQUORIN_NLOHMANN_INCLUDE_DIR="$(realpath -s "$DEPS/include")" "${LAUNCHER[@]}" >/dev/null
cmake --build "$OUT" -j2 --target SeatWarden seatctl
ls -l "$OUT/server/SeatWarden.exe" "$OUT/server/seatctl.exe"
