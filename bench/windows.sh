#!/usr/bin/env bash
# The Windows edition's figures, under wine (called by bench/run.sh, or on its own):
#   - tarvold-cli.exe: one whole update of the shipped image in real time against
#     tarvold-sim --line-speed, on the path of a USB-serial adapter (the line preload gives the
#     pseudo-terminal modem lines, so the port waits with WaitCommEvent): wall time over the
#     protocol's floor, CPU over wall time (of the wine process) and peak memory. With the Linux
#     figures in TARVOLD_LINUX_FIGURES ("wall user sys rss_kb") they are printed side by side.
#   - bench_serial_wakeups.exe: how often the serial port's event thread wakes up, on each way
#     the port waits for bytes (events: with modem lines; reads: a bare pseudo-terminal), with
#     the port open and nothing arriving, and over a whole update of the shipped image (and its
#     image, during which the receiver sends nothing). TARVOLD_BENCH_WAKEUP_UPDATES=0 leaves the
#     two whole updates out (thirteen minutes).
# Build folders: build-bench (Release, the build machine's tools), build-win.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLD_GUI=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvold-sim bench_floor >/dev/null
floor_ms=$(build-bench/bench/bench_floor | awk '/^floor_ms/ {print $2}')

work=$(mktemp -d)
TARVOLD_WINDOWS_TESTS=0 bash tools/build-windows.sh build-win >"$work/build-win.log" 2>&1 ||
    { tail -n 30 "$work/build-win.log"; exit 1; }
source tools/wine-session.sh
wine_start "$PWD/build-win"
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com7"
    wine_stop
    rm -rf "$work"
}
trap cleanup EXIT
preload=$PWD/build-win/host/tests/wine/libtarvold-linepreload.so
bench_exe=build-win/bench/bench_serial_wakeups.exe

# A fresh simulator for one whole update, reading at the line's own speed, as COM7 of the prefix.
start_sim() {
    rm -rf "$work/ports" "$work/report.json"
    build-bench/sim/tarvold-sim --ports "$work/ports" --com 7 --once --line-speed \
        --report "$work/report.json" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do [ -e "$work/ports/COM7" ] && break; sleep 0.1; done
    ln -sfn "$work/ports/COM7" "$WINEPREFIX/dosdevices/com7"
}
wait_sim() {
    wait "$sim_pid"
    sim_pid=
    python3 tools/check_update.py "$work/report.json" res/firmware.hex >"$work/check.txt" ||
        { cat "$work/check.txt"; exit 1; }
}
# The way a run waits: events with the preload's modem lines, reads on the bare pseudo-terminal.
with_way() {
    local way=$1
    shift
    if [ "$way" = events ]; then
        mkdir -p "$work/line"
        LD_PRELOAD=$preload TARVOLD_LINE_CONTROL=$work/line "$@"
    else
        "$@"
    fi
}
figure() { awk -v name="$1" '$1 == name {print $2}' "$2"; }

start_sim
with_way events /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
    "$wine" build-win/app/cli/tarvold-cli.exe -com 7 --json >"$work/cli.jsonl" </dev/null
wait_sim
read -r wwall wuser wsys wrss_kb <"$work/time.txt"
if [ -n "${TARVOLD_LINUX_FIGURES:-}" ]; then
    read -r wall user sys rss_kb <<<"$TARVOLD_LINUX_FIGURES"
    awk -v wall="$wall" -v user="$user" -v sys="$sys" -v rss="$rss_kb" -v floor="$floor_ms" \
        -v wwall="$wwall" -v wuser="$wuser" -v wsys="$wsys" -v wrss="$wrss_kb" 'BEGIN {
        printf "Whole update, Linux beside Windows (tarvold-cli.exe under wine, WaitCommEvent):\n"
        printf "                           %10s %10s\n", "Linux", "Windows"
        printf "  wall time (s)            %10.1f %10.1f\n", wall, wwall
        printf "  wall / floor             %10.4f %10.4f   (goal <= 1.005 Linux, <= 1.02 wine)\n",
            wall * 1000 / floor, wwall * 1000 / floor
        printf "  CPU / wall (%%)           %10.3f %10.3f\n", (user + sys) * 100 / wall,
            (wuser + wsys) * 100 / wwall
        printf "  peak resident (MB)       %10.1f %10.1f\n", rss / 1024, wrss / 1024
    }'
else
    awk -v floor="$floor_ms" -v wall="$wwall" -v user="$wuser" -v sys="$wsys" -v rss="$wrss_kb" \
        'BEGIN {
        printf "Whole update, tarvold-cli.exe under wine (WaitCommEvent):\n"
        printf "  wall time                %8.1f s\n", wall
        printf "  protocol floor           %8.1f s\n", floor / 1000
        printf "  wall / floor             %8.4f    (goal <= 1.02)\n", wall * 1000 / floor
        printf "  CPU / wall               %8.3f %%\n", (user + sys) * 100 / wall
        printf "  peak resident memory     %8.1f MB\n", rss / 1024
    }'
fi

# Wake-ups with the port open and nothing arriving: a line of the test peer, left alone.
for way in events reads; do
    peer_options=(--dosdevices "$WINEPREFIX/dosdevices")
    [ "$way" = events ] && peer_options+=(--preload "$preload")
    build-win/host/tests/wine/tarvold-ptypeer "${peer_options[@]}" -- \
        sh -c 'exec "$0" "$1" idle "$TARVOLD_TEST_COM" 20' "$wine" "$bench_exe" \
        </dev/null >"$work/idle-$way.txt"
done
for way in events reads; do
    if [ "${TARVOLD_BENCH_WAKEUP_UPDATES:-1}" != 0 ]; then
        start_sim
        with_way "$way" "$wine" "$bench_exe" update 7 </dev/null >"$work/update-$way.txt"
        wait_sim
    else
        : >"$work/update-$way.txt"
    fi
done
# One row: a label, then a figure of the events run and of the reads run ($2: idle or update).
row() {
    printf "  %-26s %10s %10s   %s\n" "$1" "$(figure "$3" "$work/$2-events.txt")" \
        "$(figure "$3" "$work/$2-reads.txt")" "${4:-}"
}
echo "Serial port's event thread, wake-ups per second (bench_serial_wakeups.exe under wine):"
printf "  %-26s %10s %10s\n" "" events reads
row "waited with" idle wait
row "idle, port open (20 s)" idle idle_wakeups_per_second "(goal events <= 2)"
row "idle CPU (s in 20 s)" idle idle_cpu_seconds
if [ "${TARVOLD_BENCH_WAKEUP_UPDATES:-1}" != 0 ]; then
    row "whole update" update update_wakeups_per_second
    row "its image (nothing comes)" update image_wakeups_per_second "(goal events <= 2)"
    awk -v floor="$floor_ms" -v e="$(figure update_seconds "$work/update-events.txt")" \
        -v r="$(figure update_seconds "$work/update-reads.txt")" \
        -v ec="$(figure update_cpu_seconds "$work/update-events.txt")" \
        -v rc="$(figure update_cpu_seconds "$work/update-reads.txt")" 'BEGIN {
        printf "  %-26s %10.4f %10.4f\n", "update wall / floor", e * 1000 / floor, r * 1000 / floor
        printf "  %-26s %10.3f %10.3f\n", "update CPU / wall (%)", ec * 100 / e, rc * 100 / r
    }'
fi
