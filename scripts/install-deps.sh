#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent and non-interactive; Debian 12.
#   scripts/install-deps.sh [run|all]
#   run  what building and running the app in the emulator against the local world needs
#   all  (default) also the tests, benchmarks, browser test and developer tools
# Packages are installed as root, through sudo when that is there; without either it says what
# to run as root and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/install-deps.sh [run|all]" >&2
  exit 2
}
which=all
case $# in
  0) ;;
  1) case "$1" in run | all) which="$1" ;; *) usage ;; esac ;;
  *) usage ;;
esac

run=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libc-ares-dev libssl-dev ca-certificates
  nlohmann-json3-dev libxml2-dev libgumbo-dev libre2-dev libutf8proc-dev
  libhowardhinnant-date-dev tzdata libzip-dev zlib1g-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev
  libfreetype-dev fonts-noto-core fonts-noto-cjk fonttools libfmt-dev libcpp-httplib-dev
)
# Tests, benchmarks (libvips is the benchmarks' yardstick), the browser test of the emulator's
# page, and git for developers.
more=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev libvips-dev
  chromium nodejs npm
)
packages=("${run[@]}")
[ "$which" = run ] || packages+=("${more[@]}")

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' && return
  # Node.js from elsewhere (NodeSource, say) brings its own npm and conflicts with Debian's.
  case "$1" in nodejs | npm) command -v "$1" >/dev/null ;; *) false ;; esac
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      {
        echo "install-deps: these Debian packages are missing: ${missing[*]}"
        echo "install-deps: this needs root and sudo is not installed; as root, run:"
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
        echo "install-deps: then run this command again."
      } >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "install-deps: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser test's one npm package; Debian's chromium stands in for Playwright's own browser.
# Installed as the user running this, into the test's folder, and only when its list changed.
if [ "$which" = all ] && [ -f tests/browser/package.json ]; then
  stamp=tests/browser/node_modules/.installed
  if [ ! -f "$stamp" ] || [ tests/browser/package.json -nt "$stamp" ]; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --prefix tests/browser
    touch "$stamp"
  fi
fi
