#!/usr/bin/env bash
# Builds and runs the benchmarks (on demand; never part of the test command's verdict).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh all
for b in $(find build/bench -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$b")"
  "$b"
done
