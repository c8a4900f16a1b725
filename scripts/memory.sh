#!/usr/bin/env bash
# Measures the peak resident memory of the real app (the vmhwm_kb of the emulator's stats line)
# in two scripted sessions on the large tablet, each a fresh run against the local world:
#   reader   "A Long Read" (300 pages of 1800 x 2700) opened and read 40 pages on
#   session  a refresh, the NEWS pages, a story, LIBRARY, a book of 12 such pages and 10 turns
# and prints each peak against its budget (see docs/memory.md).
#   scripts/memory.sh [-short] [-strict]
# -short reads a book of 12 pages 6 pages on and turns 3, for the test suite; -strict makes a
# peak over its budget fail (status 1). BUILD names the build folder (default build/release,
# configured with the release preset when new); PV_NO_BUILD=1 uses it as it is; APP names another
# build of the app to measure (an older one, say) with this build's tools; VERBOSE=1 also prints
# the peak at each stats line.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/release}"
app="${APP:-$build/src/cmd/panelvane/panelvane}"
short=0
strict=0
for a in "$@"; do
  case "$a" in
    -short) short=1 ;;
    -strict) strict=1 ;;
    *)
      echo "usage: scripts/memory.sh [-short] [-strict]" >&2
      exit 2
      ;;
  esac
done
if [ "${PV_NO_BUILD:-0}" != 1 ]; then
  [ -f "$build/build.ninja" ] || cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target panelvane panelvane-emu panelvane-sample panelvane-world >/dev/null
fi

# Budgets in kB (1000 bytes: the goals are set in MB).
reader_budget=110000
session_budget=120000
if [ "$short" = 1 ]; then
  book_pages=12 read_pages=6 session_turns=3
else
  book_pages=300 read_pages=40 session_turns=10
fi

tmp="$(mktemp -d "${TMPDIR:-/tmp}/panelvane-memory.XXXXXX")"
world_pid=
cleanup() {
  if [ -n "$world_pid" ]; then
    kill "$world_pid" 2>/dev/null || true
    wait "$world_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Frame coordinates on the large tablet (1620 x 2160): the LIBRARY tab, the first cover of the
# grid, the first story, the right third of a page (the next page of a left-to-right book), the
# top bar of a story (back to the list), and the two ends of a swipe across the list.
library="tap 225 318"
first_book="tap 336 600"
first_story="tap 681 460"
next_page="tap 1400 1080"
leave_story="tap 100 100"
swipe_next="swipe 1300 1200 300 1200"
swipe_back="swipe 300 1200 1300 1200"

repeat() {  # repeat N LINE...: the lines N times
  local n=$1 i
  shift
  for ((i = 0; i < n; i++)); do printf '%s\n' "$@"; done
}

failed=0
# run NAME BUDGET_KB DATA SCRIPT: one fresh app on DATA; prints its peak against the budget.
run() {
  local name=$1 budget=$2 data=$3 script=$4
  # The world writes its sources and series into the data folder, which the app then reads.
  . scripts/world.sh
  start_world "$build" "$data" "$tmp/$name-world.txt" -no-dead
  printf '%s\n' "$script" >"$tmp/$name.script"
  local out
  if ! out=$("$build/tools/emu/panelvane-emu" -headless -device pro -script "$tmp/$name.script" \
    -- "$app" -data "$data" -device pro 2>"$tmp/$name.err"); then
    echo "$name: the emulator failed" >&2
    cat "$tmp/$name.err" >&2
    failed=1
  fi
  kill "$world_pid" 2>/dev/null || true
  wait "$world_pid" 2>/dev/null || true
  world_pid=
  # VERBOSE=1 shows the peak at every stats line of the script, to see which step grows.
  [ "${VERBOSE:-0}" = 0 ] || printf '%s\n' "$out" | sed -n "s/^.*stats: .*vmhwm_kb=\([0-9]*\).*/$name at \1/p" >&2
  local peak
  peak=$(printf '%s\n' "$out" | sed -n 's/.*vmhwm_kb=\([0-9]*\).*/\1/p' | sort -n | tail -1)
  if [ -z "$peak" ]; then
    echo "$name: no stats line with a peak" >&2
    printf '%s\n' "$out" >&2
    failed=1
    return
  fi
  local verdict=ok
  if [ "$peak" -gt "$budget" ]; then
    verdict=over
    [ "$strict" = 0 ] || failed=1
  fi
  echo "$name peak_kb=$peak budget_kb=$budget $verdict"
}

# The reader: a data folder whose library holds only the long book, and a fresh brief, so that
# nothing but reading takes memory.
"$build/tools/sample/panelvane-sample" -long-book "$book_pages" "$tmp/reader" >/dev/null
find "$tmp/reader/library" -mindepth 1 -maxdepth 1 ! -name 'A Long Read' -exec rm -rf {} +
run reader "$reader_budget" "$tmp/reader" "$(
  printf 'wait\n%s\nwait\n%s\nwait\nstats\n' "$library" "$first_book"
  repeat "$read_pages" "$next_page" "wait"
  printf 'stats\nterminate\n'
)"

# The whole session, from a refresh as a new user's first start; the long book (its title first
# in the grid) beside the sample books.
"$build/tools/sample/panelvane-sample" -no-brief -long-book 12 "$tmp/session" >/dev/null
run session "$session_budget" "$tmp/session" "$(
  printf 'wait\nstats\n'
  repeat 3 "$swipe_next" "wait"
  repeat 3 "$swipe_back" "wait"
  printf '%s\nwait\nstats\n%s\nwait\n' "$first_story" "$leave_story"
  printf '%s\nwait\n%s\nwait\n' "$library" "$first_book"
  repeat "$session_turns" "$next_page" "wait"
  printf 'stats\nterminate\n'
)"
exit "$failed"
