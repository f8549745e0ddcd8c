#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests of the back end against
# real servers (started here on loopback ports of their own), the fault suite, the web
# client's tests, the back end and its end-to-end and fault tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, its concurrent parts under ThreadSanitizer, and the fuzz targets
# for a bounded time.
# Each part prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Objects compiled in another checkout of the project are reused.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
TEST_START=$(date +%s)

# part NAME COMMAND...: runs one part of the test command and reports its duration.
part() {
  local name=$1 start
  shift
  echo "== $name"
  start=$(date +%s)
  "$@"
  echo "== $name: passed in $(($(date +%s) - start))s"
}

part "build" bash scripts/build.sh all
part "formatting of the C++ sources" bash scripts/check-format.sh
part "layering of the back-end libraries" python3 scripts/check-layering.py
# The fault suite runs on its own below.
part "back-end tests" bash scripts/with-test-services.sh \
  ctest --test-dir build --output-on-failure -j2 --timeout 600 -LE faults
part "fault suite" bash scripts/with-test-services.sh \
  ctest --test-dir build --output-on-failure --timeout 900 -L faults

if [[ -f frontend/package.json ]]; then
  part "web client tests" bash -c 'cd frontend && npm run --silent test'
  if grep -q '"e2e"' frontend/package.json; then
    part "web client end-to-end tests" bash -c "cd frontend && TALU_BIN=$ROOT/build/src/app/talu \
      bash ../scripts/with-test-services.sh npm run --silent e2e"
  fi
fi

# The back end under AddressSanitizer and UndefinedBehaviorSanitizer, built in the fuzz build
# folder (one configure, shared with the fuzz targets below): its tests, the end-to-end and
# fault programs over standard input, then the browser tests against it.
part "back end under AddressSanitizer and UndefinedBehaviorSanitizer" bash scripts/test-asan.sh
part "browser end-to-end tests against the sanitized back end" bash scripts/test-asan.sh web
part "concurrent paths under ThreadSanitizer" bash scripts/test-tsan.sh
part "fuzzing" bash scripts/fuzz.sh "${TALU_FUZZ_SECONDS:-30}"
echo "all tests passed in $(($(date +%s) - TEST_START))s"
