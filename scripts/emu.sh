#!/usr/bin/env bash
# Runs the reader in the desktop emulator on a fresh copy of the sample data and prints the
# address of the page that shows the panel. By default the app reads the local world (made-up news
# sites and a release service on 127.0.0.1), so everything works without internet. The data folder
# is removed when the emulator ends (Ctrl-C) unless -keep is given.
#   scripts/emu.sh [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS] [-- APP FLAGS...]
# BUILD names the build folder (default build/debug); it is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/debug}"
device=pro
port=8642
internet=0
keep=0
worldArgs=()
usage() {
  echo "usage: scripts/emu.sh [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS] [-- APP FLAGS...]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    -device) [ $# -ge 2 ] || usage; device="$2"; shift 2 ;;
    -port) [ $# -ge 2 ] || usage; port="$2"; shift 2 ;;
    -keep) keep=1; shift ;;
    -internet) internet=1; shift ;;
    -latency|-fail) [ $# -ge 2 ] || usage; worldArgs+=("$1" "$2"); shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset debug
fi
cmake --build "$build" --target panelvane panelvane-emu panelvane-sample panelvane-world
data="$(mktemp -d "${TMPDIR:-/tmp}/panelvane-data.XXXXXX")"
world=
cleanup() {
  # The world writes into the data folder, so it ends first.
  if [ -n "$world" ]; then
    kill "$world" 2>/dev/null || true
    wait "$world" 2>/dev/null || true
  fi
  if [ "$keep" = 1 ]; then
    echo "data folder kept: $data"
  else
    rm -rf "$data"
  fi
}
trap cleanup EXIT
"$build/tools/sample/panelvane-sample" "$data"

if [ "$internet" = 0 ]; then
  # The world writes sources.txt and series.txt into the data folder; the sample brief goes, so
  # the app starts with a refresh from the world.
  rm -f "$data/brief.json"
  addresses="$data/.world-addresses"
  "$build/tools/world/panelvane-world" -port 0 -data "$data" "${worldArgs[@]}" >"$addresses" &
  world=$!
  for _ in $(seq 100); do
    grep -q '^PANELVANE_RELEASES_URL=' "$addresses" 2>/dev/null && break
    sleep 0.05
  done
  releases="$(sed -n 's/^PANELVANE_RELEASES_URL=//p' "$addresses")"
  [ -n "$releases" ] || { echo "the local world did not start" >&2; exit 1; }
  export PANELVANE_RELEASES_URL="$releases"
  # The catalog's services; the world prints every address in one write.
  export PANELVANE_XKCD_URL="$(sed -n 's/^PANELVANE_XKCD_URL=//p' "$addresses")"
  export PANELVANE_ARCHIVE_URL="$(sed -n 's/^PANELVANE_ARCHIVE_URL=//p' "$addresses")"
  echo "local world: $(sed -n 's/^world //p' "$addresses")"
fi

if [ "$keep" = 1 ]; then
  echo "data folder: $data"
else
  echo "data folder: $data (removed at the end; -keep keeps it)"
fi
echo "Ctrl-C ends the emulator and the app"
"$build/tools/emu/panelvane-emu" -device "$device" -port "$port" -- \
  "$build/src/cmd/panelvane/panelvane" -data "$data" -device "$device" "$@"
