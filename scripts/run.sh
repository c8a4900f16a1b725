#!/usr/bin/env bash
# Installs what running needs, builds the release preset and runs the app in the desktop emulator
# against the local world, on a fresh copy of the sample data; open the address it prints.
#   scripts/run.sh [-device pro|move] [-port N] [-keep] [-internet] [-latency MS] [-fail PARTS]
#                  [-stall] [-terminate-message] [-- APP FLAGS...]
# The arguments are scripts/emu.sh's (scripts/run.sh -h explains each); BUILD names another build folder than build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
# Bad arguments are refused before anything is installed or built.
st=0
PV_EMU_CHECK=1 bash scripts/emu.sh "$@" || st=$?
case $st in 0) ;; 3) exit 0 ;; *) exit "$st" ;; esac
bash scripts/install-deps.sh run
# Release: taps answer in about half the time they take in the debug build.
PRESET=release exec bash scripts/emu.sh "$@"
