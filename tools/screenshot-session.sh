# Sourced by the screenshot scripts (screenshot.sh, screenshot-windows.sh), after they have checked
# their programs. Runs the calling script again inside a virtual display (Xvfb) with the same
# arguments, then, inside it, defines:
#   $work                  a scratch folder of the run
#   pids                   the background programs to end: screenshot_stop ends them and removes
#                          $work (each script calls it from its own exit trap)
#   wait_for SECONDS CMD   waits up to SECONDS for CMD to succeed
#   find_window            the id of the dialog's window, once it is up
#   capture WINDOW FILE    the window with its frame into FILE
# and starts a window manager for the frame.
if [ -z "${TARVOLD_SCREENSHOT_DISPLAY:-}" ]; then
    export TARVOLD_SCREENSHOT_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$0" "$@"
fi

screenshot_name=$(basename "$0" .sh)
work=$(mktemp -d)
pids=()

screenshot_stop() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}

wait_for() {
    local seconds=$1
    shift
    local i
    for ((i = 0; i < seconds * 10; i++)); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    echo "$screenshot_name: gave up waiting for: $*" >&2
    return 1
}

find_window() { xdotool search --onlyvisible --name 'Tarvold v' 2>/dev/null | head -1; }
window_up() { [ -n "$(find_window)" ]; }

capture() {
    mkdir -p "$(dirname "$2")"
    import -frame -window "$1" "$2"
    echo "$screenshot_name: wrote $2"
}

if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    pids+=($!)
fi
