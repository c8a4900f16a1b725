#!/usr/bin/env bash
# The oldest tablet firmware the app must start on (Paper Pro 3.14: glibc 2.35, GCC 11's
# libstdc++) against the symbol versions that each ELF file given needs. Prints the highest need
# of each file, and fails naming every need above the floor.
#   tests/tools/floor.sh FILE...
set -euo pipefail
declare -A floor=([GLIBC]=2.35 [GLIBCXX]=3.4.29 [CXXABI]=1.3.13)
command -v readelf >/dev/null || { echo "readelf (binutils) is needed; skipped"; exit 77; }
bad=0
for f in "$@"; do
  # Version needs only: the names under .gnu.version_r, not the versions a library defines.
  needs=$(readelf -V --wide "$f" | sed -n '/\.gnu\.version_r/,$p' |
    grep -oE 'Name: (GLIBC|GLIBCXX|CXXABI)_[0-9.]+' | sed 's/Name: //' | sort -u || true)
  top=""
  for lib in GLIBC GLIBCXX CXXABI; do
    high=$(grep "^${lib}_" <<<"$needs" | sed "s/^${lib}_//" | sort -V | tail -n 1 || true)
    [ -n "$high" ] || continue
    top+=" ${lib}_$high"
    for v in $(grep "^${lib}_" <<<"$needs" | sed "s/^${lib}_//" || true); do
      if [ "$(printf '%s\n%s\n' "${floor[$lib]}" "$v" | sort -V | tail -n 1)" != "${floor[$lib]}" ]; then
        echo "$f needs ${lib}_$v, above the firmware floor ${lib}_${floor[$lib]}"
        bad=1
      fi
    done
  done
  echo "$(basename "$f"):${top:- none}"
done
exit $bad
