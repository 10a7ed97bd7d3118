#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs every test: the house's
# rules (scripts/check-rules.py), the unit tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the office suite and the end-to-end MCP tests (Node, the
# official clients) on the optimised build, the server, engine and remote-engine tests built
# with ThreadSanitizer, and the Windows build with its tests under Wine.
#
# The work runs in lanes side by side, each a chain of stages that needs nothing from the
# others (but the end-to-end tests, which wait for llama-server): the machine's cores stay
# busy while one lane waits on tests. Each stage writes its output to
# build-logs/<stage>.log; a failing stage's log is printed. At the end a table gives each
# stage's start, wall time and processor time, and the total.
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
    printf '%-16s %-11s %9s %9s %9s\n' stage lane "start s" "wall s" "cpu s"
    sort -n -k4 "$LOGS"/times 2>/dev/null |
      awk '{ printf "%-16s %-11s %9d %9d %9d\n", $1, $2, $4, $3, $5 }'
    printf '%-16s %-11s %9s %9d\n' total "" "" $((SECONDS - START))
    ((status == 0)) || echo "failed (exit $status)"
  } >&2
}
trap report EXIT

# stage LANE NAME COMMAND...: runs the command with its output in the stage's log; records
# its wall time and the processor time of everything it ran; on failure prints the end of
# the log and fails.
stage() {
  local lane=$1 name=$2 begin=$SECONDS status=0
  shift 2
  echo "== $name ($lane) started at $((begin - START)) s" >&2
  ( "$@" && status=0 || status=$?; times >"$LOGS/$name.cpu"; exit "$status" ) \
    >"$LOGS/$name.log" 2>&1 || status=$?
  local cpu
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, y, /[ms]/); print int(u[1] * 60 + u[2] + y[1] * 60 + y[2]) }' \
    "$LOGS/$name.cpu" 2>/dev/null || echo 0)
  if ((status == 0)); then
    echo "$name $lane $((SECONDS - begin)) $((begin - START)) ${cpu:-0}" >>"$LOGS/times"
    echo "== $name done in $((SECONDS - begin)) s" >&2
  else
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
stage setup install bash scripts/install-deps.sh sanitizers windows
command -v python3 >/dev/null && [[ ! -f $LOGS/rules.log ]] && stage setup rules python3 scripts/check-rules.py
# The llama.cpp engine (Linux and Windows) and the test models live in the ignored .cache/.
stage setup engine bash -c 'bash scripts/fetch-engine.sh --windows && /usr/bin/python3 scripts/make-test-models.py'
# The official MCP clients and the bundle tool, once for the lanes that run Node tests.
stage setup npm bash -c 'cd tests/e2e && npm ci --no-audit --no-fund --silent'
export QUORVEL_E2E_READY=1

# Two compile jobs per build (ninja would start four on two cores): with every lane building
# at once, more only costs memory.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
# The Windows lane is the longest chain (its libraries, then its build, then Wine), and the
# run ends when it does: the other lanes build at a lower priority, filling the processors
# whenever it waits, and run their tests at the normal one.
LOW="nice -n 4"

# The optimised build: the programs, the office suite and the end-to-end tests. The unit tests
# are built once, under the sanitizers (below). Line tables are all the debug information the
# tests need.
release() {
  stage release build $LOW bash -c 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQUORVEL_UNIT_TESTS=OFF >/dev/null &&
    cmake --build build'
  stage release office ctest --test-dir build --output-on-failure -L office
  # The remote-engine tests wait for llama-server (its own lane) when they need it; the
  # other files run side by side.
  stage release e2e bash -c 'cd tests/e2e && node --test --test-concurrency=3'
}

# llama-server, for the remote-engine end-to-end tests.
llama() {
  stage llama llama-server $LOW bash scripts/build-llama-server.sh --quick
}

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan() {
  stage asan asan-build $LOW bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
  stage asan asan ctest --preset asan
}

# The server, engine and remote-engine tests under ThreadSanitizer: the server runs a reader,
# a worker and a progress thread; a cancel wakes the remote engine's transfers.
tsan() {
  stage tsan tsan-build $LOW bash -c 'cmake --preset tsan >/dev/null && cmake --build --preset tsan'
  stage tsan tsan ctest --preset tsan
}

# The Windows build, cross-compiled with mingw-w64, and its tests under Wine, at the same
# priority as the other lanes (the Windows scripts build at nice 19 by default).
windows() {
  export QUORVEL_BUILD_NICE=0
  # Libraries and programs at -O1: correct code is what the tests need, in 70% of the time.
  export QUORVEL_WINDOWS_OPTIMISE=-O1
  stage windows windows-libs bash scripts/windows-deps.sh
  stage windows windows bash scripts/test-windows.sh
}

# Every lane starts at once: the machine's processor time is what bounds the run, and the
# longest chains (the sanitizer builds, Windows) must not wait for the short ones.
LANE_NAMES=(asan windows tsan release llama)
for name in "${LANE_NAMES[@]}"; do
  lane "$name" "$name"
done
failed=0
for name in "${LANE_NAMES[@]}"; do
  wait_lane "$name" || failed=1
done
exit "$failed"
