#!/usr/bin/env bash
# Installs what is needed, builds the app, and runs it in the desktop emulator on a fresh copy of
# the sample data; open the address it prints in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
exec bash scripts/emu.sh "$@"
