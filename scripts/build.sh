#!/usr/bin/env bash
# Builds Talu: installs what is missing, builds the web client and the executable.
#   scripts/build.sh [ninja targets...]   (default: talu)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Objects compiled in another checkout of the project are reused.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
BUILD=${TALU_BUILD_DIR:-$ROOT/build}

bash scripts/install-deps.sh

# npm ci only when the lock file changed since the last install.
npm_install() {
  local dir=$1 stamp=$1/node_modules/.talu-lock-sha
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

if [[ -f frontend/package-lock.json ]]; then
  npm_install frontend
  # Rebuild the client only when one of its sources is newer than the last build.
  if [[ ! -f frontend/dist/index.html ]] ||
     [[ -n $(find frontend/src frontend/public frontend/index.html frontend/package-lock.json \
             frontend/vite.config.ts -newer frontend/dist/index.html -print -quit 2>/dev/null) ]]; then
    (cd frontend && npm run --silent build)
  fi
fi
npm_install scripts/sampledb
# The help pages are compiled from their Markdown sources; the executable carries the result.
if [[ -f frontend/scripts/compile_help.mjs ]]; then
  (cd frontend && node scripts/compile_help.mjs)
fi

if [[ ! -f $BUILD/build.ninja ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_GIT_COMMIT="$(git rev-parse --short HEAD 2>/dev/null || true)"
fi
ninja -C "$BUILD" "${@:-talu}"
