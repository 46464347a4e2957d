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
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

stages=${TARVOLD_STAGES:-"format normal asan tsan fuzz windows package"}
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen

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
    echo "=== stage: $stage"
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
        ctest --test-dir build -j "$jobs" --timeout 1200
        ;;
    asan)
        configure build-asan -DTARVOLD_SANITIZE=ON -DTARVOLD_GUI=ON -DTARVOLD_BENCH=OFF
        cmake --build build-asan -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir build-asan -j "$jobs" -LE slow --timeout 1200
        ;;
    tsan)
        # Qt's libraries are not instrumented; its window is tested in the other stages.
        configure build-tsan -DTARVOLD_TSAN=ON -DTARVOLD_GUI=OFF -DTARVOLD_BENCH=OFF
        cmake --build build-tsan -j "$jobs"
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            ctest --test-dir build-tsan -j "$jobs" -LE "slow|qt" --timeout 1200
        ;;
    fuzz)
        CC=clang CXX=clang++ configure build-fuzz -DTARVOLD_FUZZ=ON -DTARVOLD_GUI=OFF \
            -DTARVOLD_BENCH=OFF
        cmake --build build-fuzz -j "$jobs"
        bash tests/fuzz/run.sh build-fuzz "${TARVOLD_FUZZ_SECONDS:-60}"
        ;;
    windows)
        TARVOLD_JOBS=$jobs bash tools/build-windows.sh build-win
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
done
echo "=== all stages passed: $stages"
