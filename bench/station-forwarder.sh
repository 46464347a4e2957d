#!/usr/bin/env bash
# The forwarder's share of the station (called by bench/run.sh, or on its own): the terminal's
# station `tarvold-cli --station` over 32 `tarvold-sim --line-speed` ports in real time, its
# `--log` naming a PostgreSQL server that this script starts for itself (tests/wine/pg-server.sh,
# Debian's postgresql), and beside it the same station with `--log` a local .db (no forwarder).
# For each, 20 s measured:
#   - idle: every port waits for a unit (a device that never answers)
#   - during loads: a unit of the shipped image on every port, at the line's own speed
# the process's CPU (user + system, its threads included) in % of one core, and its peak
# resident memory. A load is stopped at once after its measurement (SIGTERM), so that its 32
# units are recorded as stopped; at the end every entry of the bench's database (the spool, in a
# scratch XDG_DATA_HOME) must be on the server exactly once, and none left waiting. The password
# comes from the server's password file (PGPASSFILE), never on a command line, nor in what the
# stations print. About three minutes. TARVOLD_FORWARDER_PORTS and TARVOLD_FORWARDER_MEASURE_S
# set the ports (32) and the seconds measured (20). Build folder: build-bench (Release).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLD_GUI=ON >/dev/null
cmake --build build-bench -j "${TARVOLD_BENCH_JOBS:-$(nproc)}" --target tarvold-cli tarvold-sim \
    >/dev/null
cli=$PWD/build-bench/app/cli/tarvold-cli
sim=$PWD/build-bench/sim/tarvold-sim
ports=${TARVOLD_FORWARDER_PORTS:-32}
measure_s=${TARVOLD_FORWARDER_MEASURE_S:-20}
ticks=$(getconf CLK_TCK)

source tests/wine/pg-server.sh
work=$(mktemp -d)
sim_pids=()
station_pid=
cleanup() {
    local pid
    for pid in $station_pid "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    pg_stop
    rm -rf "$work"
}
trap cleanup EXIT

pg_start
server="postgresql://bench@127.0.0.1:$pg_port/factory?sslmode=disable"
# The spool: the bench's own database, in a data folder of this run alone.
spool_home=$work/data
mkdir -p "$spool_home"

# utime + stime, in clock ticks, of a /proc stat file.
cpu_ticks() { awk '{print $14 + $15}' "$1"; }

# run RECORD NAME SIM-OPTIONS...: the station over the simulators, its --log the server
# (RECORD server) or a local database (RECORD db); prints its figures.
run() {
    local record=$1 name=$2
    shift 2
    local dir log coms=() i com
    dir=$work/$record-${name// /-}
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
        [ -e "$dir/ports/COM$com" ] || { cat "$dir/sim-$com.log" >&2; exit 1; }
    done
    if [ "$record" = server ]; then log=$server; else log=$dir/record.db; fi
    TARVOLD_PORTS="$dir/ports" XDG_DATA_HOME="$spool_home" PGPASSFILE="$pg_passfile" \
        "$cli" --station "${coms[@]}" --log "$log" >"$dir/station.log" 2>&1 </dev/null &
    station_pid=$!
    # Settled: the ports found their units (or found none), the loads are under way, and the
    # forwarder has made its connection.
    sleep 15
    kill -0 "$station_pid" 2>/dev/null || { cat "$dir/station.log" >&2; exit 1; }
    local p0 p1 hwm
    p0=$(cpu_ticks /proc/$station_pid/stat)
    sleep "$measure_s"
    p1=$(cpu_ticks /proc/$station_pid/stat)
    hwm=$(awk '/VmHWM/ {print $2}' /proc/$station_pid/status)
    awk -v record="$record" -v name="$name" -v p=$((p1 - p0)) -v hz="$ticks" -v s="$measure_s" \
        -v hwm="$hwm" 'BEGIN {
            printf "%-18s %-20s process %5.2f %% of a core, peak %5.1f MB\n", name,
                record == "server" ? "--log postgresql://:" : "--log local .db:",
                100 * p / hz / s, hwm / 1024 }'
    # Loads end at once and are recorded as stopped; waiting ports end on the gentle stop.
    # Either way the forwarder gets its last try before the process ends.
    if [ "$*" = --silent ]; then kill -INT "$station_pid"; else kill -TERM "$station_pid"; fi
    for _ in $(seq 300); do
        kill -0 "$station_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$station_pid" 2>/dev/null && {
        echo "the station did not end within 30 s of its stop" >&2
        exit 1
    }
    wait "$station_pid" || true
    station_pid=
    kill "${sim_pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    sim_pids=()
}

pg_version=$("$pg_bin/postgres" --version | awk '{print $3}')
echo "station over $ports tarvold-sim ports, --log a PostgreSQL $pg_version server on 127.0.0.1" \
    "or a local .db, ${measure_s} s measured each"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for record in server db; do
    run $record "$ports ports idle" --silent
    run $record "$ports ports loading"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Nothing that the stations printed holds a password of the server's password file.
if grep -qF -f <(cut -d: -f5 "$pg_passfile") "$work"/*/station.log; then
    echo "FAILED: a station's output holds a password" >&2
    exit 1
fi

# Every entry in the spool once on the server, by its record_id, and none left waiting.
spool=$spool_home/tarvold/records.db
sqlite3 "$spool" 'SELECT record_id FROM units ORDER BY record_id' >"$work/spool-ids.txt"
unsent=$(sqlite3 "$spool" 'SELECT count(*) FROM units WHERE sent_at IS NULL')
pg_admin 'SELECT record_id FROM units ORDER BY record_id' >"$work/server-ids.txt"
spool_n=$(wc -l <"$work/spool-ids.txt")
server_n=$(wc -l <"$work/server-ids.txt")
distinct_n=$(sort -u "$work/server-ids.txt" | wc -l)
echo "server: $server_n rows ($distinct_n record_ids); spool: $spool_n entries, $unsent not sent"
if [ "$spool_n" -ne "$ports" ] || [ "$unsent" -ne 0 ] || [ "$server_n" -ne "$distinct_n" ] ||
    ! cmp -s <(sort "$work/spool-ids.txt") <(sort "$work/server-ids.txt"); then
    echo "FAILED: not every entry reached the server exactly once" >&2
    exit 1
fi
echo "every entry reached the server exactly once"
