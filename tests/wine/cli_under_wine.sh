#!/usr/bin/env bash
# tarvold-cli.exe under wine against tarvold-sim on a pseudo-terminal of the build machine, mapped
# as a COM port through the wine prefix's dosdevices folder.
#
#   cli_under_wine.sh CASE WAY TARVOLD-SIM TARVOLD-CLI.EXE WINE-RUN DOSDEVICES IMAGE.hex CHECKER.py
#                     LINE-PRELOAD.so
#
# WAY is how the port waits for bytes:
#   events   the line has modem lines, as every USB-serial adapter has (the line preload in wine's
#            process): WaitCommEvent, the path that technicians' PCs take
#   reads    a bare pseudo-terminal, without modem lines: overlapped reads (for the pulls below,
#            the preload without its modem lines, so that the adapter can be pulled)
# CASE:
#   other_rate     the receiver's port at 4800 baud: found there, moved to 19200, the same version
#                  found and --no given: exit 7, the port put back at 4800
#   same_version   the same version, no --yes/--no and no terminal: the question is answered No
#                  by itself: exit 7
#   refusal        the PC on the receiver's port C: refused (exit 5), the port put back at 57600
#   pulled_cable   the line dropped after 2000 bytes of the image: exit 8, "incomplete"
#   rounded_rate   an adapter that runs at 9600 when set to 4800, the receiver at 9600: found
#                  during the probe at 4800, and put back at 9600, the rate it answered at
#   full_update    one whole update in real time, the simulator reading at the line's own speed
#                  (about six and a half minutes for the shipped image): exit 0 and the
#                  simulator's verdict checked
#   pulled_at_PHASE, dead_at_PHASE
#                  the adapter pulled (every call on it fails), or its driver answering on a dead
#                  handle (reads and writes fail), during PHASE: detection, identification,
#                  loader_entry, image or restore. The load must end as a lost connection
#                  (status 53, exit 8) within 2 s of the pull, saying "unchanged" before the
#                  device was told to enter its loader and "incomplete" from then on (the
#                  pass-through to it is that moment); a pull once the whole image is out
#                  (restore) ends complete (exit 0) with the warning that the receiver's port
#                  could not be put back.
# The COM number is the first free one from 40 on (other tests map their own lines).
set -euo pipefail
case_name=$1 way=$2 sim=$3 cli=$4 wine_run=$5 dosdevices=$6 image=$7 checker=$8 preload=$9

source "$(dirname "$0")/../../tools/sim-session.sh"
work=$sim_work

source "$(dirname "$0")/claim-com.sh"
claim_com "$dosdevices" 40 59
release() {
    release_com
    sim_cleanup
}
trap release EXIT

fail() {
    echo "FAILED: $*" >&2
    cat "$work/cli.err" >&2 || true
    tail -n 20 "$work/sim.log" >&2
    exit 1
}

# The adapter behind the line: the preload's control folder (LinePreload.c).
line=$work/line
mkdir -p "$line"
case $way in
events) ;;
reads) touch "$line/no-modem" ;;
*)
    echo "unknown way $way" >&2
    exit 2
    ;;
esac

sim_options=(--once)
cli_options=(--json)
expect_exit=0
pull= phase=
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
refusal)
    sim_options+=(--pc-port C)
    expect_exit=5
    ;;
pulled_cable)
    sim_options+=(--drop-after 2000)
    expect_exit=8
    ;;
rounded_rate)
    sim_options+=(--rate 9600 --device-version 1.6.2)
    cli_options+=(--no)
    expect_exit=7
    echo "4800 9600" >"$line/round"
    ;;
full_update)
    sim_options+=(--line-speed)
    ;;
pulled_at_* | dead_at_*)
    pull=${case_name%%_at_*}
    phase=${case_name#*_at_}
    expect_exit=8
    case $phase in
    # The receiver answers only at the last rate of the probe cycle.
    detection) sim_options+=(--rate 115200) ;;
    # The device answers the version query only at the fourth one.
    identification) sim_options+=(--version-after 4) ;;
    loader_entry | image) ;;
    # After the whole image the device has it: the run succeeds and warns that the receiver's
    # port could not be put back.
    restore) expect_exit=0 ;;
    *)
        echo "unknown phase $phase" >&2
        exit 2
        ;;
    esac
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

# The line preload gives the line its modem lines (events) and lets the adapter be pulled; a
# plain case on the reads path runs on the bare pseudo-terminal, as wine without it has.
run_env=()
if [ "$way" = events ] || [ -n "$pull" ] || [ -e "$line/round" ]; then
    run_env=(LD_PRELOAD="$preload" TARVOLD_LINE_CONTROL="$line")
fi

# The simulator's own link COM7 in its folder; wine's com<n> points at it.
sim_start "$sim" 7 "${sim_options[@]}"
ln -sfn "$work/ports/COM7" "$dosdevices/com$com"

# Files, not pipes, for wine's output: a wine server that this starts must not hold ctest's pipe.
env "${run_env[@]}" "$wine_run" "$cli" -com "$com" "${cli_options[@]}" </dev/null \
    >"$work/cli.jsonl" 2>"$work/cli.err" &
cli_pid=$!
cli_started=$SECONDS

# Waits until the simulator's log has a line matching $1 (seconds since the run began, or empty).
wait_for_log() {
    local _
    for _ in $(seq 1200); do
        grep -q -- "$1" "$work/sim.log" && return 0
        kill -0 "$cli_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

if [ -n "$pull" ]; then
    case $phase in
    detection) trigger='PC opened the port' delay=1.5 ;;
    identification) trigger='PORTC,\$JVERSION' delay=0 ;;
    loader_entry) trigger='pass-through to PORTC on' delay=0 ;;
    # The second pass-through carries the image.
    image) trigger='PORTC now at 19200' delay=2 ;;
    restore) trigger='loader verdict ok' delay=0 ;;
    esac
    wait_for_log "$trigger" || fail "the run never reached the $phase ($trigger)"
    sleep "$delay"
    touch "$line/$pull"
    pulled_at=$(date +%s.%N)
fi

# A run that never ends fails here, with what it wrote, before ctest's time-out kills the script
# silently (and leaves its COM number claimed). A whole update in real time has its own limit.
limit=90
[ "$case_name" = full_update ] && limit=1100
while [ $((SECONDS - cli_started)) -lt "$limit" ] && kill -0 "$cli_pid" 2>/dev/null; do
    sleep 0.1
done
if kill -0 "$cli_pid" 2>/dev/null; then
    kill "$cli_pid" 2>/dev/null || true
    fail "tarvold-cli.exe had not ended $limit s after its start; its last lines: $(tail -n 3 "$work/cli.jsonl" 2>/dev/null)"
fi
cli_status=0
wait "$cli_pid" || cli_status=$?
ended_at=$(date +%s.%N)
# A crash ends the program with the low byte of its exception code, which may be an exit code of
# the tool's own (an access violation's is 5, a refusal's).
grep -q '^wine: Unhandled' "$work/cli.err" && fail "tarvold-cli.exe crashed (exit $cli_status)"
sim_status=0
if [ -n "$pull" ]; then
    # The simulator's side of the line is still there: it is done with the run, not waited for.
    kill "$sim_pid" 2>/dev/null || true
    sim_wait || true
else
    sim_wait || sim_status=$?
fi

echo "tarvold-cli.exe on COM$com ($way): exit $cli_status (expected $expect_exit); tarvold-sim: exit $sim_status"
tail -n 3 "$work/cli.jsonl"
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
refusal)
    grep -q 'PORTC now at 57600 baud (was 19200)' "$work/sim.log" || fail "not put back at 57600"
    ;;
pulled_cable)
    echo "$result" | grep -q '"exit":8' || fail "no result line with exit 8"
    echo "$result" | grep -q 'incomplete' || fail "the result does not say the firmware is incomplete"
    ;;
rounded_rate)
    grep -q 'PORTA now at 19200 baud (was 9600)' "$work/sim.log" || fail "not found at 9600"
    grep -q 'PORTA now at 9600 baud (was 19200)' "$work/sim.log" ||
        fail "not put back at 9600, the rate the receiver answered at"
    ;;
full_update)
    [ "$sim_status" -eq 0 ] || fail "simulator exit $sim_status"
    python3 "$checker" "$work/report.json" "$image" --cli "$work/cli.jsonl" || fail "verdict"
    ;;
pulled_at_* | dead_at_*)
    case $phase in
    restore)
        echo "$result" | grep -q '"result":8' || fail "the result is not status 8 (complete)"
        echo "$result" | grep -q 'could not be put back' ||
            fail "the result does not warn that the receiver's port was not put back"
        ;;
    *)
        echo "$result" | grep -q '"result":53' ||
            fail "the result is not status 53 (connection lost)"
        words=incomplete
        case $phase in
        detection | identification) words=unchanged ;;
        esac
        echo "$result" | grep -q "$words" || fail "the result does not say the device is $words"
        ;;
    esac
    took=$(awk -v a="$pulled_at" -v b="$ended_at" 'BEGIN { printf "%.2f", b - a }')
    echo "ended $took s after the pull"
    awk -v t="$took" 'BEGIN { exit !(t <= 2.0) }' || fail "gave up $took s after the pull"
    ;;
esac
echo "passed: $case_name ($way)"
