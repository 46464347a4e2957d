#!/usr/bin/env bash
# The production station's figures (called by bench/run.sh, or on its own): one
# `tarvold-cli --station` process serving 8 ports at once, each with one unit of the shipped image
# behind its own `tarvold-sim --line-speed` in real time (about seven minutes). Prints
#   - each unit's wall time, from its entry in the record: the whole unit (load, verify, record)
#     and the load's part, which is what the single run's floor (bench_floor) is a floor of
#                                                          goal: every load within 1.005 of it
#   - the station's CPU (user + system) over a single run's   goal: at most 8 x
#   - the station's peak resident memory                      goal: under 32 MB
# A single run's figures come from TARVOLD_SINGLE_FIGURES ("wall user sys rss_kb", as bench/run.sh
# measures them); without them this script makes one single run of its own first (six and a half
# minutes more). TARVOLD_STATION_PORTS sets the number of ports (8); TARVOLD_STATION_KEEP=DIR
# keeps the run's files there (the record, the station's output, the simulators' logs and reports).
# Build folder: build-bench (Release).
set -euo pipefail
cd "$(dirname "$0")/.."

ports=${TARVOLD_STATION_PORTS:-8}
first_com=11

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLD_GUI=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvold-cli tarvold-sim bench_floor >/dev/null
cli=build-bench/app/cli/tarvold-cli
sim=build-bench/sim/tarvold-sim

work=$(mktemp -d)
sim_pids=()
time_pid=
station_pid=
cleanup() {
    local pid
    # The station first: /usr/bin/time would leave it running when it went itself.
    for pid in $station_pid $time_pid "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Before the long runs: a floor that cannot be worked out ends the benchmark here.
build-bench/bench/bench_floor >"$work/floor.txt"

# A single run, for the CPU that the station's is held against.
if [ -z "${TARVOLD_SINGLE_FIGURES:-}" ]; then
    "$sim" --ports "$work/single" --com 7 --once --line-speed --report "$work/single.json" \
        >"$work/single-sim.log" 2>&1 &
    sim_pids=($!)
    for _ in $(seq 100); do [ -e "$work/single/COM7" ] && break; sleep 0.1; done
    TARVOLD_PORTS="$work/single" /usr/bin/time -f '%e %U %S %M' -o "$work/single-time.txt" \
        "$cli" -com 7 --json >"$work/single-cli.jsonl" </dev/null
    wait "${sim_pids[0]}"
    sim_pids=()
    python3 tools/check_update.py "$work/single.json" res/firmware.hex \
        --cli "$work/single-cli.jsonl" >"$work/check.txt" || { cat "$work/check.txt"; exit 1; }
    TARVOLD_SINGLE_FIGURES=$(cat "$work/single-time.txt")
fi

# One simulator a port, each with one unit that comes with the run and goes after its update. It
# stays 10 s after its image, so that a verify slowed by the busy machine still finds it.
coms=()
for ((i = 0; i < ports; i++)); do
    com=$((first_com + i))
    coms+=(-com "$com")
    "$sim" --ports "$work/ports" --com "$com" --line-speed --units - --stay 10000 --once \
        --report "$work/report-COM$com.json" >"$work/sim-COM$com.log" 2>&1 &
    sim_pids+=($!)
done
for ((i = 0; i < ports; i++)); do
    com=$((first_com + i))
    for _ in $(seq 100); do [ -e "$work/ports/COM$com" ] && break; sleep 0.1; done
    [ -e "$work/ports/COM$com" ] || { cat "$work/sim-COM$com.log"; exit 1; }
done

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
TARVOLD_PORTS="$work/ports" /usr/bin/time -f '%e %U %S %M' -o "$work/station-time.txt" \
    "$cli" --station "${coms[@]}" --log "$work/record.jsonl" --json \
    >"$work/station.jsonl" 2>"$work/station.err" </dev/null &
time_pid=$!
# /usr/bin/time's child is the station; the first Ctrl-C goes to it once every unit is recorded.
for _ in $(seq 100); do
    station_pid=$(pgrep -P "$time_pid" || true)
    [ -n "$station_pid" ] && break
    sleep 0.1
done
[ -n "$station_pid" ] || { cat "$work/station.err"; exit 1; }
# Well over the seven minutes an update takes; a unit that never ends is a failure, not a hang.
deadline=$((SECONDS + 900))
while [ "$(cat "$work/record.jsonl" 2>/dev/null | wc -l)" -lt "$ports" ]; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$station_pid" 2>/dev/null; then
        echo "the station recorded $(cat "$work/record.jsonl" 2>/dev/null | wc -l) of $ports units" >&2
        cat "$work/station.err" >&2
        exit 1
    fi
    sleep 1
done
kill -INT "$station_pid"
status=0
wait "$time_pid" || status=$?
time_pid=
station_pid=
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
for pid in "${sim_pids[@]}"; do
    wait "$pid" || true
done
sim_pids=()

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r); $(date -u +%Y-%m-%d)"
echo "Load average (1, 5, 15 min) as the station started: $load_start; as it ended: $load_end"
python3 bench/station_figures.py --floor "$work/floor.txt" --record "$work/record.jsonl" \
    --events "$work/station.jsonl" --time "$work/station-time.txt" \
    --single "$TARVOLD_SINGLE_FIGURES" --image res/firmware.hex --exit "$status" \
    "$work"/report-COM*.json || status=$?
if [ -n "${TARVOLD_STATION_KEEP:-}" ]; then
    mkdir -p "$TARVOLD_STATION_KEEP"
    cp -r "$work"/. "$TARVOLD_STATION_KEEP"/
fi
exit "$status"
