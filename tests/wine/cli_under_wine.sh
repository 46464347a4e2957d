#!/usr/bin/env bash
# tarvold-cli.exe under wine against tarvold-sim on a pseudo-terminal of the build machine, mapped
# as a COM port through the wine prefix's dosdevices folder.
#
#   cli_under_wine.sh CASE TARVOLD-SIM TARVOLD-CLI.EXE WINE-RUN DOSDEVICES IMAGE.hex CHECKER.py
#
# CASE:
#   other_rate     the receiver's port at 4800 baud: found there, moved to 19200, the same version
#                  found and --no given: exit 7, the port put back at 4800
#   same_version   the same version, no --yes/--no and no terminal: the question is answered No
#                  by itself: exit 7
#   pulled_cable   the line dropped after 2000 bytes of the image: exit 8, "incomplete"
#   full_update    one whole update in real time (about six and a half minutes), the simulator
#                  reading at the line's own speed: exit 0 and the simulator's verdict checked
# The COM number is the first free one from 40 on (other tests map their own lines).
set -euo pipefail
case_name=$1 sim=$2 cli=$3 wine_run=$4 dosdevices=$5 image=$6 checker=$7

source "$(dirname "$0")/../../tools/sim-session.sh"
work=$sim_work

source "$(dirname "$0")/claim-com.sh"
claim_com "$dosdevices" 40 59
release() {
    release_com
    sim_cleanup
}
trap release EXIT

sim_options=(--once)
cli_options=(--json)
expect_exit=0
case $case_name in
other_rate)
    sim_options+=(--rate 4800 --device-version 1.6.2)
    cli_options+=(--no)
    expect_exit=7
    ;;
same_version)
    sim_options+=(--device-version 1.6.2)
    expect_exit=7
    ;;
pulled_cable)
    sim_options+=(--drop-after 2000)
    expect_exit=8
    ;;
full_update)
    sim_options+=(--line-speed)
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

# The simulator's own link COM7 in its folder; wine's com<n> points at it.
sim_start "$sim" 7 "${sim_options[@]}"
ln -sfn "$work/ports/COM7" "$dosdevices/com$com"

cli_status=0
# Files, not pipes, for wine's output: a wine server that this starts must not hold ctest's pipe.
"$wine_run" "$cli" -com "$com" "${cli_options[@]}" </dev/null >"$work/cli.jsonl" 2>"$work/cli.err" ||
    cli_status=$?
sim_status=0
sim_wait || sim_status=$?

echo "tarvold-cli.exe on COM$com: exit $cli_status (expected $expect_exit); tarvold-sim: exit $sim_status"
tail -n 3 "$work/cli.jsonl"
fail() {
    echo "FAILED: $*" >&2
    cat "$work/cli.err" >&2
    tail -n 20 "$work/sim.log" >&2
    exit 1
}
[ "$cli_status" -eq "$expect_exit" ] || fail "exit code $cli_status"
result=$(tail -n 1 "$work/cli.jsonl")
case $case_name in
other_rate)
    grep -q 'PORTA now at 19200 baud (was 4800)' "$work/sim.log" || fail "not found at 4800"
    grep -q 'PORTA now at 4800 baud (was 19200)' "$work/sim.log" || fail "not put back at 4800"
    grep -q '"firmware":"1.6.2"' "$work/cli.jsonl" || fail "no version shown"
    ;;
same_version)
    grep -q '"answer":"no"' "$work/cli.jsonl" || grep -qi 'answered no' "$work/cli.jsonl" ||
        fail "the question was not answered No"
    ;;
pulled_cable)
    echo "$result" | grep -q '"exit":8' || fail "no result line with exit 8"
    echo "$result" | grep -q 'incomplete' || fail "the result does not say the firmware is incomplete"
    ;;
full_update)
    [ "$sim_status" -eq 0 ] || fail "simulator exit $sim_status"
    python3 "$checker" "$work/report.json" "$image" --cli "$work/cli.jsonl" || fail "verdict"
    ;;
esac
echo "passed: $case_name"
