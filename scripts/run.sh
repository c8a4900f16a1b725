#!/usr/bin/env bash
# Installs what is needed, builds the app and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
echo "Built everything under build/debug."
echo "The app cannot start yet: its device shell and the desktop emulator are still to come."
