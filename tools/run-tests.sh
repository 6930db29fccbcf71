#!/bin/bash
# Installs what is needed, builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
cd build
ctest --output-on-failure -j2 --timeout 900
