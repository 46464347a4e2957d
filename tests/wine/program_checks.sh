#!/usr/bin/env bash
# tarvold.exe as it ships, under wine:
#   - one static GUI-subsystem executable (Subsystem 2) that imports only DLLs of Windows, with no
#     DLL beside it;
#   - --version and --help write to standard output when it is a file or a pipe (scripts and
#     packaging read it there, a GUI program having no console of its own);
#   - started with -com 61 it opens the dialog titled with the product, the firmware and the tool
#     version, offers "COM 61" (wine's setup API lists no ports) and closes on Exit.
#
#   program_checks.sh TARVOLD.EXE WINDOWPROBE.EXE WINE-RUN OBJDUMP
set -euo pipefail
exe=$1 probe=$2 wine_run=$3 objdump=$4
title="Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32"
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

headers=$("$objdump" -p "$exe")
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not a GUI-subsystem program"
imports=$(awk '/DLL Name/ {print $3}' <<<"$headers")
echo "imports: $(echo $imports)"
for dll in $imports; do
    case ${dll,,} in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | advapi32.dll | winmm.dll | msvcrt.dll) ;;
    *) fail "imports $dll, which is not a DLL of Windows" ;;
    esac
done
beside=$(find "$(dirname "$exe")" -maxdepth 1 -iname '*.dll')
[ -z "$beside" ] || fail "DLLs beside the program: $beside"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$wine_run" "$exe" --version </dev/null >"$work/version.txt" 2>/dev/null
grep -q "^tarvold 1.32 (Tolvan NMEA2000 firmware 1.6.2)" "$work/version.txt" ||
    fail "--version to a file wrote: $(cat "$work/version.txt")"
piped=$("$wine_run" "$exe" --version </dev/null 2>/dev/null | cat)
[[ $piped == "tarvold 1.32 (Tolvan NMEA2000 firmware 1.6.2)"* ]] ||
    fail "--version to a pipe wrote: $piped"
"$wine_run" "$exe" --help </dev/null 2>/dev/null | grep -q -- "-com N" || fail "--help"

"$wine_run" "$exe" -com 61 </dev/null >"$work/tarvold.log" 2>&1 &
tarvold_pid=$!
probe_status=0
"$wine_run" "$probe" "$title" </dev/null >"$work/probe.txt" 2>&1 || probe_status=$?
tarvold_status=0
wait "$tarvold_pid" || tarvold_status=$?
cat "$work/probe.txt"
[ "$probe_status" -eq 0 ] || fail "the dialog was not seen and closed"
[ "$tarvold_status" -eq 0 ] || fail "tarvold.exe ended with $tarvold_status"
[ "$(sed -n 1p "$work/probe.txt" | tr -d '\r')" = "$title" ] || fail "title"
[ "$(sed -n 2p "$work/probe.txt" | tr -d '\r')" = "COM 61" ] ||
    fail "the port list does not offer COM 61"
echo "passed: tarvold.exe"
