#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs every test:
# the GoogleTest suite through CTest, the end-to-end MCP tests through Node, the unit tests
# once more built with AddressSanitizer and UndefinedBehaviorSanitizer, and the server,
# engine and remote-engine tests built with ThreadSanitizer; then the Windows build and its
# tests under Wine. Prints each stage's wall time and the total at the end (also on failure).
set -euo pipefail
cd "$(dirname "$0")/.."

STAGES=()
START=$SECONDS
report() {
  local status=$?
  {
    echo
    echo "stage                          seconds"
    printf '%s\n' "${STAGES[@]}"
    printf '%-30s %7d\n' total $((SECONDS - START))
    ((status == 0)) || echo "failed (exit $status)"
  } >&2
}
trap report EXIT
# stage NAME COMMAND...: runs the command and records its wall time under NAME.
stage() {
  local name=$1 begin=$SECONDS
  shift
  echo "== $name" >&2
  "$@"
  STAGES+=("$(printf '%-30s %7d' "$name" $((SECONDS - begin)))")
}

stage install bash scripts/install-deps.sh
# The llama.cpp engine and the test models live in the ignored .cache/, made here.
stage engine-fetch bash scripts/fetch-engine.sh
stage test-models /usr/bin/python3 scripts/make-test-models.py
# llama-server from the fetched source, for the remote-engine tests (kept in .cache/).
stage llama-server bash -c 'bash scripts/build-llama-server.sh >/dev/null'
stage build bash -c 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build'

stage unit ctest --test-dir build --output-on-failure -j2

stage e2e bash -c 'cd tests/e2e && npm ci --no-audit --no-fund --silent &&
  node --test --test-concurrency=1'

stage asan-build bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
stage asan ctest --preset asan

# The server, engine and remote-engine tests once more under ThreadSanitizer: the server runs
# a reader, a worker and a progress thread; a cancel wakes the remote engine's transfers.
stage tsan-build bash -c 'cmake --preset tsan >/dev/null && cmake --build --preset tsan'
stage tsan ctest --preset tsan

# The Windows build, cross-compiled with mingw-w64, and its tests under Wine.
stage windows bash scripts/test-windows.sh
