#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs every test: the house's
# rules (scripts/check-rules.py), the unit tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the office suite and the end-to-end MCP tests (Node, the
# official clients) on the optimised build, the server, engine and remote-engine tests built
# with ThreadSanitizer, and the Windows build with its tests under Wine.
#
# The work runs in lanes side by side, each a chain of stages that needs only what the chains
# before it have finished: the machine's cores stay busy while one lane waits on tests. Each
# stage writes its output to build-logs/<stage>.log; a failing stage's log is printed. At the
# end a table gives each stage's wall time and the total.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LOGS=$ROOT/build-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"
START=$SECONDS

report() {
  local status=$?
  {
    echo
    printf '%-16s %-11s %7s\n' stage lane seconds
    sort -n -k4 "$LOGS"/times 2>/dev/null | awk '{ printf "%-16s %-11s %7d\n", $1, $2, $3 }'
    printf '%-16s %-11s %7d\n' total "" $((SECONDS - START))
    ((status == 0)) || echo "failed (exit $status)"
  } >&2
}
trap report EXIT

# stage LANE NAME COMMAND...: runs the command with its output in the stage's log; records
# its wall time; on failure prints the end of the log and fails.
stage() {
  local lane=$1 name=$2 begin=$SECONDS
  shift 2
  echo "== $name ($lane) started at $((begin - START)) s" >&2
  if "$@" >"$LOGS/$name.log" 2>&1; then
    echo "$name $lane $((SECONDS - begin)) $((begin - START))" >>"$LOGS/times"
    echo "== $name done in $((SECONDS - begin)) s" >&2
  else
    local status=$?
    echo "== $name FAILED after $((SECONDS - begin)) s (exit $status); the end of $LOGS/$name.log:" >&2
    tail -n 300 "$LOGS/$name.log" >&2
    return "$status"
  fi
}

# A lane in the background; `wait_lane` fails when it failed.
declare -A LANES=()
lane() {
  local name=$1
  shift
  (set -e; "$@") &
  LANES[$name]=$!
}
wait_lane() { wait "${LANES[$1]}"; }

# The rules first: a break is reported in seconds, before anything is installed or built.
if command -v python3 >/dev/null; then
  stage setup rules python3 scripts/check-rules.py
fi
# Everything every lane needs, the Windows tools included, in one pass of the package manager.
stage setup install bash scripts/install-deps.sh windows
command -v python3 >/dev/null && [[ ! -f $LOGS/rules.log ]] && stage setup rules python3 scripts/check-rules.py
# The llama.cpp engine (Linux and Windows) and the test models live in the ignored .cache/.
stage setup engine bash -c 'bash scripts/fetch-engine.sh --windows && /usr/bin/python3 scripts/make-test-models.py'
# The official MCP clients and the bundle tool, once for the lanes that run Node tests.
stage setup npm bash -c 'cd tests/e2e && npm ci --no-audit --no-fund --silent'
export QUORVEL_E2E_READY=1

# The optimised build: the programs, the office suite and the end-to-end tests. The unit tests
# are built once, under the sanitizers (below). Line tables are all the debug information the
# tests need.
release() {
  stage release build bash -c 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQUORVEL_UNIT_TESTS=OFF >/dev/null &&
    cmake --build build'
  stage release office ctest --test-dir build --output-on-failure -L office
  # The remote-engine tests wait for llama-server (built by the sanitizer lane) when they
  # need it; the other files run side by side.
  stage release e2e bash -c 'cd tests/e2e && node --test --test-concurrency=3'
}

# llama-server first (the end-to-end tests need it), then the unit tests under ASan and
# UBSan, then the ThreadSanitizer suite, each built and run in turn.
sanitizers() {
  stage sanitizers llama-server bash scripts/build-llama-server.sh --quick
  stage sanitizers asan-build bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
  stage sanitizers asan ctest --preset asan
  stage sanitizers tsan-build bash -c 'cmake --preset tsan >/dev/null && cmake --build --preset tsan'
  stage sanitizers tsan ctest --preset tsan
}

# The Windows build, cross-compiled with mingw-w64, and its tests under Wine, at the same
# priority as the other lanes (the Windows scripts build at nice 19 by default).
windows() {
  export QUORVEL_BUILD_NICE=0
  stage windows windows-libs bash scripts/windows-deps.sh
  stage windows windows bash scripts/test-windows.sh
}

lane release release
lane sanitizers sanitizers
lane windows windows
failed=0
for name in release sanitizers windows; do
  wait_lane "$name" || failed=1
done
exit "$failed"
