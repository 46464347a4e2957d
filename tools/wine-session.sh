# Sourced by the scripts that run the Windows programs under wine (build-windows.sh, the
# benchmark). Defines:
#   wine_start BUILD_DIR   exports WINEPREFIX=BUILD_DIR/wine/prefix and a quiet environment (no
#                          display, no debug output, no desktop integration), starts one
#                          persistent wine server for that prefix, makes the prefix on first use
#                          (about half a minute) and removes COM port links left by earlier runs.
#                          Windows are made by wine's null display driver: real windows, drawn
#                          nowhere, with no X server needed (TARVOLD_WINE_GRAPHICS=x11 for a
#                          display of its own, as the screenshot takes). A program that crashes
#                          ends at once with its backtrace on its stderr, never in a crash dialog
#   $wine                  the wine loader to run a program with
# and a trap that ends that wine server (and with it every wine process of the prefix) when the
# script exits. One server per run, started here with no pipe of the caller: a server that wine
# starts by itself keeps the pipes of whichever program started it (ctest would wait for it) and
# may print into them.
wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)
wineserver=$(command -v /usr/lib/wine/wineserver || command -v wineserver)

wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k >/dev/null 2>&1 || true
}

wine_start() {
    local build=$1
    export WINEPREFIX=$build/wine/prefix WINEDEBUG=-all
    if [ "${TARVOLD_WINE_GRAPHICS:-null}" = null ]; then
        export DISPLAY=
    fi
    export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'
    mkdir -p "$WINEPREFIX"
    wine_stop
    "$wineserver" -f -p </dev/null >/dev/null 2>&1 &
    trap wine_stop EXIT
    if ! "$wine" wineboot -i </dev/null >"$build/wine/wineboot.log" 2>&1; then
        cat "$build/wine/wineboot.log" >&2
        echo "wine does not start (see above)" >&2
        return 1
    fi
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "${TARVOLD_WINE_GRAPHICS:-null}" \
        /f </dev/null >/dev/null 2>&1
    # A program that crashes ends at once, its backtrace on its stderr, instead of waiting in
    # winedbg's crash dialog, which nobody sees on the null display, until a test's time-out.
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1
    # COM links of earlier runs that were cut short; COM1 is wine's own (the first serial port).
    find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' ! -name com1 -exec rm -f {} +
}
