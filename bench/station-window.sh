#!/usr/bin/env bash
# The station window's figures (called by bench/run.sh, or on its own): `tarvold-station` as it
# ships, under its own X server (Xvfb), over 8 and then 32 `tarvold-sim` ports in real time.
# For each, 20 s measured:
#   - idle: every port waits for a unit (a device that never answers)
#       goal with 8 ports: at most 1 % of one core
#   - during loads: a unit of the shipped image on every port, at the line's own speed
#       goal with 8 ports: at most 2 % of one core
#   - 32 tiles: the same figures within 2x of the 8-port ones
#   - the peak resident memory with 32 ports loading         goal: under 64 MB
# The CPU is given for the whole process (its ports' threads included) and for its window's
# thread alone (the pull, the drawing). Beside each, the same station on the terminal
# (`tarvold-cli --station`, its output to a file) over the same ports: what the ports' own loops
# cost, window or not. About seven minutes. Build folder: build-bench (Release).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] || [ "${TARVOLD_BENCH_XVFB:-}" != 1 ]; then
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLD_GUI=ON >/dev/null
    cmake --build build-bench -j "${TARVOLD_BENCH_JOBS:-$(nproc)}" \
        --target tarvold-station tarvold-cli tarvold-sim >/dev/null
    TARVOLD_BENCH_XVFB=1 exec tests/stationui/xvfb-test.sh bash "$0" "$@"
fi

station=build-bench/app/station/tarvold-station
cli=build-bench/app/cli/tarvold-cli
sim=build-bench/sim/tarvold-sim
measure_s=${TARVOLD_WINDOW_MEASURE_S:-20}
ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
sim_pids=()
station_pid=
cleanup() {
    local pid
    for pid in $station_pid "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# utime + stime, in clock ticks, of a /proc stat file.
cpu_ticks() { awk '{print $14 + $15}' "$1"; }

# run PROGRAM NAME PORTS SIM-OPTIONS...: the station window (PROGRAM window) or the terminal's
# station (PROGRAM cli) over PORTS simulators; prints its figures.
run() {
    local program=$1 name=$2 ports=$3
    shift 3
    local dir=$work/$name coms=() i com
    mkdir -p "$dir"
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
    done
    if [ "$program" = window ]; then
        TARVOLD_PORTS="$dir/ports" "$station" "${coms[@]}" --log "$dir/record.jsonl" \
            >"$dir/station.log" 2>&1 &
    else
        TARVOLD_PORTS="$dir/ports" "$cli" --station "${coms[@]}" --log "$dir/record.jsonl" \
            >"$dir/station.log" 2>&1 </dev/null &
    fi
    station_pid=$!
    # Settled: the ports found their units (or found none) and the loads are under way.
    sleep 15
    local p0 t0 p1 t1
    p0=$(cpu_ticks /proc/$station_pid/stat)
    t0=$(cpu_ticks /proc/$station_pid/task/$station_pid/stat)
    sleep "$measure_s"
    p1=$(cpu_ticks /proc/$station_pid/stat)
    t1=$(cpu_ticks /proc/$station_pid/task/$station_pid/stat)
    local hwm
    hwm=$(awk '/VmHWM/ {print $2}' /proc/$station_pid/status)
    awk -v program="$program" -v name="$name" -v p=$((p1 - p0)) -v t=$((t1 - t0)) -v hz="$ticks" \
        -v s="$measure_s" -v hwm="$hwm" 'BEGIN {
            if (program == "window")
                printf "%-17s window:   process %5.2f %% of a core, window thread %5.2f %%, " \
                       "peak %5.1f MB\n", name, 100 * p / hz / s, 100 * t / hz / s, hwm / 1024
            else
                printf "%-17s terminal: process %5.2f %% of a core,                       " \
                       "peak %5.1f MB\n", name, 100 * p / hz / s, hwm / 1024 }'
    kill "$station_pid" "${sim_pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    station_pid=
}

echo "station window over tarvold-sim ports, ${measure_s} s measured each (Xvfb $DISPLAY)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for program in window cli; do
    run $program "8 ports idle" 8 --silent
    run $program "8 ports loading" 8
    run $program "32 ports idle" 32 --silent
    run $program "32 ports loading" 32
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
