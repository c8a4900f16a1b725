#!/usr/bin/env bash
# Kills the app a hundred times (or ROUNDS) at random moments while it refreshes, downloads and while
# someone reads, checking after each kill that every saved file loads. The test command runs a
# short version of the same test.
#   scripts/kill-test.sh [ROUNDS] [SEED]
# BUILD names the build folder (default build/debug); it is configured with the debug preset
# when new.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/debug}"
[ -f "$build/build.ninja" ] || cmake --preset debug -B "$build"
cmake --build "$build" --target test_e2e panelvane panelvane-emu panelvane-sample
PV_KILL_ROUNDS="${1:-100}" PV_KILL_SEED="${2:-$RANDOM}" \
  "$build/tests/e2e/test_e2e" --gtest_filter='Kills.*'
