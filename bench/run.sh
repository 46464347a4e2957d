#!/usr/bin/env bash
# Prints the tool's performance figures from whole updates in real time against
# tarvold-sim --line-speed, plus microbenchmarks:
#   - tarvold-cli: wall time / the protocol's floor (bench_floor: every wait of an update plus
#     the line time of every byte it writes, command lines included) goal: at most 1.005
#   - tarvold-cli: CPU time (user + system) / wall time    goal: at most 0.5 %
#   - tarvold-cli: peak resident memory                    goal: under 16 MB
#   - the dialog (offscreen): CPU over a whole update      goal: at most 1.5 % of a core, and
#     idle with its 10 ms display timer
#   - tarvold-cli: its time left against the truth at 5, 25, 50 and 75 % of the image
#                                                          goal: within 3 %
#   - PumpWait(20) overshoot (median, p99), what one chunk costs beyond its line time and
#     pause, and the sentence dispatcher's throughput
#   - the SQLite record: 10,000 entries, a unit's end to its entry on the disk (goal: 50 ms),
#     and a million entries read back (goal: under 2 s)
# Each update takes about six and a half minutes. Build folder: build-bench (Release).
# Then the Windows edition's figures under wine (bench/windows.sh; build folder build-win, made by
# tools/build-windows.sh without its tests): the same whole update by tarvold-cli.exe on the path
# of a USB-serial adapter, printed beside the Linux figures (wall time over the same floor, CPU
# over wall time of the wine process, peak memory), and the serial event thread's wake-ups per
# second on each way the port waits, idle and over two more whole updates. Another twenty
# minutes; TARVOLD_BENCH_WINDOWS=0 leaves it out.
# Then tarvold-cli --records over a million entries as JSON lines, CSV and SQLite (bench_records,
# goal: under 2 s for the database); about a minute and 2 GB of scratch space in build-bench.
# TARVOLD_BENCH_RECORDS=0 leaves it out.
# Then the production station (bench/station.sh): 8 ports at once in one tarvold-cli --station,
# one unit each, against this single run's CPU. Seven minutes; TARVOLD_BENCH_STATION=0 leaves it
# out. Then the station window (bench/station-window.sh): tarvold-station's CPU idle and during
# loads with 8 and 32 ports, and its peak memory, beside the terminal's station over the same
# ports. Seven minutes; TARVOLD_BENCH_STATION_WINDOW=0 leaves it out. Then the station with a
# forwarder (bench/station-forwarder.sh): tarvold-cli --station over 32 ports, idle and during
# loads, its --log a PostgreSQL server that the script starts, beside the same station with a
# local .db; CPU and peak memory, and every entry on the server once. Three minutes;
# TARVOLD_BENCH_STATION_FORWARDER=0 leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh >/dev/null

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLD_GUI=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvold-cli tarvold-sim bench_floor \
    bench_pumpwait bench_chunk bench_dispatcher bench_dialog bench_sqlite bench_records >/dev/null

source tools/sim-session.sh
work=$sim_work

build-bench/bench/bench_floor >"$work/floor.txt"
floor_figure() { awk -v name="$1" '$1 == name {print $2}' "$work/floor.txt"; }
floor_ms=$(floor_figure floor_ms)
waits_ms=$(floor_figure waits_ms)
command_ms=$(floor_figure command_line_ms)

sim_start build-bench/sim/tarvold-sim 7 --once --line-speed

TARVOLD_PORTS="$work/ports" /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
    build-bench/app/cli/tarvold-cli -com 7 --json >"$work/cli.jsonl" </dev/null
sim_wait
python3 tools/check_update.py "$work/report.json" res/firmware.hex --cli "$work/cli.jsonl" \
    >"$work/check.txt" || { cat "$work/check.txt"; exit 1; }

read -r wall user sys rss_kb <"$work/time.txt"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
echo "Date: $(date -u +%Y-%m-%d)"
awk -v wall="$wall" -v floor="$floor_ms" -v waits="$waits_ms" -v command="$command_ms" \
    -v user="$user" -v sys="$sys" -v rss="$rss_kb" 'BEGIN {
    printf "Whole update (tarvold-cli against tarvold-sim --line-speed):\n"
    printf "  wall time                %8.1f s\n", wall
    printf "  protocol floor           %8.1f s  (waits %.1f s; line time: image %.1f s,\n",
        floor / 1000, waits / 1000, (floor - waits - command) / 1000
    printf "                                       command lines %.2f s)\n", command / 1000
    printf "  wall / floor             %8.4f    (goal <= 1.005)\n", wall * 1000 / floor
    printf "  CPU user + system        %8.2f s\n", user + sys
    printf "  CPU / wall               %8.3f %%  (goal <= 0.5 %%)\n", (user + sys) * 100 / wall
    printf "  peak resident memory     %8.1f MB  (goal < 16 MB)\n", rss / 1024
}'
python3 bench/time_left_error.py "$work/cli.jsonl"
# The dialog over a whole update of its own, against a fresh simulator.
sim_start build-bench/sim/tarvold-sim 7 --once --line-speed
TARVOLD_PORTS="$work/ports" QT_QPA_PLATFORM=offscreen build-bench/bench/bench_dialog 20
sim_wait
python3 tools/check_update.py "$work/report.json" res/firmware.hex >"$work/check.txt" ||
    { cat "$work/check.txt"; exit 1; }

build-bench/bench/bench_pumpwait
build-bench/bench/bench_chunk 400
build-bench/bench/bench_dispatcher --benchmark_min_time=1 2>/dev/null | grep -E "FeedBusyStream"
# On the disk of the build folder, not in /tmp, which may be memory.
build-bench/bench/bench_sqlite build-bench
if [ "${TARVOLD_BENCH_RECORDS:-1}" != 0 ]; then
    build-bench/bench/bench_records 1000000 build-bench
fi

if [ "${TARVOLD_BENCH_STATION:-1}" != 0 ]; then
    TARVOLD_SINGLE_FIGURES="$wall $user $sys $rss_kb" bash bench/station.sh
fi
if [ "${TARVOLD_BENCH_STATION_WINDOW:-1}" != 0 ]; then
    bash bench/station-window.sh
fi
if [ "${TARVOLD_BENCH_STATION_FORWARDER:-1}" != 0 ]; then
    bash bench/station-forwarder.sh
fi
if [ "${TARVOLD_BENCH_WINDOWS:-1}" != 0 ]; then
    TARVOLD_LINUX_FIGURES="$wall $user $sys $rss_kb" bash bench/windows.sh
fi
