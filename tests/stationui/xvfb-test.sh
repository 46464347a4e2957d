#!/bin/sh
# Runs a test program under an X server of its own (Xvfb), which it picks its display number for
# itself (-displayfd), so that tests running at once never share a display or race for a number.
# The server ends with the test.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -dpi 96 3>"$dir/display" 2>"$dir/log" &
server=$!
for _ in $(seq 1 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
done
if ! [ -s "$dir/display" ]; then
    echo "xvfb-test.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null || true
    exit 1
fi
status=0
DISPLAY=":$(cat "$dir/display")" QT_QPA_PLATFORM=xcb "$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit $status
