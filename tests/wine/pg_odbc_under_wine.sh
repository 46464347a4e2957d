#!/usr/bin/env bash
# The ODBC route to the shared PostgreSQL server (PgOdbcTest_win32.cpp) under wine, against a
# real server of the test's own (pg-server.sh): wine's odbc32 hands the program's calls to the
# build machine's unixODBC, and Debian's PostgreSQL ODBC driver (odbc-postgresql) answers, named
# in an odbcinst.ini of the test's own. The password comes from the password file alone.
#
#   pg_odbc_under_wine.sh WINE-RUN TEST.EXE
set -euo pipefail
wine_run=$1 program=$2

work=$(mktemp -d)
source "$(dirname "$0")/pg-server.sh"
cleanup() {
    pg_stop
    rm -rf "$work"
}
trap cleanup EXIT

driver=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n 1)
[ -n "$driver" ] || {
    echo "FAILED: no PostgreSQL ODBC driver here (bash tools/setup.sh odbc-postgresql unixodbc)" >&2
    exit 1
}
pg_start
mkdir -p "$work/odbc"
printf '[Tarvold Test PostgreSQL]\nDescription=PostgreSQL ODBC driver (Unicode)\nDriver=%s\n' \
    "$driver" >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"

# A port that nobody listens at: one that was free a moment ago and is not the server's.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

status=0
(cd "$work" && exec env ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini" \
    PGPASSFILE="$pg_passfile" TARVOLD_ODBC_DRIVER="Tarvold Test PostgreSQL" \
    TARVOLD_TEST_PG="postgresql://bench@127.0.0.1:$pg_port/factory?application_name=tarvold-test" \
    TARVOLD_TEST_PG_ADMIN="host=127.0.0.1 port=$pg_port dbname=factory user=tarvold_admin" \
    TARVOLD_TEST_PG_CLOSED="host=127.0.0.1 port=$closed dbname=factory user=bench" \
    "$wine_run" "$program" </dev/null >"$work/test.out" 2>&1) || status=$?
cat "$work/test.out"
if [ "$status" -ne 0 ]; then
    echo "--- the server's log:" >&2
    tail -n 30 "$pg_dir/server.log" >&2 || true
    echo "FAILED: the ODBC route's tests (exit $status)" >&2
    exit 1
fi
# The password file's secrets stay out of what the program wrote.
while IFS=: read -r _ _ _ _ secret; do
    if grep -qF "$secret" "$work/test.out"; then
        echo "FAILED: a password of the password file is in the program's output" >&2
        exit 1
    fi
done <"$pg_passfile"
echo "passed: the ODBC route against PostgreSQL on 127.0.0.1:$pg_port"
