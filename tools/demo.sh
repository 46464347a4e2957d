#!/usr/bin/env bash
# Sets up a Debian machine, builds Tarvold and runs a whole firmware update against the simulated
# receiver: in the dialog when a display is available, otherwise with tarvold-cli on the terminal.
# Takes about six and a half minutes; then prints the simulated device's verdict.
#
#   bash tools/demo.sh [tarvold-sim options...]     e.g. --device-version 1.6.2, --pc-port C, --silent
#   TARVOLD_DEMO_UI=cli bash tools/demo.sh          the terminal even when a display is there
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

gui=OFF
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${TARVOLD_DEMO_UI:-}" != cli ]; then
    gui=ON
fi
cmake -S . -B build -G Ninja -DTARVOLD_GUI=$gui >/dev/null
targets=(tarvold-cli tarvold-sim)
[ $gui = ON ] && targets+=(tarvold)
echo "Building ${targets[*]} ..."
cmake --build build -j "$(nproc)" --target "${targets[@]}" >/dev/null

# The simulated receiver (57600 baud, PC on port A, device with firmware 1.6.1 on port C), reading
# the line no faster than a real one would deliver it. Its log goes to a file.
source tools/sim-session.sh
work=$sim_work
sim_start build/sim/tarvold-sim 7 --once --line-speed "$@"
echo "Simulated receiver on COM7 ($(readlink "$work/ports/COM7"))."

export TARVOLD_PORTS="$work/ports"
status=0
if [ $gui = ON ]; then
    echo "Starting the dialog with -com 7: pick the COM7 entry, press Load, and close the window when done."
    build/app/gui/tarvold -com 7 || status=$?
else
    build/app/cli/tarvold-cli -com 7 || status=$?
fi

# The simulator ends by itself after an update; if none ran, stop it so it writes its report.
for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
kill -INT "$sim_pid" 2>/dev/null || true
sim_wait || true
echo
python3 tools/check_update.py "$work/report.json" res/firmware.hex || true
exit $status
