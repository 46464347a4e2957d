#!/usr/bin/env bash
# Runs a build's tests with ctest, more of them at once than the machine has cores:
#
#   bash tools/run-ctest.sh BUILD_DIR [ctest arguments...]
#
# Most of the time of the tests labelled WAITS goes into waiting (for a simulated receiver's
# answers in real time, a pseudo-terminal, a wine program's start), not into computing. ctest runs
# twice as many tests as there are cores (TARVOLD_CTEST_JOBS to choose), and a resource of "cpus"
# as large keeps the others from crowding the machine: a test labelled WAITS takes one of its
# slots, any other test two (cmake/TarvoldTesting.cmake gives the tests their shares). So at most
# one computing test runs a core, and the waiting ones fill the gaps. Prints how long the run took.
set -euo pipefail
build=${1:?usage: run-ctest.sh BUILD_DIR [ctest arguments...]}
shift
cores=$(nproc)
jobs=${TARVOLD_CTEST_JOBS:-$((2 * cores))}
resources=$(mktemp)
trap 'rm -f "$resources"' EXIT
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}]}]}\n' \
    "$jobs" >"$resources"
start=$(date +%s)
status=0
CTEST_OUTPUT_ON_FAILURE=1 ctest --test-dir "$build" -j "$jobs" --resource-spec-file "$resources" \
    --timeout 1200 "$@" || status=$?
echo "run-ctest: $build: $(($(date +%s) - start)) s at -j $jobs on $cores cores"
exit $status
