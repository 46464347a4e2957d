#!/usr/bin/env bash
# The station window (the test program Win32StationWindowTest_win32.cpp) under wine over two COM
# ports, each a tarvold-sim with a fixture of its own on a pseudo-terminal of the build machine,
# both on the path of a USB-serial adapter (the line preload gives the lines modem lines:
# WaitCommEvent), in the small test edition.
#
#   station_window_under_wine.sh CASE TARVOLD-SIM TEST.EXE WINE-RUN DOSDEVICES LINE-PRELOAD.so
#
# CASE turnover: two units a port (a unit loaded and one of another product on the first port,
#                two units loaded on the second), then the test's setup, start, turnover, entry
#                and stop taking units;
#      stop_now: one unit a port, read no faster than the line's rate (in an edition whose image
#                takes half a minute so), so that both are being written when the test closes
#                the window and stops them at once.
# The COM numbers are the first two free ones from 60 on (other tests map their own lines).
set -euo pipefail
case=$1 sim=$2 test_exe=$3 wine_run=$4 dosdevices=$5 preload=$6

work=$(mktemp -d)
source "$(dirname "$0")/../wine/claim-com.sh"
coms=()
sim_pids=()
cleanup() {
    for pid in "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for n in "${coms[@]}"; do
        rm -f "$dosdevices/com$n" "$dosdevices/com$n.claim"
    done
    rm -rf "$work"
}
trap cleanup EXIT

case $case in
turnover)
    filter=StationWindow.SetupStartTurnoverAndStopTakingUnits
    fixtures=("device-version=1.6.0; model=OTHER_N2K" "device-version=1.6.1; device-version=1.5.0")
    # The fixture stands empty for longer than the 3 s in which a station sees a unit go.
    sim_options=(--gap 4000 --stay 3000)
    ;;
stop_now)
    filter=StationWindow.StopNowAsksAndNamesTheHalfWrittenUnits
    fixtures=("device-version=1.6.1" "device-version=1.6.1")
    sim_options=(--line-speed)
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac

for fixture in "${fixtures[@]}"; do
    claim_com "$dosdevices" 60 79
    coms+=("$com")
    "$sim" --ports "$work/ports" --com "$com" "${sim_options[@]}" --units "$fixture" \
        >"$work/sim$com.log" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do
        [ -e "$work/ports/COM$com" ] && break
        sleep 0.1
    done
    if [ ! -e "$work/ports/COM$com" ]; then
        echo "FAILED: the simulated receiver on COM$com did not start" >&2
        cat "$work/sim$com.log" >&2
        exit 1
    fi
    ln -sfn "$work/ports/COM$com" "$dosdevices/com$com"
done

# The line preload's control folder, empty: both lines are adapters with modem lines.
mkdir -p "$work/line"
# The record by a relative name: the program's folder is the work folder. Files, not pipes, for
# wine's output: a wine server that this starts must not hold ctest's pipe.
status=0
(cd "$work" && exec env LD_PRELOAD="$preload" TARVOLD_LINE_CONTROL="$work/line" \
    TARVOLD_TEST_COMS="${coms[0]},${coms[1]}" "$wine_run" "$test_exe" --gtest_filter="$filter" \
    </dev/null >"$work/test.log" 2>&1) || status=$?
cat "$work/test.log"
if [ "$status" -ne 0 ]; then
    for n in "${coms[@]}"; do
        echo "--- COM$n's simulator:" >&2
        tail -n 20 "$work/sim$n.log" >&2 || true
    done
    exit 1
fi
echo "passed: the station window over COM${coms[0]} and COM${coms[1]} ($case)"
