#!/bin/sh
# Runs a test in a network namespace of its own, as `unshare` with the same
# arguments would: the seat port 41583 is fixed, so tests that serve on it
# never share the machine's network. When no namespace can be made (not
# root), the test is skipped with the reason (exit code 77, which CTest
# reports as skipped) instead of failing.
set -u
opts=""
for a in "$@"; do
  case "$a" in
    -*) opts="$opts $a" ;;
    *) break ;;
  esac
done
# shellcheck disable=SC2086
if ! unshare $opts true 2>/dev/null; then
  echo "SKIPPED: this test serves on the fixed seat port 41583 and so needs a network" \
       "namespace of its own, but 'unshare$opts' is not permitted for user $(id -un)." \
       "Run the tests as root to include it."
  exit 77
fi
exec unshare "$@"
