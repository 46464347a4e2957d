#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a bounded time:
#   bash tests/fuzz/run.sh <build-folder> <seconds per target>
# Each target starts from a scratch copy of its checked-in seed corpus (under the build folder),
# so new inputs never land in the source tree. Crash inputs are kept in
# <build-folder>/fuzz-work/<target>/artifacts/. Fails when any target fails.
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

failed=()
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

    echo "=== $target: ${seconds}s"
    # -timeout catches an input that hangs; -rss_limit_mb one that makes memory grow.
    if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -dict="$here/${dicts[$target]}" \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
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
