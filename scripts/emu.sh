#!/usr/bin/env bash
# Runs the reader in the desktop emulator on a fresh copy of the sample data and prints the
# address of the page that shows the panel. By default the app reads the local world (made-up news
# sites and a release service on 127.0.0.1), so everything works without internet. The data folder
# is removed when the emulator ends (Ctrl-C) unless -keep is given.
#   scripts/emu.sh [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS] [-- APP FLAGS...]
# PRESET names the CMake preset (default debug) and BUILD its build folder (default
# build/PRESET); the programs are built there first. With PV_EMU_CHECK=1 it only checks the
# arguments (status 0: good, 2: bad, 3: help shown), so that scripts/run.sh can refuse bad ones
# before installing or building anything.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${PRESET:-debug}"
build="${BUILD:-build/$preset}"
device=pro
port=8642
internet=0
keep=0
worldArgs=()
# Only scripts/run.sh checks, with the same arguments.
me=scripts/emu.sh
[ "${PV_EMU_CHECK:-0}" = 0 ] || me=scripts/run.sh
synopsis="usage: $me [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS] [-- APP FLAGS...]"
usage() {
  echo "$me: $*" >&2
  echo "$synopsis" >&2
  exit 2
}
number() { [[ "$1" =~ ^[0-9]{1,9}$ ]]; }
while [ $# -gt 0 ]; do
  case "$1" in
    -device | -port | -latency | -fail) [ $# -ge 2 ] || usage "$1 needs a value" ;;
  esac
  case "$1" in
    -device)
      case "$2" in pro | move) device="$2" ;; *) usage "unknown device \"$2\" (pro or move)" ;; esac
      shift 2
      ;;
    -port)
      number "$2" && [ "$2" -le 65535 ] || usage "-port must be a number from 0 to 65535"
      port="$2"
      shift 2
      ;;
    -keep) keep=1; shift ;;
    -internet) internet=1; shift ;;
    -latency)
      number "$2" || usage "-latency must be a number of milliseconds"
      worldArgs+=("$1" "$2")
      shift 2
      ;;
    -fail) worldArgs+=("$1" "$2"); shift 2 ;;
    -h | -help | --help)
      echo "$synopsis"
      # A check tells its caller that there is nothing more to do.
      [ "${PV_EMU_CHECK:-0}" = 0 ] || exit 3
      exit 0
      ;;
    --) shift; break ;;
    *) usage "unknown argument \"$1\"" ;;
  esac
done
[ "${PV_EMU_CHECK:-0}" = 0 ] || exit 0
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset "$preset" -B "$build"
fi
cmake --build "$build" --target panelvane panelvane-emu panelvane-sample panelvane-world
data="$(mktemp -d "${TMPDIR:-/tmp}/panelvane-data.XXXXXX")"
world_pid=
cleanup() {
  # The world writes into the data folder, so it ends first.
  if [ -n "$world_pid" ]; then
    kill "$world_pid" 2>/dev/null || true
    wait "$world_pid" 2>/dev/null || true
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
  . scripts/world.sh
  start_world "$build" "$data" "$addresses" "${worldArgs[@]}"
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
