#!/bin/bash
# Installs what is needed, builds, and runs the seat server in the console
# (debug mode) with the seat capacity given as the first argument, or from
# seatwarden.conf, or 10. Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh -DQUORIN_BUILD_TESTS=OFF -DQUORIN_BUILD_BENCH=OFF
exec ./build/server/SeatWarden -debug "$@"
