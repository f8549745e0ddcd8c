#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages already
# present are skipped by apt, and the apt lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libfmt-dev libspdlog-dev libsqlite3-dev sqlite3 libpq-dev postgresql
  libssh-dev libssl-dev openssh-server openssh-client
  freetds-dev freetds-bin libhiredis-dev redis-server
  libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11
  libcurl4-openssl-dev libsodium-dev libbz2-dev zlib1g-dev uuid-dev
  libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev libjavascriptcoregtk-4.1-0
  clang-16 libclang-rt-16-dev llvm-16 clang-format googletest libgtest-dev libgmock-dev
  xvfb xauth xdotool imagemagick chromium
  nodejs npm python3 hyperfine valgrind minisign bsdiff
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm usually come with the machine outside of Debian's packages; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
