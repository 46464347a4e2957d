#!/usr/bin/env bash
# Sets up a Debian machine, builds Tarvold and runs every test:
#   0. the format check: every C++ file as clang-format (the tree's .clang-format) writes it;
#   1. the normal build, all tests (the dialog's, the real-time end-to-end update and the checks
#      of the test edition included);
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build, all tests but the real-time ones;
#   3. a ThreadSanitizer build of every suite where threads meet (serial, state, loader, the
#      dialog's logic, the command line, the simulator, end to end), Qt's own tests aside;
#   4. the libFuzzer targets, each for a short bounded time;
#   5. the Windows edition, cross-built with mingw-w64 and tested under wine
#      (tools/build-windows.sh: the layers' tests, the serial port against pseudo-terminals,
#      tarvold-cli.exe against tarvold-sim with one whole update in real time).
# Each stage configures its build folder with all of its settings, so a folder left by another
# command (the demo on a machine without a display, say) cannot switch tests off unseen.
# TARVOLD_STAGES="normal asan" runs a subset. Build folders: build/, build-asan/, build-tsan/,
# build-fuzz/, build-win/.
# The tests run through tools/run-ctest.sh: more tests at once than there are cores, since most of
# them wait. The normal build's whole update in real time runs beside the stages after it. The
# Windows stage starts in the background once the format check has passed, and
# runs beside the other stages (its log, build-win/stage.log, is shown when its turn comes); with
# TARVOLD_WINDOWS_BESIDE=0 it runs in its turn. Each stage's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

stages=${TARVOLD_STAGES:-"format normal asan tsan fuzz windows package"}
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen

times=()
run_start=$(date +%s)
report_times() {
    local line
    for line in "${times[@]}"; do
        echo "test.sh: $line"
    done
    echo "test.sh: all stages together: $(($(date +%s) - run_start)) s"
}

# The Windows stage beside the others: started once, waited for in its turn.
windows_pid=
windows_start=
start_windows() {
    beside=started
    windows_start=$(date +%s)
    mkdir -p build-win
    # A process group of its own, so that a stop ends its build and its tests too.
    # Its end is noted for its time: it is waited for only in its turn.
    rm -f build-win/stage.end
    TARVOLD_JOBS=$jobs setsid --wait bash -c \
        'bash tools/build-windows.sh build-win; status=$?; date +%s >build-win/stage.end; exit $status' \
        >build-win/stage.log 2>&1 </dev/null &
    windows_pid=$!
    echo "=== stage: windows (started in the background; its log: build-win/stage.log)"
}
# The normal build's one whole update in real time (six and a half minutes, nearly all of it
# waiting for the line) runs beside the stages after it, and is waited for at the end.
realtime='^e2e\.FullUpdateInRealTime$'
realtime_pid=
realtime_start=
wait_realtime() {
    [ -n "$realtime_pid" ] || return 0
    local status=0
    wait "$realtime_pid" || status=$?
    realtime_pid=
    cat build/realtime.log
    times+=("normal, its whole update in real time (beside the stages after it): $(($(date +%s) - realtime_start)) s")
    if [ "$status" != 0 ]; then
        echo "test.sh: the whole update in real time failed (see above, or build/realtime.log)" >&2
        exit "$status"
    fi
}
# A stage that fails ends the run: what runs beside it, with it.
stop_beside() {
    local pid
    for pid in "$windows_pid" "$realtime_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill -- "-$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            echo "test.sh: stopped what ran beside (logs: build-win/stage.log, build/realtime.log)" >&2
        fi
    done
}
trap stop_beside EXIT
beside=${TARVOLD_WINDOWS_BESIDE:-1}
case " $stages " in
*" windows "*) ;;
*) beside=0 ;;
esac

configure() { # folder, extra cmake arguments...
    local dir=$1
    shift
    if ! cmake -S . -B "$dir" -G Ninja -DTARVOLD_WERROR=ON -DTARVOLD_TESTS=ON "$@" \
        >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log" >&2
        echo "test.sh: configuring $dir failed (see above); tools/setup.sh installs what the" \
            "build needs, Qt 6 (qt6-base-dev) for the dialog among it" >&2
        exit 1
    fi
}

for stage in $stages; do
    if [ "$beside" = 1 ] && [ "$stage" != format ]; then
        start_windows
    fi
    echo "=== stage: $stage"
    stage_start=$(date +%s)
    case $stage in
    format)
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            mapfile -t sources < <(git ls-files '*.cpp' '*.h')
        else
            mapfile -t sources < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
        fi
        clang-format --dry-run -Werror "${sources[@]}"
        echo "format: ${#sources[@]} files as clang-format writes them"
        ;;
    normal)
        configure build -DTARVOLD_GUI=ON -DTARVOLD_BENCH=ON -DTARVOLD_SANITIZE=OFF \
            -DTARVOLD_TSAN=OFF -DTARVOLD_FUZZ=OFF
        cmake --build build -j "$jobs"
        realtime_start=$(date +%s)
        setsid --wait bash tools/run-ctest.sh build -R "$realtime" >build/realtime.log 2>&1 </dev/null &
        realtime_pid=$!
        bash tools/run-ctest.sh build -E "$realtime"
        ;;
    asan)
        configure build-asan -DTARVOLD_SANITIZE=ON -DTARVOLD_GUI=ON -DTARVOLD_BENCH=OFF
        cmake --build build-asan -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            bash tools/run-ctest.sh build-asan -LE slow
        ;;
    tsan)
        # Qt's libraries are not instrumented; its window is tested in the other stages.
        configure build-tsan -DTARVOLD_TSAN=ON -DTARVOLD_GUI=OFF -DTARVOLD_BENCH=OFF
        cmake --build build-tsan -j "$jobs"
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            bash tools/run-ctest.sh build-tsan -LE "slow|qt"
        ;;
    fuzz)
        CC=clang CXX=clang++ configure build-fuzz -DTARVOLD_FUZZ=ON -DTARVOLD_GUI=OFF \
            -DTARVOLD_BENCH=OFF
        cmake --build build-fuzz -j "$jobs"
        bash tests/fuzz/run.sh build-fuzz "${TARVOLD_FUZZ_SECONDS:-60}"
        ;;
    windows)
        if [ -n "$windows_pid" ]; then
            windows_wait_start=$(date +%s)
            windows_status=0
            wait "$windows_pid" || windows_status=$?
            windows_pid=
            cat build-win/stage.log
            windows_end=$(cat build-win/stage.end 2>/dev/null || date +%s)
            times+=("windows (beside the stages before it): $((windows_end - windows_start)) s")
            stage=windows-wait
            if [ "$windows_status" != 0 ]; then
                echo "test.sh: the Windows stage failed (see above, or build-win/stage.log)" >&2
                exit "$windows_status"
            fi
        else
            TARVOLD_JOBS=$jobs bash tools/build-windows.sh build-win
        fi
        ;;
    package)
        bash tools/package.sh build-win
        bash tools/check-packages.sh
        ;;
    *)
        echo "unknown stage: $stage" >&2
        exit 2
        ;;
    esac
    if [ "$stage" = windows-wait ]; then
        times+=("windows, waited for in its turn: $(($(date +%s) - windows_wait_start)) s")
    else
        times+=("$stage: $(($(date +%s) - stage_start)) s")
    fi
done
wait_realtime
report_times
echo "=== all stages passed: $stages"
