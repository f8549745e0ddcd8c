#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (ASan + UBSan) in their own build folder and runs
# each for a bounded time. Usage: scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
FUZZ_BUILD=${TALU_FUZZ_BUILD_DIR:-$PWD/build-fuzz}
if [[ ! -f $FUZZ_BUILD/build.ninja ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_FUZZ=ON >/dev/null
fi
ninja -C "$FUZZ_BUILD" talu_fuzz_all
mkdir -p "$FUZZ_BUILD/corpus"
for target in $(find "$FUZZ_BUILD" -maxdepth 4 -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$target")
  mkdir -p "$FUZZ_BUILD/corpus/$name"
  echo "fuzzing $name for ${SECONDS_EACH}s"
  (cd "$FUZZ_BUILD" && "$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=4096 \
     -timeout=10 -print_final_stats=0 "$FUZZ_BUILD/corpus/$name" 2>"$FUZZ_BUILD/$name.log") || {
    tail -50 "$FUZZ_BUILD/$name.log"
    echo "fuzz target $name failed"
    exit 1
  }
done
