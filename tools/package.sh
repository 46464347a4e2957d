#!/usr/bin/env bash
# Builds the packages that users install:
#   dist/tarvold_<version>-1_<arch>.deb   the Linux programs, menu entry, manual pages, documents
#   dist/tarvold-<version>-win64.zip      tarvold.exe, tarvold-station.exe, tarvold-cli.exe and a
#                                          README.txt, when the Windows build
#                                          (tools/build-windows.sh) is there
#
#   bash tools/package.sh [WINDOWS_BUILD_DIR]      (default build-win)
#
# Release build in build-package/. Installs what it needs with apt-get (tools/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
win_build=${1:-build-win}

bash tools/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLD_GUI=ON \
    -DTARVOLD_TESTS=OFF -DTARVOLD_BENCH=OFF -DTARVOLD_WERROR=ON >/dev/null
cmake --build build-package -j "$(nproc)"
rm -rf build-package/packages
(cd build-package && cpack -G DEB >/dev/null)
mkdir -p dist
deb=$(ls build-package/packages/*.deb)
cp "$deb" dist/
echo "package: dist/$(basename "$deb")"

version=$(awk -F'"' '/kToolVersion/ {print $2}' build-package/res/generated/BuildInfo.h)
cli_exe=$win_build/app/cli/tarvold-cli.exe
gui_exe=$win_build/app/gui/tarvold.exe
station_exe=$win_build/app/station/tarvold-station.exe
if [ -f "$cli_exe" ]; then
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    cp "$cli_exe" "$stage/"
    if [ -f "$gui_exe" ]; then
        cp "$gui_exe" "$stage/"
    else
        echo "package: $gui_exe is not built; the zip holds the command-line tool only" >&2
    fi
    if [ -f "$station_exe" ]; then
        cp "$station_exe" "$stage/"
    fi
    # The README for Windows, with the edition's names and Windows line ends.
    python3 - build-package/res/generated/BuildInfo.h packaging/README-windows.txt \
        "$stage/README.txt" <<'PY'
import re, sys
info = open(sys.argv[1]).read()
names = dict(re.findall(r'k(\w+)\s*=\s*"([^"]*)"', info))
text = open(sys.argv[2]).read()
for key, name in (("TOOL_VERSION", "ToolVersion"), ("PRODUCT_NAME", "ProductName"),
                  ("FIRMWARE_VERSION", "FirmwareVersion")):
    text = text.replace("@TARVOLD_%s@" % key, names[name])
open(sys.argv[3], "w", newline="\r\n").write(text)
PY
    zip_name=tarvold-$version-win64.zip
    rm -f "dist/$zip_name"
    (cd "$stage" && zip -q -X "$OLDPWD/dist/$zip_name" ./*)
    echo "package: dist/$zip_name"
else
    echo "package: no Windows build in $win_build (bash tools/build-windows.sh makes it); no zip"
fi
