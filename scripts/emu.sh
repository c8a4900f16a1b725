#!/usr/bin/env bash
# Runs the reader in the desktop emulator on a fresh copy of the sample data and prints the
# address of the page that shows the panel.
#   scripts/emu.sh [-device pro|move] [-port N] [-- APP FLAGS...]
# BUILD names the build folder (default build/debug); it is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/debug}"
device=pro
port=8642
while [ $# -gt 0 ]; do
  case "$1" in
    -device) device="$2"; shift 2 ;;
    -port) port="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: scripts/emu.sh [-device pro|move] [-port N] [-- APP FLAGS...]" >&2; exit 2 ;;
  esac
done
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset debug
fi
cmake --build "$build" --target panelvane panelvane-emu panelvane-sample
data="$(mktemp -d "${TMPDIR:-/tmp}/panelvane-data.XXXXXX")"
"$build/tools/sample/panelvane-sample" "$data"
echo "data folder: $data"
echo "open http://127.0.0.1:$port/ in a browser; Ctrl-C ends the app"
exec "$build/tools/emu/panelvane-emu" -device "$device" -port "$port" -- \
  "$build/src/cmd/panelvane/panelvane" -data "$data" -device "$device" "$@"
