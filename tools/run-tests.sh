#!/bin/bash
# Installs what is needed, builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The tests are built whatever an earlier configure (tools/run-server.sh
# turns them off) left in the cache.
bash tools/build.sh -DQUORIN_BUILD_TESTS=ON -DQUORIN_BUILD_BENCH=ON
# Bounded fuzzing of request handling and the log readers (skipped without clang).
bash tools/run-fuzz.sh 30
(cd build && ctest --output-on-failure --no-tests=error -j2 --timeout 900)
# The Debian packages: built from a copy of the checkout, checked with
# lintian, then installed, upgraded, removed and purged under a real systemd
# in a container (that part says why it is skipped without root or
# systemd-nspawn).
bash tools/build-packages.sh build/deb
rc=0
bash tests/systemd/package_test.sh build/deb || rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]
