#!/usr/bin/env bash
# The end of a session under wine (wineboot --end-session), during a load and after it, in a wine
# prefix of its own: wineboot ends, one process after the other, every program that lets the
# session end, and would end other tests' programs in the build's shared prefix.
#
#   end_session_under_wine.sh PROBE.exe WINE-LOADER
set -euo pipefail
probe=$1 wine=$2
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(command -v wineserver)

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all DISPLAY=
export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'
cleanup() {
    "$server" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# A server of this prefix's own, started with no pipe of the caller (see tools/wine-session.sh).
"$server" -f -p </dev/null >/dev/null 2>&1 &
if ! "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log" >&2
    echo "wine does not start" >&2
    exit 1
fi
# Windows are made by wine's null display driver; the desktop that the prefix's making started
# without it goes with a restart of the server.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
"$server" -k >/dev/null 2>&1 || true
"$server" -w >/dev/null 2>&1 || true
"$server" -f -p </dev/null >/dev/null 2>&1 &

status=0
"$wine" "$probe" </dev/null >"$work/out.log" 2>&1 || status=$?
tr -d '\r' <"$work/out.log" >"$work/probe.log"
cat "$work/probe.log"
fail=0
grep -q '^during a load: wineboot exit [1-9][0-9]*, the end of the session was refused$' \
    "$work/probe.log" || { echo "the session ended during the load" >&2; fail=1; }
grep -q '^the session ends: the program was told to stop$' "$work/probe.log" ||
    { echo "after the load the program was not told that the session ends" >&2; fail=1; }
grep -q '^after the load: wineboot waits while the program ends$' "$work/probe.log" ||
    { echo "after the load wineboot did not wait for the program" >&2; fail=1; }
[ "$status" -eq 0 ] || { echo "the probe ended with $status" >&2; fail=1; }
exit $fail
