#!/usr/bin/env bash
# Checks what tools/package.sh made, as a user would find it:
#   - the .deb holds the four programs, the menu entries and its icons, the manual pages, the
#     documents and the udev rule; its dependencies came from dpkg-shlibdeps;
#   - the programs of the extracted package answer --version; the manual pages render; the menu
#     entry passes desktop-file-validate;
#   - with TARVOLD_INSTALL_CHECK=1 (CI, as root on a throwaway machine): apt-get installs the .deb
#     and the installed programs and manual pages work;
#   - the Windows zip, when there is one: its files, and its programs' --version under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-packages: $*" >&2; exit 1; }

deb=$(ls dist/tarvold_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb in dist/ (bash tools/package.sh makes it)"
case $(basename "$deb") in
tarvold_1.32-1_amd64.deb | tarvold_*-1_*.deb) ;;
*) fail "unexpected package name $(basename "$deb")" ;;
esac

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for wanted in ./usr/bin/tarvold ./usr/bin/tarvold-cli ./usr/bin/tarvold-sim \
    ./usr/bin/tarvold-station ./usr/share/applications/tarvold-station.desktop \
    ./usr/share/man/man1/tarvold-station.1.gz \
    ./usr/share/applications/tarvold.desktop \
    ./usr/share/icons/hicolor/48x48/apps/tarvold.png \
    ./usr/share/icons/hicolor/256x256/apps/tarvold.png \
    ./usr/share/man/man1/tarvold.1.gz ./usr/share/man/man1/tarvold-cli.1.gz \
    ./usr/share/man/man1/tarvold-sim.1.gz \
    ./usr/share/doc/tarvold/README.md ./usr/share/doc/tarvold/copyright \
    ./usr/share/doc/tarvold/README.ModemManager \
    ./usr/share/tarvold/udev/70-tarvold-no-modemmanager.rules; do
    grep -qx -- "$wanted" <<<"$listing" || fail "the package lacks $wanted"
done
if grep -qE '\.a$|/include/|gtest|bench' <<<"$listing"; then
    fail "the package holds build leftovers: $(grep -E '\.a$|/include/|gtest|bench' <<<"$listing")"
fi
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks Qt (not from dpkg-shlibdeps?): $depends"
grep -q 'libc6' <<<"$depends" || fail "Depends lacks libc6: $depends"
echo "check-packages: $(basename "$deb"): $(wc -l <<<"$listing") entries; Depends: $depends"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for program in tarvold tarvold-cli tarvold-station tarvold-sim; do
    out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --version)
    grep -q "^$program [0-9]" <<<"$out" || fail "$program --version says: $out"
    grep -q "firmware [0-9]" <<<"$out" || fail "$program --version names no firmware: $out"
    page=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 | col -b)
    grep -q "^NAME" <<<"$page" || fail "the manual page of $program does not render: $page"
    grep -q -- "--help" <<<"$page" || fail "the manual page of $program lacks its help text"
    echo "check-packages: $out; its manual page renders ($(wc -l <<<"$page") lines)"
done
desktop-file-validate "$root/usr/share/applications/tarvold.desktop"
desktop-file-validate "$root/usr/share/applications/tarvold-station.desktop"

if [ "${TARVOLD_INSTALL_CHECK:-0}" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
    tarvold-cli --version | grep -q "^tarvold-cli " || fail "installed tarvold-cli does not run"
    [ -f /usr/share/applications/tarvold.desktop ] || fail "no menu entry after installing"
    man -w tarvold-cli >/dev/null || fail "man tarvold-cli finds no page after installing"
    echo "check-packages: installed with apt-get: tarvold-cli, man tarvold-cli and the menu entry work"
fi

zip=$(ls dist/tarvold-*-win64.zip 2>/dev/null | head -n 1 || true)
if [ -n "$zip" ]; then
    names=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
    case $names in
    "README.txt tarvold-cli.exe tarvold-station.exe tarvold.exe " | \
        "README.txt tarvold-cli.exe tarvold.exe " | "README.txt tarvold-cli.exe ") ;;
    *) fail "$(basename "$zip") holds: $names" ;;
    esac
    unzip -q "$zip" -d "$root/win"
    if [ -d build-win ] && command -v wine >/dev/null; then
        source tools/wine-session.sh
        wine_start "$PWD/build-win"
        trap 'wine_stop; rm -rf "$root"' EXIT
        for exe in "$root"/win/*.exe; do
            out=$("$wine" "$exe" --version </dev/null 2>/dev/null | tr -d '\r')
            grep -q "firmware [0-9]" <<<"$out" || fail "$(basename "$exe") --version says: $out"
            echo "check-packages: $(basename "$exe") under wine: $out"
        done
    fi
    echo "check-packages: $(basename "$zip"): $names"
fi
echo "check-packages: all good"
