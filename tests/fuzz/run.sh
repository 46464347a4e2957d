#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a bounded time:
#   bash tests/fuzz/run.sh <build-folder> <seconds per target>
# Targets run side by side, one per core (TARVOLD_FUZZ_PARALLEL). Each starts from a scratch
# copy of its checked-in seed corpus (under the build folder), so new inputs never land in the
# source tree. Crash inputs are kept in <build-folder>/fuzz-work/<target>/artifacts/. Fails when
# any target fails.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <build-folder> <seconds per target>" >&2
    exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

declare -A dicts=(
    [fuzz_dispatcher]=replies.dict
    [fuzz_command_processor]=replies.dict
    [fuzz_command_line]=command_line.dict
    [fuzz_record_reader]=record.dict
)
targets=(fuzz_dispatcher fuzz_command_processor fuzz_command_line fuzz_record_reader)

# UBSan findings must stop the run, not just print; leaks count as failures.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

# One target per core at a time: each is a single process, and the stage's time is that of the
# slowest round rather than the sum of all.
parallel=${TARVOLD_FUZZ_PARALLEL:-$(nproc)}
run_target() {
    local target=$1 program=$2 work=$3
    # -timeout catches an input that hangs; -rss_limit_mb one that makes memory grow.
    if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -dict="$here/${dicts[$target]}" \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
        echo ok >"$work/status"
    else
        echo failed >"$work/status"
    fi
}

failed=()
started=()
for target in "${targets[@]}"; do
    program="$build/tests/fuzz/$target"
    if [ ! -x "$program" ]; then
        echo "run.sh: $program not found; configure $build with -DTARVOLD_FUZZ=ON and build it" >&2
        failed+=("$target")
        continue
    fi
    work="$build/fuzz-work/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$here/corpus/$target/"* "$work/corpus/"
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    echo "=== $target: ${seconds}s"
    run_target "$target" "$program" "$work" &
    started+=("$target")
done
wait

for target in "${started[@]}"; do
    work="$build/fuzz-work/$target"
    if [ "$(cat "$work/status" 2>/dev/null)" = ok ]; then
        echo "--- $target"
        tail -n 12 "$work/log" | grep -E '^(stat::|Done)' || true
    else
        echo "run.sh: $target FAILED; log and crash input in $work" >&2
        tail -n 40 "$work/log" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "run.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "run.sh: all ${#targets[@]} targets ran ${seconds}s clean"
