#!/bin/sh
# Starts the Windows SeatWarden under Wine the way the protocol tests start
# the Linux one (tests/protocol/seat_server_process.h): the same arguments,
# and the folders they name in the environment as Wine's Z: paths.
# QUORIN_WINE names the Wine loader, QUORIN_WINDOWS_SEATWARDEN the program.
# Wine sets %SystemDrive% to C: whatever the environment says, so the
# diagnostic log at the root of C: is made a link to the file the test
# reads in its folder.
set -eu
if [ -n "${SystemDrive:-}" ] && [ -n "${WINEPREFIX:-}" ]; then
  ln -sfn "$SystemDrive/QuorinSeatWardenLog.txt" "$WINEPREFIX/drive_c/QuorinSeatWardenLog.txt"
fi
for name in SystemDrive QUORIN_LOG_DIR QUORIN_CONFIG_DIR; do
  eval "value=\${$name:-}"
  case "$value" in
    /*) export "$name=Z:$value" ;;
  esac
done
exec "$QUORIN_WINE" "$QUORIN_WINDOWS_SEATWARDEN" "$@"
