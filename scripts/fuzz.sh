#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (ASan + UBSan) in their own build folder and runs
# each for a bounded time. Usage: scripts/fuzz.sh [seconds per target]
#
# A target <name> may have seed inputs in a folder <name>_seeds and a dictionary <name>.dict
# beside its source (src/<module>/fuzz/). What a run discovers is kept in
# <build>/corpus/<name> and is where the next run starts; the seeds are read every time.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_EACH=${1:-30}
FUZZ_BUILD=${TALU_FUZZ_BUILD_DIR:-$PWD/build-fuzz}
start=$(date +%s)
if [[ ! -f $FUZZ_BUILD/build.ninja ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_FUZZ=ON >/dev/null
fi
ninja -C "$FUZZ_BUILD" talu_fuzz_all
echo "fuzz targets built in $(($(date +%s) - start))s"
mkdir -p "$FUZZ_BUILD/corpus"
for target in $(find "$FUZZ_BUILD" -maxdepth 4 -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$target")
  mkdir -p "$FUZZ_BUILD/corpus/$name"
  args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=4096 -timeout=10 -print_final_stats=1)
  dirs=("$FUZZ_BUILD/corpus/$name")
  seeds=$(find "$ROOT/src" -type d -path "*/fuzz/${name}_seeds" | head -1)
  [[ -n $seeds ]] && dirs+=("$seeds")
  dict=$(find "$ROOT/src" -type f -path "*/fuzz/${name}.dict" | head -1)
  [[ -n $dict ]] && args+=(-dict="$dict")
  echo "fuzzing $name for ${SECONDS_EACH}s${seeds:+ from its seeds}${dict:+ with its dictionary}"
  (cd "$FUZZ_BUILD" && "$target" "${args[@]}" "${dirs[@]}" 2>"$FUZZ_BUILD/$name.log") || {
    tail -50 "$FUZZ_BUILD/$name.log"
    echo "fuzz target $name failed"
    exit 1
  }
  # The last status line carries the edges covered; the final statistics the executions.
  cov=$(grep -o 'cov: [0-9]*' "$FUZZ_BUILD/$name.log" | tail -1 | cut -d' ' -f2)
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$FUZZ_BUILD/$name.log" | cut -d' ' -f2)
  units=$(find "$FUZZ_BUILD/corpus/$name" -type f | wc -l)
  echo "  $name: ${execs:-?} executions, ${cov:-?} edges, $units inputs kept in the corpus"
done
echo "fuzzing took $(($(date +%s) - start))s"
