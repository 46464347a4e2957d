# Sourced by the wine tests that need a PostgreSQL server of their own (Debian's postgresql).
#
#   pg_start    initdb into a scratch folder and start the server on 127.0.0.1 at a free port
#               (and on a Unix socket in that folder). As root (as CI runs), the server runs as
#               the postgres user (nobody when there is none), who owns the folder. Two roles log
#               in with a password (SCRAM): the superuser tarvold_admin and bench, which owns the
#               database factory. Their passwords, made here and never shown, are only in the
#               password file $pg_passfile. Sets pg_dir, pg_port, pg_passfile.
#   pg_admin SQL
#               runs SQL as tarvold_admin (psql, the password from the password file).
#   pg_stop     stops the server and removes its folder (also on the caller's EXIT: pg_cleanup).
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pg_dir=
pg_port=
pg_passfile=
pg_as=()

pg_run() {
    "${pg_as[@]}" "$@"
}

pg_start() {
    [ -x "$pg_bin/initdb" ] || {
        echo "no PostgreSQL server here (bash tools/setup.sh postgresql)" >&2
        return 1
    }
    pg_dir=$(mktemp -d)
    pg_as=()
    local user
    if [ "$(id -u)" -eq 0 ]; then
        user=postgres
        id "$user" >/dev/null 2>&1 || user=nobody
        chown "$user" "$pg_dir"
        pg_as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups --)
    fi
    chmod 700 "$pg_dir"
    # The passwords: made here, kept only in files that their owners alone read.
    local admin_password bench_password
    admin_password=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
    bench_password=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
    (umask 077 && printf '%s\n' "$admin_password" >"$pg_dir/admin.pw")
    [ "$(id -u)" -eq 0 ] && chown "$user" "$pg_dir/admin.pw"
    if ! pg_run "$pg_bin/initdb" -D "$pg_dir/data" -U tarvold_admin --pwfile="$pg_dir/admin.pw" \
        -A scram-sha-256 --no-sync >"$pg_dir/initdb.log" 2>&1; then
        cat "$pg_dir/initdb.log" >&2
        echo "initdb failed (see above)" >&2
        return 1
    fi
    rm -f "$pg_dir/admin.pw"
    # A free port, taken again when another test got it first.
    local tries
    for tries in 1 2 3 4 5; do
        pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        if pg_run "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -c port=$pg_port -c unix_socket_directories=$pg_dir -c fsync=off" \
            start >/dev/null 2>&1; then
            break
        fi
        pg_port=
    done
    if [ -z "$pg_port" ]; then
        cat "$pg_dir/server.log" >&2 || true
        echo "the PostgreSQL server did not start (see above)" >&2
        return 1
    fi
    pg_passfile=$(mktemp)
    printf '127.0.0.1:%s:*:tarvold_admin:%s\n127.0.0.1:%s:*:bench:%s\n' \
        "$pg_port" "$admin_password" "$pg_port" "$bench_password" >"$pg_passfile"
    chmod 600 "$pg_passfile"
    # The bench's password set through psql's standard input, never on a command line.
    printf "CREATE ROLE bench LOGIN PASSWORD '%s';\nCREATE DATABASE factory OWNER bench;\n" \
        "$bench_password" | pg_admin_stdin postgres || {
        echo "the roles of the test server could not be made" >&2
        return 1
    }
}

# Runs the SQL on its standard input as tarvold_admin in the database given (factory unless).
pg_admin_stdin() {
    PGPASSFILE=$pg_passfile "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" \
        -U tarvold_admin -d "${1:-factory}" -At
}

pg_admin() {
    printf '%s\n' "$1" | pg_admin_stdin "${2:-factory}"
}

pg_stop() {
    if [ -n "$pg_dir" ] && [ -d "$pg_dir/data" ]; then
        pg_run "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    [ -n "$pg_dir" ] && rm -rf "$pg_dir"
    [ -n "$pg_passfile" ] && rm -f "$pg_passfile"
    pg_dir=
    pg_passfile=
}
