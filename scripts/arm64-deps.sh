#!/usr/bin/env bash
# Installs what the aarch64 cross build needs on Debian 12: the cross compiler, the :arm64
# development packages of every library we link, and the emulator that runs the arm64 tests.
# Idempotent and non-interactive; run as root (or with sudo available).
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# Host tools. The x86 build of the emulator and the local world come from install-deps.sh.
host=(
  g++-aarch64-linux-gnu gcc-aarch64-linux-gnu binutils-aarch64-linux-gnu
  qemu-user-static binfmt-support pkg-config file
  # The Japanese fallback font is cut on the build machine.
  fonts-noto-cjk fonttools
)
# Libraries for the target. Header-only ones (nlohmann-json) are shared with the host.
target=(
  libcurl4-openssl-dev libc-ares-dev libssl-dev
  libxml2-dev libgumbo-dev libre2-dev libutf8proc-dev
  libhowardhinnant-date-dev libzip-dev zlib1g-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev
  libfreetype-dev libfmt-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev
  # What the static libcurl, libxml2 and libzip archives need in turn.
  libnghttp2-dev libidn2-dev libunistring-dev librtmp-dev libgnutls28-dev nettle-dev
  libgmp-dev libtasn1-6-dev libp11-kit-dev libffi-dev libssh2-1-dev libpsl-dev libkrb5-dev
  libldap-dev libsasl2-dev libzstd-dev libbrotli-dev libicu-dev liblzma-dev libbz2-dev
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  fresh=1
fi

missing=()
for p in "${host[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${target[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done

if [ ${#missing[@]} -gt 0 ] || [ -n "${fresh:-}" ]; then
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# binfmt lets the test runner start arm64 programs directly; the scripts also work without it.
if command -v update-binfmts >/dev/null && [ -d /proc/sys/fs/binfmt_misc ]; then
  $SUDO update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
fi
