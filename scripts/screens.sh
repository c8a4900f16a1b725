#!/usr/bin/env bash
# Refreshes the README's screenshots (docs/screens/*.png): the sample library and the local world,
# photographed by panelvane-snap on the large tablet. Each screen is one fresh run of the app that
# refreshes from the world, makes its gestures and keeps its last frame.
#   scripts/screens.sh
# BUILD names the build folder (default build/release, configured with the release preset when new).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/release}"
[ -f "$build/build.ninja" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target panelvane-sample panelvane-snap panelvane-world

tmp="$(mktemp -d "${TMPDIR:-/tmp}/panelvane-screens.XXXXXX")"
world_pid=
cleanup() {
  [ -z "$world_pid" ] || kill "$world_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

. scripts/world.sh
start_world "$build" "$tmp/world" "$tmp/world.txt" -no-dead

# Frame coordinates on the large tablet (1620×2160).
library=tap:225,318 releases=tap:722,318 first_story=tap:681,460 first_row=tap:510,442
second_book=tap:721,587 middle=tap:810,1080 get_more=tap:1344,318

mkdir -p docs/screens
shot() {  # shot NAME GESTURE...
  local name=$1
  shift
  local data="$tmp/data-$name"
  "$build/tools/sample/panelvane-sample" "$data" >/dev/null
  # No saved brief: the app refreshes from the world as a new user's would.
  rm -f "$data/brief.json"
  cp "$tmp/world/sources.txt" "$tmp/world/series.txt" "$data/"
  "$build/tools/snap/panelvane-snap" -data "$data" -out "$tmp/$name" wait "$@" >/dev/null
  local last
  last=$(find "$tmp/$name" -name '*.png' | sort | tail -1)
  cp "$last" "docs/screens/$name.png"
  echo "docs/screens/$name.png"
}

shot news
shot story "$first_story" wait
shot releases "$releases"
shot series "$releases" "$first_row" wait
shot library "$library" wait
shot reader "$library" wait "$second_book" wait
shot reader-menu "$library" wait "$second_book" wait "$middle"
shot catalog "$library" wait "$get_more" wait
