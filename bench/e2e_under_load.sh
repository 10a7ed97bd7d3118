#!/usr/bin/env bash
# Runs end-to-end test files again and again on a loaded machine, to find tests that fail for
# no fault of the code (a wait on time, a port taken by another test, a figure that belongs
# in a benchmark). The load is a busy loop on every core beside the tests, the way a build
# beside them loads a CI machine.
#
# Usage: bench/e2e_under_load.sh RUNS [test file ...]   (default: every file of tests/e2e)
# Needs the build and the test set-up of scripts/test.sh. Prints each run's failures and a
# count of them by test; exits 1 when any run failed. LOAD=0 adds no busy loop (for a machine
# that is busy already, with a build for instance).
set -euo pipefail
cd "$(dirname "$0")/../tests/e2e"
runs=${1:?usage: $0 RUNS [test file ...]}
shift
files=("$@")
((${#files[@]})) || files=(*.test.mjs)
# The Windows files need the Wine build; they run under scripts/test-windows.sh.
files=($(printf '%s\n' "${files[@]}" | grep -v -x -e windows.test.mjs -e transcript.test.mjs))

load=()
for _ in $(seq "$((${LOAD:-1} ? $(nproc) : 0))"); do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null || true' EXIT

failures=$(mktemp)
for run in $(seq "$runs"); do
  log=$(mktemp)
  begin=$SECONDS
  if node --test --test-concurrency=3 --test-reporter=tap "${files[@]}" >"$log" 2>&1; then
    echo "run $run: passed in $((SECONDS - begin)) s"
  else
    echo "run $run: FAILED in $((SECONDS - begin)) s:"
    grep -E '^\s*not ok' "$log" | sed 's/^ */  /' | tee -a "$failures"
    cp "$log" "/tmp/e2e-under-load-run$run.log"
    echo "  (whole output: /tmp/e2e-under-load-run$run.log)"
  fi
  rm -f "$log"
done
echo "failures by test over $runs runs:"
sed 's/^ *not ok [0-9]* - //' "$failures" | sort | uniq -c | sort -rn
[[ ! -s $failures ]]
