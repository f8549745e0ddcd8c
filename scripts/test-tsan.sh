#!/usr/bin/env bash
# The concurrent parts of the back end under ThreadSanitizer: the workspace and the broker with
# their background tasks (c2s_test), the WebSocket transport with its network and dispatch
# threads (shell_ws_test), and the adapters' pools, cancels and closes on SQLite (adapters_test)
# and PostgreSQL against the test server (pg_test). Builds only those test programs, in their
# own build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
BUILD=${TALU_TSAN_BUILD_DIR:-$ROOT/build-tsan}
if [[ ! -f $BUILD/build.ninja ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALU_SANITIZE_THREAD=ON \
    >/dev/null
fi
start=$(date +%s)
ninja -C "$BUILD" c2s_test shell_ws_test adapters_test pg_test
echo "ThreadSanitizer build took $(($(date +%s) - start))s"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan.supp"

# Runs inside the test servers' environment, once for all the programs.
run_all() {
  local t
  for test in c2s/c2s_test shell/shell_ws_test adapters/adapters_test adapters/postgres/pg_test; do
    t=$(date +%s)
    # No session bus: the credential store falls back to its file, outside GLib's threads.
    env -u DBUS_SESSION_BUS_ADDRESS "$BUILD/src/$test" --gtest_brief=1 || return 1
    echo "  ${test##*/} took $(($(date +%s) - t))s"
  done
}
BUILD=$BUILD bash scripts/with-test-services.sh bash -c "$(declare -f run_all); run_all"
