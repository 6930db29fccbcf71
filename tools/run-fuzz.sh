#!/bin/bash
# Builds the libFuzzer targets with clang into ./build-fuzz and runs each one
# for a bounded time, starting from its seed corpus in fuzz/corpus/<name>
# (new inputs go to a scratch folder, never into the tree). A finding stops
# the run with a non-zero exit and leaves the input as
# build-fuzz/fuzz/<name>-crash-*. Without clang and its libFuzzer runtime the
# run is skipped with a message and succeeds.
#   tools/run-fuzz.sh [seconds per target, default 45]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-45}"
BUILD=build-fuzz

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-fuzz: clang++ not found; fuzzing skipped."
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long){return 0;}\n' \
  > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "run-fuzz: clang++ cannot link libFuzzer (libclang-rt-14-dev missing?); fuzzing skipped."
  exit 0
fi

cmake -S . -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_BUILD_FUZZ=ON -DQUORIN_BUILD_TESTS=OFF \
  -DQUORIN_BUILD_BENCH=OFF -DQUORIN_BUILD_WATCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_request_handler fuzz_xml_readers fuzz_usage_report

for name in request_handler xml_readers usage_report; do
  work="$probe/$name"
  mkdir -p "$work"
  echo "run-fuzz: fuzz_$name for ${SECONDS_EACH}s"
  (cd "$probe" && TMPDIR="$probe" SystemDrive="$probe" QUORIN_LOG_DIR="$probe/Logs" \
    QUORIN_CONFIG_DIR="$probe/etc" "$OLDPWD/$BUILD/fuzz/fuzz_$name" \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$OLDPWD/$BUILD/fuzz/$name-" "$work" "$OLDPWD/fuzz/corpus/$name")
done
echo "run-fuzz: no findings."
