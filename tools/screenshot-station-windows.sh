#!/usr/bin/env bash
# Takes docs/screenshot-station-windows.png: the station window, tarvold-station.exe under wine on
# a virtual display, over three simulated receivers: one unit being loaded (the real image, in
# real time), one of another product, one already current. It starts a tarvold-sim per port with a
# port folder of its own, maps their lines as COM5..COM7 in a wine prefix of its own (drawn by
# wine's X11 driver, not the null driver of the tests), runs
# `tarvold-station.exe -com 5 -com 6 -com 7 --log ...` under Xvfb with a window manager for the
# frame, waits until the image streams and captures the window. Not part of the tests.
#
#   bash tools/screenshot-station-windows.sh [BUILD_DIR]   (default: build-win)
#
# Needs wine, xvfb, xdotool, openbox and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build-win}" && pwd)
exe=$build/app/station/tarvold-station.exe
sim=$build/host/sim/tarvold-sim
out=$root/docs/screenshot-station-windows.png
# Seconds of streaming before the picture: enough for the bar and the time left to show.
stream_seconds=${TARVOLD_SCREENSHOT_STREAM_SECONDS:-25}

for f in "$exe" "$sim"; do
    if [ ! -f "$f" ]; then
        echo "screenshot-station-windows: $f is missing; build it first: bash tools/build-windows.sh" >&2
        exit 1
    fi
done

source "$root/tools/screenshot-session.sh"
source "$root/tools/wine-session.sh"
TARVOLD_WINE_GRAPHICS=x11 wine_start "$build/screenshot"
cleanup() {
    wine_stop
    rm -f "$WINEPREFIX"/dosdevices/com[567]
    screenshot_stop
}
trap cleanup EXIT

declare -A units=(
    [5]="device-version=1.6.1"
    [6]="model=OTHER_N2K device-version=1.5.0"
    [7]="device-version=1.6.2"
)
for com in 5 6 7; do
    "$sim" --ports "$work/ports" --com "$com" --units "${units[$com]}" --stay 600000 \
        >"$work/sim$com.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -e "$work/ports/COM$com"
    ln -sfn "$work/ports/COM$com" "$WINEPREFIX/dosdevices/com$com"
done

(cd "$work" && exec "$wine" "$exe" -com 5 -com 6 -com 7 --log record.csv \
    --station-name "Line 2 bench" </dev/null >"$work/station.log" 2>&1) &
pids+=($!)
find_station() { xdotool search --onlyvisible --name 'Tarvold station v' 2>/dev/null | head -1; }
station_up() { [ -n "$(find_station)" ]; }
wait_for 60 station_up || { cat "$work/station.log" >&2; exit 1; }
wid=$(find_station)

wait_for 90 grep -qi "entered its loader" "$work/sim5.log"
sleep "$stream_seconds"
capture "$wid" "$out"
