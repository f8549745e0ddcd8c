#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests of the back end against
# real servers (started here on loopback ports of their own), the web client's tests, and the
# fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Objects compiled in another checkout of the project are reused.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1

bash scripts/build.sh all
echo "== formatting of the C++ sources"
bash scripts/check-format.sh
echo "== layering of the back-end libraries"
python3 scripts/check-layering.py
echo "== back-end tests"
bash scripts/with-test-services.sh ctest --test-dir build --output-on-failure -j2 --timeout 600

if [[ -f frontend/package.json ]]; then
  echo "== web client tests"
  (cd frontend && npm run --silent test)
  if grep -q '"e2e"' frontend/package.json; then
    echo "== web client end-to-end tests"
    (cd frontend && TALU_BIN=$ROOT/build/src/app/talu bash ../scripts/with-test-services.sh npm run --silent e2e)
  fi
fi

echo "== workspace concurrency under ThreadSanitizer"
TSAN_BUILD=$ROOT/build-tsan
if [[ ! -f $TSAN_BUILD/build.ninja ]]; then
  cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALU_SANITIZE_THREAD=ON >/dev/null
fi
ninja -C "$TSAN_BUILD" c2s_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan.supp" \
  env -u DBUS_SESSION_BUS_ADDRESS "$TSAN_BUILD/src/c2s/c2s_test" --gtest_brief=1

echo "== fuzzing"
bash scripts/fuzz.sh "${TALU_FUZZ_SECONDS:-30}"
echo "all tests passed"
