#!/usr/bin/env bash
# Makes the launcher bundle: dist/panelvane/ (the arm64 program, the launcher's manifest, an
# icon, a README and example settings) and dist/panelvane.tar.gz of that folder.
#   scripts/bundle.sh
# BUILD names the arm64 build folder (default build/arm64); it is configured with the arm64 preset
# when new, and built first. scripts/arm64-deps.sh installs what the cross build needs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/arm64}"
triple=aarch64-linux-gnu
qemu=(qemu-aarch64-static -L /)

command -v "$triple-g++" >/dev/null && command -v qemu-aarch64-static >/dev/null ||
  bash scripts/arm64-deps.sh

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset arm64 -B "$build"
fi
cmake --build "$build" --target panelvane panelvane-icon

out=dist/panelvane
rm -rf "$out" dist/panelvane.tar.gz
mkdir -p "$out/lib"

"$triple-strip" -o "$out/panelvane" "$build/src/cmd/panelvane/panelvane"
"${qemu[@]}" "$build/tools/icon/panelvane-icon" -size 256 "$out/icon.png"

# The shared objects the program needs beyond the tablet's C library and C++ runtime, and the
# ones those need in turn, from the :arm64 packages; the program finds them through its
# run path $ORIGIN/lib.
system='^(libc|libm|libdl|libpthread|librt|libresolv|libutil|ld-linux-aarch64|libstdc\+\+|libgcc_s)\.so'
needed() { "$triple-readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
declare -A seen=()
queue=("$out/panelvane")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for name in $(needed "$file"); do
    [[ $name =~ $system ]] && continue
    [ -n "${seen[$name]:-}" ] && continue
    seen[$name]=1
    src=""
    for dir in "/usr/lib/$triple" "/lib/$triple"; do
      if [ -e "$dir/$name" ]; then src="$dir/$name"; break; fi
    done
    [ -n "$src" ] || { echo "bundle: $name (needed by $file) not found" >&2; exit 1; }
    cp -L "$src" "$out/lib/$name"
    chmod 0644 "$out/lib/$name"
    queue+=("$out/lib/$name")
  done
done
"$triple-readelf" -d "$out/panelvane" | grep -q 'R.*PATH.*\$ORIGIN/lib' ||
  { echo "bundle: the program has no \$ORIGIN/lib run path" >&2; exit 1; }
[ -n "$(ls -A "$out/lib")" ] || rmdir "$out/lib"

cat >"$out/external.manifest.json" <<'EOF'
{
  "name": "Panelvane",
  "application": "panelvane",
  "qtfb": true
}
EOF

cat >"$out/sources.txt" <<'EOF'
# News sources, one a line: name | address | keywords (comma-separated, lower case).
# A line with an address alone is fine too; an address without a scheme gets https://.
# Keywords keep only the items that mention one of them; none keeps every item.
# While no line below is active, the app reads these eight built-in sources. Remove the "# "
# in front of the ones you want (and add your own): then only the active lines are read.
#
# Anime News Network | https://www.animenewsnetwork.com/news/rss.xml?ann-edition=us | manga, manhwa, webtoon, light novel
# Anime Corner | https://animecorner.me/category/news/manga-news/feed/
# Comics Beat | https://www.comicsbeat.com/category/manga/feed/
# Animehunch | https://animehunch.com/tag/manga-news/feed/
# MyAnimeList | https://myanimelist.net/rss/news.xml | manga, manhwa, webtoon, light novel
# Otaku USA | https://otakuusamagazine.com/feed/ | manga, manhwa, webtoon
# Kodansha | https://kodansha.us/feed/
# The OASG | https://www.theoasg.com/feed/
EOF

cat >"$out/series.txt" <<'EOF'
# Series you follow, one title a line, written the way MangaUpdates names them. Their releases
# are searched for at every refresh, marked and shown first on the RELEASES tab; a title also
# matches every series whose name begins with it. Only the first 25 titles are used.
# Remove the "# " to follow these examples, or write your own.
#
# One Piece
# Frieren
# Blue Lock
EOF

cat >"$out/README.md" <<'EOF'
# Panelvane for reMarkable Paper Pro and Paper Pro Move

A full-screen reader of manga news, chapter releases and comics, started by the AppLoad
launcher. It runs on firmware 3.14 and later: it needs no more of the tablet than the glibc 2.35
and GCC 11 C++ runtime that those versions ship. This folder is the whole app: the program
`panelvane` (arm64), the shared libraries it brings along in `lib/`, the launcher's
`external.manifest.json`, `icon.png`, and the example settings `sources.txt` and `series.txt`.

## Install

1. Install AppLoad on the tablet (it needs developer mode and xovi) if it is not there yet.
2. Copy this folder into AppLoad's application folder, for example over SSH:

       scp -r panelvane root@10.11.99.1:/home/root/xovi/exthome/appload/

   (10.11.99.1 is the tablet over USB; use its Wi-Fi address otherwise.)
3. Reload AppLoad's list (or restart xochitl); "Panelvane" appears with its icon.

To update, copy the new `panelvane` and `lib/` over the old ones; copying the whole folder again
also replaces your `sources.txt` and `series.txt`.

## Settings and data

The app keeps its data in this folder: the saved brief, reading positions, picture caches, the
chosen orientation and `library/`, where your comics (.cbz, .zip or folders of pictures) go.
`sources.txt` lists the news sites and `series.txt` the series you follow; both explain
themselves. Delete the folder to remove the app and everything it saved.
EOF

tar -C dist -czf dist/panelvane.tar.gz panelvane
echo "dist/panelvane.tar.gz: $(du -h dist/panelvane.tar.gz | cut -f1), folder $(du -sh "$out" | cut -f1)"
echo "NEEDED by panelvane: $(needed "$out/panelvane" | tr '\n' ' ')"
