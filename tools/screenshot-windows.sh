#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: the Windows dialog, tarvold.exe under wine on a virtual
# display, in the middle of an update against the simulated receiver. It starts tarvold-sim (real
# time) with a port folder of its own, maps its line as COM5 in a wine prefix of its own (drawn
# by wine's X11 driver, not the null driver of the tests), runs `tarvold.exe -com 5` under Xvfb
# with a window manager for the frame, picks the port and presses Load with the keyboard, waits
# until the image is streaming and captures the window. Not part of the tests.
#
#   bash tools/screenshot-windows.sh [BUILD_DIR]   (default: build-win, as tools/build-windows.sh
#                                                   leaves it)
#
# Needs wine, xvfb, xdotool, openbox and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build-win}" && pwd)
exe=$build/app/gui/tarvold.exe
sim=$build/host/sim/tarvold-sim
out=$root/docs/screenshot-windows.png
com=5
# Seconds of streaming before the picture: enough for the bar to show real progress.
stream_seconds=${TARVOLD_SCREENSHOT_STREAM_SECONDS:-40}

for f in "$exe" "$sim"; do
    if [ ! -x "$f" ] && [ ! -f "$f" ]; then
        echo "screenshot-windows: $f is missing; build it first: bash tools/build-windows.sh" >&2
        exit 1
    fi
done

source "$root/tools/screenshot-session.sh"
# Drawn on this display, in a prefix of its own (the tests' prefix uses the null driver).
source "$root/tools/wine-session.sh"
TARVOLD_WINE_GRAPHICS=x11 wine_start "$build/screenshot"
cleanup() {
    wine_stop
    rm -f "$WINEPREFIX/dosdevices/com$com"
    screenshot_stop
}
trap cleanup EXIT

"$sim" --ports "$work/ports" --com 7 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$work/ports/COM7"
ln -sfn "$work/ports/COM7" "$WINEPREFIX/dosdevices/com$com"

"$wine" "$exe" -com "$com" </dev/null >"$work/tarvold.log" 2>&1 &
pids+=($!)
wait_for 60 window_up
wid=$(find_window)
sleep 2
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5

# The keyboard starts on Exit (Load is disabled): Tab to the port list, open it with F4, pick the
# entry with Enter (which enables Load), and Enter again presses Load, the default button.
for key in Tab F4 Return Return; do
    xdotool key --window "$wid" "$key"
    sleep 0.5
done

# The image streams once the device's loader has been entered through the pass-through.
wait_for 90 grep -qi "entered its loader" "$work/sim.log"
sleep "$stream_seconds"

capture "$wid" "$out"
grep -i -m3 -e "pass-through" -e "loader" "$work/sim.log" || true
