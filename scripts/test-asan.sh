#!/usr/bin/env bash
# The back end under AddressSanitizer and UndefinedBehaviorSanitizer: builds the executable and
# the back-end tests of the concurrent and parsing parts in their own folder, runs those tests,
# then the end-to-end tests over standard input and the fault suite (built in ./build) against
# the sanitized executable. Every report, of a test or of an executable it started, fails the
# run; reports are collected from the sanitizers' log files.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
ASAN_BUILD=${TALU_ASAN_BUILD_DIR:-$ROOT/build-asan}
if [[ ! -f $ASAN_BUILD/build.ninja ]]; then
  cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_SANITIZE_ADDRESS=ON -DTALU_RELEASE_ID=00000000-0000-0000-0000-000000000000 >/dev/null
fi
start=$(date +%s)
ninja -C "$ASAN_BUILD" talu c2s_test c2s_files_test shell_test shell_ws_test adapters_test \
  exporters_test
echo "ASan+UBSan build took $(($(date +%s) - start))s"

REPORTS=$(mktemp -d /tmp/talu-asan.XXXXXX)
trap 'rm -rf "$REPORTS"' EXIT
export ASAN_OPTIONS="log_path=$REPORTS/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$REPORTS/ubsan:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp"
status=0
run() {
  local t=$(date +%s)
  "$@" || status=1
  echo "  $* took $(($(date +%s) - t))s"
}
for t in c2s/c2s_test c2s/c2s_files_test shell/shell_test shell/shell_ws_test \
  adapters/adapters_test exporters/exporters_test; do
  run env -u DBUS_SESSION_BUS_ADDRESS "$ASAN_BUILD/src/$t" --gtest_brief=1
done
run env TALU_BIN="$ASAN_BUILD/src/app/talu" bash scripts/with-test-services.sh \
  ctest --test-dir build --output-on-failure -j2 --timeout 900 -L 'e2e|faults'
if compgen -G "$REPORTS/*" >/dev/null; then
  for f in "$REPORTS"/*; do
    echo "---- $(basename "$f")"
    head -100 "$f"
  done
  echo "sanitizer reports above"
  exit 1
fi
exit $status
