#!/usr/bin/env bash
# Runs the reader in the desktop emulator on a fresh copy of the sample data and prints the
# address of the page that shows the panel. By default the app reads the local world (made-up news
# sites and a release service on 127.0.0.1), so everything works without internet. The data folder
# is removed when the emulator ends (Ctrl-C) unless -keep is given.
#   scripts/emu.sh [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS]
#                  [-stall] [-terminate-message] [-- APP FLAGS...]
# (-h explains each.) PRESET names the CMake preset (default debug) and BUILD its build folder (default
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
emuArgs=()
# Only scripts/run.sh checks, with the same arguments.
me=scripts/emu.sh
[ "${PV_EMU_CHECK:-0}" = 0 ] || me=scripts/run.sh
synopsis="usage: $me [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS] [-stall] [-terminate-message] [-- APP FLAGS...]"
help() {
  cat <<EOF
$synopsis

Builds the app, writes the sample data (books, pictures) to a fresh temporary folder, starts the
local world on 127.0.0.1 and runs the app in the desktop emulator; open the address it prints.
Ctrl-C ends the emulator and the app.

  -device pro|move     the tablet: Paper Pro (1620x2160, the default) or Paper Pro Move (954x1696)
  -port N              the emulator's page on 127.0.0.1:N (default 8642; 0 picks a free port)
  -keep                keep the data folder when the emulator ends (it is removed otherwise)
  -internet            read the real news sites and services instead of the local world
  -latency MS          the local world answers every request MS milliseconds late
  -fail PARTS          these parts of the local world answer HTTP 500, comma-separated:
                       releases (the release service), days (its release days), search (its
                       search), series (its series pages), pictures (news pictures), sites (every
                       news site), xkcd, archive, or site:NAME (one news site, by name or slug)
  -stall               the emulator sleeps a second after each refresh-mode and full-refresh
                       message, as the launcher's thread for the app does, to show what it costs
  -terminate-message   end the app with the newer launchers' message instead of SIGTERM
  -- APP FLAGS...      handed to the app, e.g. -- -orientation landscape -stories 40
EOF
}
usage() {
  echo "$me: $*" >&2
  echo "$synopsis" >&2
  echo "$me -h explains each flag." >&2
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
    -stall | -terminate-message) emuArgs+=("$1"); shift ;;
    -h | -help | --help)
      help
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

if [ "$internet" = 0 ]; then
  # The world writes sources.txt and series.txt into the data folder; without the sample brief
  # the app starts with a refresh from the world.
  "$build/tools/sample/panelvane-sample" -no-brief "$data"
  addresses="$data/.world-addresses"
  . scripts/world.sh
  start_world "$build" "$data" "$addresses" "${worldArgs[@]}"
  echo "local world: $(sed -n 's/^world //p' "$addresses")"
else
  "$build/tools/sample/panelvane-sample" "$data"
fi

if [ "$keep" = 1 ]; then
  echo "data folder: $data"
else
  echo "data folder: $data (removed at the end; -keep keeps it)"
fi
echo "Ctrl-C ends the emulator and the app"
"$build/tools/emu/panelvane-emu" -device "$device" -port "$port" "${emuArgs[@]}" -- \
  "$build/src/cmd/panelvane/panelvane" -data "$data" -device "$device" "$@"
