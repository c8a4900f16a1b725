#!/usr/bin/env bash
# The snapshot tool renders the sample brief on both devices in both orientations, and a tap on
# the RELEASES tab presents one more frame.
set -euo pipefail
sample=$1 snap=$2 out=$3
rm -rf "$out"
"$sample" "$out/data" >/dev/null
check() {  # device orientation expected-size
  local got
  got=$("$snap" -data "$out/data" -device "$1" -orientation "$2" -out "$out/$1-$2")
  [ "$got" = "$out/$1-$2/000.png $3" ] || { echo "$1 $2: got '$got', want size $3"; exit 1; }
  [ -s "$out/$1-$2/000.png" ] || { echo "$1 $2: no PNG written"; exit 1; }
}
check pro portrait 1620x2160
check pro landscape 2160x1620
check move portrait 1080x1920
check move landscape 1920x1080
lines=$("$snap" -data "$out/data" -out "$out/tap" tap:700,310 | wc -l)
[ "$lines" = 2 ] || { echo "a tab switch gave $lines frames, want 2"; exit 1; }
if "$snap" -data "$out/data" -out "$out/bad" tap:1 2>/dev/null; then
  echo "a malformed gesture was accepted"; exit 1
fi
echo "snapshots fine"
