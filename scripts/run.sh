#!/usr/bin/env bash
# Builds and runs Talu. With a display, the desktop window; without one, the local server
# (open the printed address in a browser). Extra arguments go to talu.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh talu
exec ./build/src/app/talu "$@"
