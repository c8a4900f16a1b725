#!/usr/bin/env bash
# Installs what is needed, builds the app, and renders its screens from the sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
data=build/debug/sample-data
out=build/debug/screens
rm -rf "$data" "$out"
build/debug/tools/sample/panelvane-sample "$data"
# The first frame, then the RELEASES tab, then back to NEWS and its second page.
build/debug/tools/snap/panelvane-snap -data "$data" -out "$out" tap:700,310 tap:450,310 swipe:-300
echo "Screens of the app on the sample data are in $out/ (open the PNG files)."
