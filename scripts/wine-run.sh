#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine-run.sh <wine64> <program> [arguments...].
# Now and then Wine fails to start a program: it ends within milliseconds, non-zero, having
# printed nothing but perhaps an empty line (seen about once in 2,000 test runs). Only such a
# start is tried again, at most twice; a program that printed anything else keeps its result
# and its output (a test program always prints its banner first).
wine=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>&1
  rc=$?
  if [[ $rc -eq 0 || $attempt -eq 3 ]] || grep -q '[^[:space:]]' "$out"; then
    break
  fi
  echo "wine-run: $1 ended with exit code $rc before printing anything; starting it again" >&2
done
cat "$out"
exit "$rc"
