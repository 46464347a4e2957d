#!/usr/bin/env bash
# A whole update of the embedded image in real time: tarvold-cli against tarvold-sim on a
# pseudo-terminal, the simulator reading at the line's own speed. Checks from the simulator's
# report that the device got every byte in order as valid Intel HEX, and from the tool's JSON
# that it ended with "Status: Firmware Update Complete" and "Load Completed.".
#
#   full_update.sh TARVOLD-SIM TARVOLD-CLI IMAGE.hex CHECKER.py
set -euo pipefail
sim=$1 cli=$2 image=$3 checker=$4

source "$(dirname "$0")/../../tools/sim-session.sh"
work=$sim_work
sim_start "$sim" 7 --once --line-speed

cli_status=0
TARVOLD_PORTS="$work/ports" "$cli" -com 7 --json >"$work/cli.jsonl" </dev/null || cli_status=$?
sim_status=0
sim_wait || sim_status=$?

echo "tarvold-cli exit $cli_status, tarvold-sim exit $sim_status"
tail -n 3 "$work/cli.jsonl"
python3 "$checker" "$work/report.json" "$image" --cli "$work/cli.jsonl"
[ "$cli_status" -eq 0 ] && [ "$sim_status" -eq 0 ]
