#!/usr/bin/env bash
# Takes docs/screenshot.png: the dialog in the middle of an update against the simulated
# receiver, on a virtual display. It starts tarvold-sim (real time) with a port folder of its own,
# runs `tarvold -com 5` under Xvfb with a window manager for the frame, picks the port and presses
# Load with the mouse, waits until the image is streaming and captures the window.
#
#   bash tools/screenshot.sh [BUILD_DIR]      (default: build; tarvold and tarvold-sim built there)
#
# Needs xvfb, xdotool, openbox and ImageMagick (tools/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
tool=$root/$build/app/gui/tarvold
sim=$root/$build/sim/tarvold-sim
out=$root/docs/screenshot.png
com=5
# Seconds of streaming before the picture: enough for the bar to show real progress.
stream_seconds=${TARVOLD_SCREENSHOT_STREAM_SECONDS:-30}

for f in "$tool" "$sim"; do
    if [ ! -x "$f" ]; then
        echo "screenshot: $f is missing; build it first:" >&2
        echo "  cmake --build $build --target tarvold tarvold-sim" >&2
        exit 1
    fi
done

source "$root/tools/screenshot-session.sh"
trap screenshot_stop EXIT

"$sim" --ports "$work/ports" --com "$com" >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$work/ports/COM$com"

TARVOLD_PORTS=$work/ports "$tool" -com "$com" >"$work/tarvold.log" 2>&1 &
pids+=($!)
wait_for 20 window_up
wid=$(find_window)
sleep 1

# Controls are placed in dialog units (template 102: 374 x 290); the client size gives the units.
eval "$(xdotool getwindowgeometry --shell "$wid")"
click_dlu() { # x y in dialog units, relative to the client area
    local x y
    x=$(awk -v d="$1" -v w="$WIDTH" 'BEGIN { printf "%d", d * w / 374 }')
    y=$(awk -v d="$2" -v h="$HEIGHT" 'BEGIN { printf "%d", d * h / 290 }')
    xdotool mousemove --window "$wid" "$x" "$y" click 1
}

# Choose the simulator's port from the list (the choice enables Load), then press Load.
click_dlu 100 106
sleep 0.5
xdotool key Return
sleep 0.5
click_dlu 65 135

# The image streams once the device's loader has been entered through the pass-through.
wait_for 60 grep -qi "pass-through" "$work/sim.log"
sleep "$stream_seconds"

capture "$wid" "$out"
grep -i -m3 -e "pass-through" -e "loader" "$work/sim.log" || true
