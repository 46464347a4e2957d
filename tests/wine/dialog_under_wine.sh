#!/usr/bin/env bash
# The Win32 dialog under wine, driven through its real controls, against tarvold-sim on a
# pseudo-terminal of the build machine mapped as a COM port through the wine prefix's dosdevices
# folder: one whole update of the test edition's image (seconds), the simulator's device already
# on the version the program carries, so the same-version question comes up and is answered Yes.
# The line has modem lines (the line preload in wine's process), so the port waits for bytes as it
# does on a USB-serial adapter (WaitCommEvent).
#
#   dialog_under_wine.sh TARVOLD-SIM TEST.EXE WINE-RUN DOSDEVICES IMAGE.hex CHECKER.py
#                        LINE-PRELOAD.so
#
# TEST.EXE finds the port in the environment variable TARVOLD_TEST_COM. The COM number is the first
# free one from 60 on (other tests map their own lines).
set -euo pipefail
sim=$1 test_exe=$2 wine_run=$3 dosdevices=$4 image=$5 checker=$6 preload=$7

source "$(dirname "$0")/../../tools/sim-session.sh"
work=$sim_work

source "$(dirname "$0")/claim-com.sh"
claim_com "$dosdevices" 60 79
release() {
    release_com
    sim_cleanup
}
trap release EXIT

# The simulator stays after the update, so that the dialog's question to the device afterwards
# is answered; it is stopped once the dialog has ended, and its report then holds the verdict.
sim_start "$sim" 7 --device-version 1.6.2
ln -sfn "$work/ports/COM7" "$dosdevices/com$com"

mkdir -p "$work/line" # the line preload's control folder: an adapter left as it is
test_status=0
# Files, not pipes, for wine's output: a wine server that this starts must not hold ctest's pipe.
TARVOLD_TEST_COM=$com LD_PRELOAD=$preload TARVOLD_LINE_CONTROL=$work/line \
    "$wine_run" "$test_exe" </dev/null >"$work/test.log" 2>&1 || test_status=$?
sim_status=0
kill -TERM "$sim_pid" 2>/dev/null || true
sim_wait || sim_status=$?
cat "$work/test.log"
echo "dialog on COM$com: test exit $test_status; tarvold-sim: exit $sim_status"
if [ "$test_status" -ne 0 ] || [ "$sim_status" -ne 0 ]; then
    tail -n 20 "$work/sim.log" >&2
    exit 1
fi
python3 "$checker" "$work/report.json" "$image"
