#!/usr/bin/env bash
# Builds the arm64 preset (the app, the tools and every test), runs the whole test suite under
# qemu, and then runs the arm64 app inside the desktop emulator (an x86 build) against the local
# world: start, first refresh, a tab switch and termination. Not part of scripts/test.sh: the
# cross build and the emulated tests take a long while.
#   scripts/arm64-test.sh [CTEST ARGS...]
# BUILD names the arm64 build folder (default build/arm64), HOST_BUILD the x86 one that provides
# the emulator and the local world (default build/debug); both are configured when new.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/arm64}"
host="${HOST_BUILD:-build/debug}"
triple=aarch64-linux-gnu
start=$SECONDS
elapsed() { echo "$(((SECONDS - start) / 60))m$(((SECONDS - start) % 60))s"; }

command -v "$triple-g++" >/dev/null && command -v qemu-aarch64-static >/dev/null ||
  bash scripts/arm64-deps.sh

[ -f "$build/build.ninja" ] || cmake --preset arm64 -B "$build"
cmake --build "$build"
echo "arm64 build done after $(elapsed)"

# Programs that start other arm64 programs (the end-to-end tests, the snapshot tool's test) need
# the kernel to hand arm64 files to qemu; without binfmt they are left out.
# The browser test checks the desktop emulator's page, which never runs on the tablet, against
# quick clicks that an emulated app cannot keep up with; it is left out here.
exclude=(-E '^Browser\.')
if ! grep -qs enabled /proc/sys/fs/binfmt_misc/qemu-aarch64; then
  echo "binfmt for arm64 is not enabled: leaving out the tests that start arm64 programs"
  exclude=(-E '^(Browser\.|E2E\.|SnapTool\.)')
fi
ctest --test-dir "$build" --output-on-failure -j 2 "${exclude[@]}" "$@"
echo "arm64 tests done after $(elapsed)"

# The end-to-end run: the x86 emulator starts the arm64 app through qemu.
[ -f "$host/build.ninja" ] || cmake --preset debug -B "$host"
cmake --build "$host" --target panelvane-emu panelvane-world panelvane-sample
dir="$(mktemp -d "${TMPDIR:-/tmp}/panelvane-arm64.XXXXXX")"
world_pid=""
cleanup() {
  [ -n "$world_pid" ] && kill "$world_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/data"
"$host/tools/sample/panelvane-sample" "$dir/data" >/dev/null
rm -f "$dir/data/brief.json"
. scripts/world.sh
start_world "$host" "$dir/data" "$dir/world"
# On the Paper Pro in portrait: the RELEASES tab. The first refresh under emulation is slow.
cat >"$dir/script" <<'EOF'
sleep 8000
wait
shot news.png
tap 720 320
wait
shot releases.png
terminate
EOF
status=0
"$host/tools/emu/panelvane-emu" -headless -device pro \
  -script "$dir/script" -shots "$dir/shots" -- \
  qemu-aarch64-static -L / "$build/src/cmd/panelvane/panelvane" \
  -data "$dir/data" -device pro >"$dir/out" 2>"$dir/err" || status=$?
fail() {
  echo "arm64 app in the emulator: $1" >&2
  cat "$dir/err" >&2
  exit 1
}
[ "$status" = 0 ] || fail "exit status $status"
[ -s "$dir/shots/news.png" ] && [ -s "$dir/shots/releases.png" ] || fail "no screenshots"
cmp -s "$dir/shots/news.png" "$dir/shots/releases.png" && fail "the tab switch changed nothing"
grep -Eq '"Stories": ?\[' "$dir/data/brief.json" 2>/dev/null || fail "no brief was saved"
echo "arm64 app in the emulator: fine"
echo "all done after $(elapsed)"
