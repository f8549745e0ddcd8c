#!/usr/bin/env bash
# The concurrent parts of the back end under ThreadSanitizer: the workspace and broker with
# their background tasks, the WebSocket transport with its network and dispatch threads, and
# the SQLite and PostgreSQL adapters' pools, cancels and closes (the latter against the test
# server). Builds only those test programs, in their own build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
TSAN_BUILD=${TALU_TSAN_BUILD_DIR:-$ROOT/build-tsan}
if [[ ! -f $TSAN_BUILD/build.ninja ]]; then
  cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALU_SANITIZE_THREAD=ON \
    -DTALU_RELEASE_ID=00000000-0000-0000-0000-000000000000 >/dev/null
fi
start=$(date +%s)
ninja -C "$TSAN_BUILD" c2s_test shell_ws_test adapters_test pg_test
echo "ThreadSanitizer build took $(($(date +%s) - start))s"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan.supp"
run() {
  local t=$(date +%s)
  "$@" --gtest_brief=1
  echo "  $(basename "$1") took $(($(date +%s) - t))s"
}
# No session bus: the credential store falls back to its file, outside GLib's threads.
run env -u DBUS_SESSION_BUS_ADDRESS "$TSAN_BUILD/src/c2s/c2s_test"
run "$TSAN_BUILD/src/shell/shell_ws_test"
run "$TSAN_BUILD/src/adapters/adapters_test"
bash scripts/with-test-services.sh bash -c "$(declare -f run); run '$TSAN_BUILD/src/adapters/postgres/pg_test'"
