#!/usr/bin/env bash
# tarvold-cli.exe --station under wine over two COM ports, each a tarvold-sim with a fixture of
# its own on a pseudo-terminal of the build machine, both on the path of a USB-serial adapter (the
# line preload gives the lines modem lines: WaitCommEvent). Two units a port, in the small test
# edition: a unit loaded and a unit of another product on the first port, two units loaded on the
# second. Once every unit has come and gone, Ctrl-C (wine hands SIGINT to the console's control
# handler) ends the station, and the record's entries are checked port by port, in their order.
# The record is a CSV file, or with RECORD=record.db the SQLite database that SQLite, compiled into
# the program from its source, keeps; it is then read back with the build machine's SQLite. With
# RECORD=postgresql the record is a PostgreSQL server that the test starts (pg-server.sh), reached
# through ODBC (wine's odbc32, the build machine's unixODBC and PostgreSQL ODBC driver), the
# entries spooled in the bench's default database first: the server's rows are checked, and the
# spool must have every entry marked sent.
#
#   station_under_wine.sh TARVOLD-SIM TARVOLD-CLI.EXE WINE-RUN DOSDEVICES LINE-PRELOAD.so [RECORD]
#
# The COM numbers are the first two free ones from 60 on (other tests map their own lines).
set -euo pipefail
sim=$1 cli=$2 wine_run=$3 dosdevices=$4 preload=$5 record=${6:-record.csv}

work=$(mktemp -d)
source "$(dirname "$0")/claim-com.sh"
coms=()
sim_pids=()
cli_pid=
cleanup() {
    [ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null || true
    for pid in "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for n in "${coms[@]}"; do
        rm -f "$dosdevices/com$n" "$dosdevices/com$n.claim"
    done
    rm -rf "$work"
    [ -n "${pg_dir:-}" ] && pg_stop
    return 0
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    echo "--- tarvold-cli.exe's output:" >&2
    cat "$work/cli.out" "$work/cli.err" >&2 || true
    for n in "${coms[@]}"; do
        echo "--- COM$n's simulator:" >&2
        tail -n 15 "$work/sim$n.log" >&2 || true
    done
    exit 1
}

units=("device-version=1.6.0; model=OTHER_N2K" "device-version=1.6.1; device-version=1.5.0")
for fixture in "${units[@]}"; do
    claim_com "$dosdevices" 60 79
    coms+=("$com")
    # The fixture stands empty for longer than the 3 s in which a station sees a unit go.
    "$sim" --ports "$work/ports" --com "$com" --report "$work/report$com.json" \
        --gap 4000 --stay 3000 --units "$fixture" >"$work/sim$com.log" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do
        [ -e "$work/ports/COM$com" ] && break
        sleep 0.1
    done
    [ -e "$work/ports/COM$com" ] || fail "the simulated receiver on COM$com did not start"
    ln -sfn "$work/ports/COM$com" "$dosdevices/com$com"
done

log=$record
if [ "$record" = postgresql ]; then
    source "$(dirname "$0")/pg-server.sh"
    pg_start
    driver=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n 1)
    [ -n "$driver" ] || fail "no PostgreSQL ODBC driver here (bash tools/setup.sh odbc-postgresql)"
    mkdir -p "$work/odbc"
    printf '[Tarvold Test PostgreSQL]\nDriver=%s\n' "$driver" >"$work/odbc/odbcinst.ini"
    : >"$work/odbc/odbc.ini"
    log="postgresql://bench@127.0.0.1:$pg_port/factory?sslmode=disable"
    # The spool is the bench's default database in the prefix's profile; entries that an
    # earlier run left there would reach this server too (the test holds its lock).
    spool_dir=$(dirname "$dosdevices")/drive_c/users/$(id -un)/AppData/Local/Tarvold
    rm -f "$spool_dir"/records.db*
fi

# The line preload's control folder, empty: both lines are adapters with modem lines.
mkdir -p "$work/line"
# The record by a relative name: the program's folder is the work folder, whatever wine calls it.
# Files, not pipes, for wine's output: a wine server that this starts must not hold ctest's pipe.
(cd "$work" && exec env LD_PRELOAD="$preload" TARVOLD_LINE_CONTROL="$work/line" \
    ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini" PGPASSFILE="${pg_passfile:-}" \
    TARVOLD_ODBC_DRIVER="Tarvold Test PostgreSQL" \
    "$wine_run" "$cli" --station -com "${coms[0]}" -com "${coms[1]}" --log "$log" \
    </dev/null >"$work/cli.out" 2>"$work/cli.err") &
cli_pid=$!

started=$(date +%s)
for n in "${coms[@]}"; do
    for _ in $(seq 1200); do
        grep -q "every unit has come and gone" "$work/sim$n.log" && break
        kill -0 "$cli_pid" 2>/dev/null || fail "the station ended by itself"
        sleep 0.1
    done
    grep -q "every unit has come and gone" "$work/sim$n.log" ||
        fail "COM$n's units did not all come and go within 120 s"
done
echo "every unit came and went after $(($(date +%s) - started)) s"
# Ctrl-C to the program itself: the test runner's wine wrapper runs it as its child (and gives
# its output back when it ends).
program=$(pgrep -P "$cli_pid" || true)
kill -INT ${program:-$cli_pid}
status=0
for _ in $(seq 300); do
    kill -0 "$cli_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$cli_pid" 2>/dev/null && fail "the station did not end within 30 s of Ctrl-C"
wait "$cli_pid" || status=$?
cli_pid=
# A crash ends the program with the low byte of its exception code, which may be an exit code of
# the tool's own.
grep -q '^wine: Unhandled' "$work/cli.err" && fail "tarvold-cli.exe crashed (exit $status)"
for pid in "${sim_pids[@]}"; do
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" || true
done
sim_pids=()
cat "$work/cli.out"
# A unit of another product does not pass: the station says "see the record".
[ "$status" -eq 10 ] || fail "exit code $status, not 10"

if [ "$record" = postgresql ]; then
    # Every entry on the server once, and none left waiting in the spool.
    pg_admin 'COPY (SELECT * FROM units ORDER BY seq) TO STDOUT WITH CSV HEADER' >"$work/server.csv" ||
        fail "the server's units cannot be read"
    record=server.csv
    unsent=$(sqlite3 "$spool_dir/records.db" 'SELECT count(*) FROM units WHERE sent_at IS NULL')
    kept=$(sqlite3 "$spool_dir/records.db" 'SELECT count(*) FROM units')
    [ "$kept" = 4 ] && [ "$unsent" = 0 ] ||
        fail "the spool keeps $kept entries, $unsent of them not sent"
elif [ "$record" != record.csv ]; then
    # The database as another program finds it: whole, in WAL mode, of the schema written.
    [ "$(sqlite3 "$work/$record" 'PRAGMA integrity_check')" = ok ] ||
        fail "the database $record is damaged"
    [ "$(sqlite3 "$work/$record" 'PRAGMA journal_mode')" = wal ] ||
        fail "the database $record is not in WAL mode"
fi

python3 - "$work/$record" "${coms[@]}" <<'EOF' || fail "the record"
import csv
import re
import sqlite3
import sys

path, first, second = sys.argv[1:4]
if path.endswith(".csv"):  # the file record, or the server's rows
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
else:
    db = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
    db.row_factory = sqlite3.Row
    rows = [{k: ("" if r[k] is None else str(r[k])) for k in r.keys()}
            for r in db.execute("SELECT * FROM units ORDER BY seq")]
    # Each entry identified once, numbered in the order it was kept.
    if sorted(r["seq"] for r in rows) != ["1", "2", "3", "4"] or len(
            {r["record_id"] for r in rows}) != 4:
        print("seq or record_id wrong: %r" % [(r["seq"], r["record_id"]) for r in rows])
        sys.exit(1)
    for r in rows:
        if not re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                            r["record_id"]) or r["schema"] != "3":
            print("record_id or schema wrong: %r" % r)
            sys.exit(1)
by_port = {}
for row in rows:
    by_port.setdefault(row["port"], []).append(row)
expected = {
    "COM" + first: [("0", "1.6.0", "1.6.2"), ("6", "1.6.1", "")],
    "COM" + second: [("0", "1.6.1", "1.6.2"), ("0", "1.5.0", "1.6.2")],
}
ok = sorted(by_port) == sorted(expected)
for port, entries in expected.items():
    got = [(r["result"], r["version_before"], r["version_after"]) for r in by_port.get(port, [])]
    units = [r["unit"] for r in by_port.get(port, [])]
    if got != entries or units != ["1", "2"]:
        ok = False
    print("%s: %s" % (port, got))
for row in rows:
    if not row["device"].endswith(row["port"]) or row["receiver_port"] != "A":
        ok = False
        print("device or receiver port wrong: %r" % row)
    # The device's whole version reply stays with its entry, in every form of the record.
    if row["version_before"] not in row.get("device_reply", ""):
        ok = False
        print("the device's reply is not kept: %r" % row)
sys.exit(0 if ok else 1)
EOF
echo "passed: a station over COM${coms[0]} and COM${coms[1]}"
