#!/usr/bin/env bash
# The back end under AddressSanitizer and UndefinedBehaviorSanitizer. The executable and the
# back-end tests of the concurrent, parsing and file-writing parts are built in the fuzz build
# folder (clang, both sanitizers, configured as scripts/fuzz.sh does), so that they share every
# library object with the fuzz targets. Those tests run, then the end-to-end tests over standard
# input and the fault suite (their programs built in ./build) drive the sanitized executable.
# Every report fails the run, also one of an executable that a test started: the sanitizers
# write their reports to files, collected at the end.
#
# Usage: scripts/test-asan.sh [web]
# With "web", the browser end-to-end tests that reach the most back-end code (queries, table
# edits, export, the tree, the terminal, extensions, files, restore) run in headless Chromium
# against the sanitized executable instead; the client it carries is frontend/dist, so the
# client is built first (scripts/build.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
BUILD=${TALU_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
TESTS=(c2s/c2s_test c2s/c2s_files_test shell/shell_test shell/shell_ws_test adapters/adapters_test
  exporters/exporters_test repos/repos_test)
MODE=${1:-backend}
# With "web", further arguments name the browser test files to run instead of the list below.
# The browser test files, in the order they run (the others exercise mostly the client, or
# the same back-end paths through another database).
WEB_TESTS=(query table_data views tree schemas utility_views editor terminal extensions restore
  history redis)
# Reports name their frames with the symbolizer of the compiler that built the executable.
SYMBOLIZER=/usr/lib/llvm-16/bin/llvm-symbolizer
start=$(date +%s)
if [[ ! -f $BUILD/build.ninja ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_FUZZ=ON >/dev/null
fi
if [[ $MODE == web ]]; then
  ninja -C "$BUILD" talu
else
  ninja -C "$BUILD" talu "${TESTS[@]##*/}"
fi
echo "ASan+UBSan build took $(($(date +%s) - start))s"

REPORTS=$(mktemp -d /tmp/talu-asan.XXXXXX)
trap 'rm -rf "$REPORTS"' EXIT
export ASAN_OPTIONS="log_path=$REPORTS/asan:halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1:external_symbolizer_path=$SYMBOLIZER"
export UBSAN_OPTIONS="log_path=$REPORTS/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/scripts/ubsan.supp:external_symbolizer_path=$SYMBOLIZER"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp"
export TALU_BIN=$BUILD/src/app/talu

# Runs inside the test servers' environment, once for all the programs.
run_all() {
  local status=0 t
  for test in "${TESTS[@]}"; do
    t=$(date +%s)
    # No session bus: the credential store falls back to its file, and the Secret Service
    # tests skip (they run against the service in the plain back-end tests).
    env -u DBUS_SESSION_BUS_ADDRESS -u TALU_REQUIRE_SECRET_SERVICE "$BUILD/src/$test" \
      --gtest_brief=1 || status=1
    echo "  ${test##*/} took $(($(date +%s) - t))s"
  done
  # The out-of-memory test limits the address space, which ASan's shadow memory exceeds at
  # start; the slow-page and big-result tests bound the peak memory, which ASan's quarantine
  # and shadow inflate: those run against the plain executable only. The concurrency test
  # takes 20 of its 200 rounds here (two session closes per database): the full run takes
  # three minutes with the plain executable and its rounds repeat the same paths. The update
  # test is left out too: its four minutes under ASan go to patching and copying the
  # sanitized executable, whose patch and signature readers the fuzz targets check instead.
  t=$(date +%s)
  TALU_FAULT_ROUNDS=20 ctest --test-dir build --output-on-failure -j2 --timeout 900 \
    -L 'e2e|faults' \
    -E '^(faults_oom_test|faults_slow_page_test|e2e_big_result_test|e2e_update_test)$' ||
    status=1
  echo "  end-to-end tests and fault suite took $(($(date +%s) - t))s"
  return $status
}
status=0
if [[ $MODE == web ]]; then
  t=$(date +%s)
  files=()
  (($# > 1)) && WEB_TESTS=("${@:2}")
  for f in "${WEB_TESTS[@]}"; do files+=("e2e/$f.e2e.ts"); done
  (cd frontend && bash ../scripts/with-test-services.sh npx vitest run -c vitest.e2e.config.ts \
    "${files[@]}") || status=1
  echo "  browser end-to-end tests (${#WEB_TESTS[@]} files) took $(($(date +%s) - t))s"
else
  TESTS_LIST="${TESTS[*]}" BUILD=$BUILD bash scripts/with-test-services.sh \
    bash -c "$(declare -f run_all); TESTS=(\$TESTS_LIST); run_all" || status=1
fi
if compgen -G "$REPORTS/*" >/dev/null; then
  for f in "$REPORTS"/*; do
    echo "---- $(basename "$f")"
    head -100 "$f"
  done
  echo "sanitizer reports above"
  exit 1
fi
exit $status
