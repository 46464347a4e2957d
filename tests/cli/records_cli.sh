#!/usr/bin/env bash
# tarvold-cli --records and --import as a script runs them: the program itself, its exit codes,
# and one JSON object on standard output with --json, errors included.
#   records_cli.sh <tarvold-cli>
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "records_cli.sh: $*" >&2
    exit 1
}

# The exit code of the command given, without set -e stopping the script.
code() {
    local rc=0
    "$@" >"$work/out" 2>"$work/err" || rc=$?
    echo "$rc"
}

# One JSON object on the output, and its field: json FIELD
json() {
    python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); print(o[sys.argv[2]])' \
        "$work/out" "$1"
}

cat >"$work/bench.jsonl" <<'LINES'
{"start":"2026-11-02T08:00:00.000Z","end":"2026-11-02T08:06:40.500Z","port":"COM3","device":"/dev/ttyS2","unit":1,"receiver_info":"1234567,SIM","receiver_port":"B","receiver_rate":19200,"model":"TOLVAN_N2K","version_before":"1.5.0","version_after":null,"result":8,"result_text":"connection lost, firmware incomplete","passed":false,"bytes_sent":1024,"duration_s":400.500,"image_sha256":"ab","tool_version":"1.20"}
{"schema":2,"record_id":"0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b","seq":1,"station":"hall-1","start":"2026-11-02T09:00:00.000Z","end":"2026-11-02T09:06:40.000Z","port":"COM4","device":"/dev/ttyS3","unit":1,"receiver_info":null,"receiver_port":"A","receiver_rate":57600,"model":"TOLVAN_N2K","version_before":"1.6.0","version_after":"1.6.2","result":0,"result_text":"update complete, confirmed","passed":true,"bytes_sent":395839,"duration_s":400.000,"image_sha256":"ab","tool_version":"1.32","usb_path":null,"adapter_serial":null}
LINES

[ "$(code "$cli" --records "$work/bench.jsonl")" = 0 ] || fail "--records: $(cat "$work/err")"
grep -q "^Passed: 1 of 2 (50.0 %)$" "$work/out" || fail "--records printed: $(cat "$work/out")"

[ "$(code "$cli" --records "$work/bench.jsonl" --json --port COM4)" = 0 ] || fail "--json"
[ "$(json entries)" = 1 ] || fail "--json --port COM4: $(cat "$work/out")"

[ "$(code "$cli" --import "$work/bench.jsonl" --log "$work/factory.db" --json)" = 0 ] ||
    fail "--import: $(cat "$work/err")"
[ "$(json added)" = 2 ] || fail "the first import: $(cat "$work/out")"
[ "$(code "$cli" --import "$work/bench.jsonl" --log "$work/factory.db" --json)" = 0 ] ||
    fail "--import again: $(cat "$work/err")"
[ "$(json added)" = 0 ] || fail "the second import added entries: $(cat "$work/out")"
[ "$(code "$cli" --records "$work/factory.db" --json)" = 0 ] || fail "--records of the database"
[ "$(json entries)" = 2 ] || fail "the database holds: $(cat "$work/out")"

echo "not an entry" >>"$work/bench.jsonl"
[ "$(code "$cli" --records "$work/bench.jsonl")" = 11 ] || fail "a skipped line is not exit 11"
grep -q "bench.jsonl:3: " "$work/err" || fail "the skipped line is not named: $(cat "$work/err")"

[ "$(code "$cli" --records "$work/none.jsonl" --json)" = 1 ] || fail "a missing record is not 1"
[ "$(json exit)" = 1 ] || fail "a missing record's JSON: $(cat "$work/out")"
[ "$(code "$cli" --records "$work/bench.jsonl" --since yesterday --json)" = 2 ] ||
    fail "a usage error is not 2"
[ "$(json exit)" = 2 ] || fail "a usage error's JSON is not one object: $(cat "$work/out")"
echo "records_cli.sh: passed"
