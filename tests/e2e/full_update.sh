#!/usr/bin/env bash
# A whole update of the embedded image in real time: tarvold-cli against tarvold-sim on a
# pseudo-terminal, the simulator reading at the line's own speed. Checks from the simulator's
# report that the device got every byte in order as valid Intel HEX, and from the tool's JSON
# that it ended with "Status: Firmware Update Complete" and "Load Completed.".
#
#   full_update.sh TARVOLD-SIM TARVOLD-CLI IMAGE.hex CHECKER.py
set -euo pipefail
sim=$1 cli=$2 image=$3 checker=$4

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --ports "$work/ports" --com 7 --once --line-speed --report "$work/report.json" \
    >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$work/ports/COM7" ] && break
    sleep 0.1
done
[ -e "$work/ports/COM7" ] || { cat "$work/sim.log"; echo "the simulator did not start"; exit 1; }

cli_status=0
TARVOLD_PORTS="$work/ports" "$cli" -com 7 --json >"$work/cli.jsonl" </dev/null || cli_status=$?
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=

echo "tarvold-cli exit $cli_status, tarvold-sim exit $sim_status"
tail -n 3 "$work/cli.jsonl"
python3 "$checker" "$work/report.json" "$image" --cli "$work/cli.jsonl"
[ "$cli_status" -eq 0 ] && [ "$sim_status" -eq 0 ]
