#!/bin/bash
# Builds the two Debian packages (quorin-seatwarden, quorin-watch) with
# dpkg-buildpackage from a copy of the checkout in a scratch folder, so that
# nothing is written beside the checkout, then checks them with lintian.
#   tools/build-packages.sh OUTDIR
# OUTDIR receives the .deb files and lintian.txt. Fails on any lintian error,
# warning or pedantic remark that debian/*.lintian-overrides does not justify.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:?usage: build-packages.sh OUTDIR}")
mkdir -p "$out"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorin-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The checkout's files as they are now (committed or not), without builds.
mkdir "$scratch/quorin-seatwarden"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$scratch/quorin-seatwarden"

(
  cd "$scratch/quorin-seatwarden"
  DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" dpkg-buildpackage -b -us -uc
) > "$out/dpkg-buildpackage.log" 2>&1 || {
  tail -40 "$out/dpkg-buildpackage.log"
  echo "build-packages: dpkg-buildpackage failed (whole log: $out/dpkg-buildpackage.log)"
  exit 1
}
rm -f "$out"/*.deb
cp "$scratch"/*.deb "$out/"
changes=$(ls "$scratch"/*.changes)

if command -v lintian >/dev/null; then
  lintian --display-info --pedantic --fail-on error,warning,pedantic "$changes" > "$out/lintian.txt" 2>&1 &&
    rc=0 || rc=$?
  cat "$out/lintian.txt"
  echo "build-packages: lintian: $(grep -c '^E:' "$out/lintian.txt" || true) errors," \
       "$(grep -c '^W:' "$out/lintian.txt" || true) warnings," \
       "$(grep -c '^P:' "$out/lintian.txt" || true) pedantic remarks"
  [ "$rc" -eq 0 ] || { echo "build-packages: lintian found errors, warnings or pedantic remarks"; exit 1; }
else
  echo "build-packages: lintian not installed; packages not checked"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic packaging/com.brellix.quorinwatch.metainfo.xml ||
    { echo "build-packages: appstreamcli refuses the console's metainfo"; exit 1; }
fi
ls -l "$out"/*.deb
