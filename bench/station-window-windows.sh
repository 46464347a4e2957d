#!/usr/bin/env bash
# The Windows station window's figures, under wine (on its own, or called by bench/run.sh's
# callers): tarvold-station.exe as it ships, in a wine prefix of its own (wine's null display
# driver: real windows, drawn nowhere), on the path of a USB-serial adapter (the line preload),
# over 8 and then 32 tarvold-sim ports in real time. For each, after 15 s to settle, 20 s measured:
#   - idle: every port waits for a unit (a device that never answers)
#       goal with 8 ports: at most 1 % of one core
#   - during loads: a unit of the shipped image on every port, at the line's own speed
#       goal with 8 ports: at most 2 % of one core
#   - 32 tiles: the same figures within 2x of the 8-port ones
#   - the peak resident memory with 32 ports loading         goal: under 64 MB
# The CPU is the whole wine process's (its ports' threads and wine's own included), user and
# system, and its main thread's (the window's: the pull and the drawing); the memory is its peak
# resident set, wine's own libraries included. The same runs of tarvold-cli.exe --station (the
# terminal over the same station) follow, to tell the window's share from the station's.
# TARVOLD_WINDOW_PROGRAMS="station" measures the window alone.
#
#   bash bench/station-window-windows.sh [BUILD_DIR]     (default build-win, as
#                                                         tools/build-windows.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-win}" && pwd)
cmake --build "$build" -j "${TARVOLD_BENCH_JOBS:-4}" --target tarvold-station tarvold-cli >/dev/null
station=$build/app/station/tarvold-station.exe
cli=$build/app/cli/tarvold-cli.exe
sim=$build/host/sim/tarvold-sim
preload=$(ls "$build"/host/tests/wine/libtarvold-linepreload.so)
measure_s=${TARVOLD_WINDOW_MEASURE_S:-20}
ticks=$(getconf CLK_TCK)

source tools/wine-session.sh
wine_start "$build/bench-station"
work=$(mktemp -d)
sim_pids=()
station_pid=
cleanup() {
    local pid
    for pid in $station_pid "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # Only these: the wine server is a job of this shell too.
    for pid in $station_pid "${sim_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' ! -name com1 -exec rm -f {} +
    rm -rf "$work"
    wine_stop
}
trap cleanup EXIT

# utime + stime, in clock ticks, of a /proc stat file.
cpu_ticks() { awk '{print $14 + $15}' "$1"; }

# run PROGRAM NAME PORTS SIM-OPTIONS...: the window (station) or the terminal's station (cli)
# over PORTS simulators; prints its figures.
run() {
    local program=$1 name=$2 ports=$3
    shift 3
    local dir=$work/$name coms=() i com
    mkdir -p "$dir/line"
    sim_pids=()
    for ((i = 0; i < ports; i++)); do
        com=$((11 + i))
        coms+=(-com "$com")
        "$sim" --ports "$dir/ports" --com "$com" --line-speed "$@" >"$dir/sim-$com.log" 2>&1 &
        sim_pids+=($!)
    done
    for ((i = 0; i < ports; i++)); do
        com=$((11 + i))
        for _ in $(seq 100); do [ -e "$dir/ports/COM$com" ] && break; sleep 0.1; done
        ln -sfn "$dir/ports/COM$com" "$WINEPREFIX/dosdevices/com$com"
    done
    local exe=$station extra=()
    if [ "$program" = cli ]; then
        exe=$cli extra=(--station)
    fi
    (cd "$dir" && exec env LD_PRELOAD="$preload" TARVOLD_LINE_CONTROL="$dir/line" \
        "$wine" "$exe" "${extra[@]}" "${coms[@]}" --log record.jsonl </dev/null >station.log 2>&1) &
    station_pid=$!
    sleep 15
    if [ ! -e "/proc/$station_pid/stat" ]; then
        echo "$name: tarvold-station.exe ended before it was measured:" >&2
        cat "$dir/station.log" >&2
        return 1
    fi
    local p0 p1 t0 t1 hwm
    p0=$(cpu_ticks /proc/$station_pid/stat)
    t0=$(cpu_ticks /proc/$station_pid/task/$station_pid/stat)
    sleep "$measure_s"
    p1=$(cpu_ticks /proc/$station_pid/stat)
    t1=$(cpu_ticks /proc/$station_pid/task/$station_pid/stat)
    hwm=$(awk '/VmHWM/ {print $2}' /proc/$station_pid/status)
    awk -v name="$program, $name" -v p=$((p1 - p0)) -v t=$((t1 - t0)) -v hz="$ticks" \
        -v s="$measure_s" -v hwm="$hwm" \
        'BEGIN { printf "%-24s process %5.2f %% of a core, main thread %5.2f %%, peak %5.1f MB\n",
                 name, 100 * p / hz / s, 100 * t / hz / s, hwm / 1024 }'
    kill "$station_pid" "${sim_pids[@]}" 2>/dev/null || true
    for pid in $station_pid "${sim_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    station_pid=
}

echo "Windows station window under wine over tarvold-sim ports, ${measure_s} s measured each"
for program in ${TARVOLD_WINDOW_PROGRAMS:-station cli}; do
    run "$program" "8 ports idle" 8 --silent
    run "$program" "8 ports loading" 8
    run "$program" "32 ports idle" 32 --silent
    run "$program" "32 ports loading" 32
done
