#!/usr/bin/env bash
# The launcher bundle made by scripts/bundle.sh: its manifest parses, holds just the launcher's
# keys, and names an arm64 program inside the folder; the shared objects beside it are arm64 too.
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
echo "bundle fine"
