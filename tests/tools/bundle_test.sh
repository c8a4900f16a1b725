#!/usr/bin/env bash
# The launcher bundle made by scripts/bundle.sh: its manifest parses, holds just the launcher's
# keys, and names an arm64 program inside the folder; the shared objects beside it are arm64 too,
# and none of them needs a C library or C++ runtime newer than the oldest firmware's.
# Skipped (77) when no bundle has been made, as on a machine without the arm64 toolchain.
set -euo pipefail
dir=$1
if [ ! -f "$dir/external.manifest.json" ]; then
  echo "no bundle at $dir (scripts/bundle.sh makes one); skipped"
  exit 77
fi
command -v python3 >/dev/null || { echo "python3 is needed to read the manifest; skipped"; exit 77; }
python3 - "$dir" <<'PY'
import json, os, sys

folder = sys.argv[1]
with open(os.path.join(folder, "external.manifest.json"), encoding="utf-8") as f:
    m = json.load(f)
problems = []
if set(m) != {"name", "application", "qtfb"}:
    problems.append(f"keys are {sorted(m)}, want application, name and qtfb")
if not isinstance(m.get("name"), str) or not m["name"].strip():
    problems.append("name is not a non-empty text")
if m.get("qtfb") is not True:
    problems.append("qtfb is not true")

def arm64(path):
    with open(path, "rb") as f:
        head = f.read(20)
    # ELF, 64-bit, little-endian, machine 183 (AArch64).
    return head[:4] == b"\x7fELF" and head[4] == 2 and head[5] == 1 and \
        int.from_bytes(head[18:20], "little") == 183

app = m.get("application")
if not isinstance(app, str) or not app or os.path.isabs(app) or ".." in app.split("/"):
    problems.append(f"application {app!r} is not a path inside the folder")
else:
    path = os.path.join(folder, app)
    if not os.path.isfile(path):
        problems.append(f"application {app} does not exist")
    elif not os.access(path, os.X_OK):
        problems.append(f"application {app} is not executable")
    elif not arm64(path):
        problems.append(f"application {app} is not an arm64 ELF program")
libs = os.path.join(folder, "lib")
for name in sorted(os.listdir(libs)) if os.path.isdir(libs) else []:
    if not arm64(os.path.join(libs, name)):
        problems.append(f"lib/{name} is not an arm64 ELF object")
with open(os.path.join(folder, "icon.png"), "rb") as f:
    if f.read(8) != b"\x89PNG\r\n\x1a\n":
        problems.append("icon.png is not a PNG")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
# Every file of the bundle loads on the oldest firmware it is for.
bash "$(dirname "$0")/floor.sh" "$dir/panelvane" "$dir"/lib/* || {
  echo "the bundle needs more than firmware 3.14 offers"
  exit 1
}
echo "bundle fine"

# The app starts from a copy of the bundle, its folder as its data folder, under qemu inside the
# emulator (given as the second argument), when the kernel hands arm64 programs to qemu. Every
# service address points at a closed local port: nothing may reach the internet.
emu=${2:-}
if [ -z "$emu" ] || ! grep -qs enabled /proc/sys/fs/binfmt_misc/qemu-aarch64; then
  echo "no emulator or no binfmt for arm64: the bundle was not started"
  exit 0
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pv-bundle.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp -r "$dir" "$tmp/panelvane"
# The bundle's example sources are all commented out, which means the built-in ones.
echo "Nowhere | http://127.0.0.1:1/feed" >"$tmp/panelvane/sources.txt"
printf 'sleep 3000\nwait\nshot first.png\nterminate\n' >"$tmp/script"
export PANELVANE_RELEASES_URL=http://127.0.0.1:1 PANELVANE_XKCD_URL=http://127.0.0.1:1 \
  PANELVANE_ARCHIVE_URL=http://127.0.0.1:1
(cd "$tmp/panelvane" && "$emu" -headless -device pro -script "$tmp/script" -shots "$tmp/shots" \
  -- ./panelvane -data "$tmp/panelvane" -device pro >"$tmp/out" 2>&1) || {
  cat "$tmp/out"
  echo "the bundled app did not start and end cleanly"
  exit 1
}
[ -s "$tmp/shots/first.png" ] || { echo "the bundled app drew nothing"; exit 1; }
echo "bundled app started under qemu"
