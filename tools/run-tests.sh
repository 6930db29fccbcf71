#!/bin/bash
# Installs what is needed, builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
# Bounded fuzzing of request handling and the log readers (skipped without clang).
bash tools/run-fuzz.sh 30
cd build
ctest --output-on-failure -j2 --timeout 900
