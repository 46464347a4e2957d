#!/usr/bin/env bash
# Installs what building, testing and running Tarvold needs on Debian. Safe to run again: it only
# calls apt-get when a package is missing.
#
#   bash tools/setup.sh              the packages of the Linux edition (below)
#   bash tools/setup.sh PACKAGE...   just these (tools/build-windows.sh names its own)
set -euo pipefail

packages=(
    build-essential cmake ninja-build git pkg-config python3 time
    clang libclang-rt-14-dev          # fuzz targets (libFuzzer)
    clang-format                      # the format check
    libgtest-dev libgmock-dev libbenchmark-dev
    libcli11-dev                      # the argument parser of tarvold-cli and tarvold-sim
    libsqlite3-dev                    # the record's database
    libsystemd-dev dbus-daemon        # logind's inhibitor lock (sd-bus); a bus of the tests' own
    libpq-dev postgresql              # the shared server's record; a server of the tests' own
    nlohmann-json3-dev                # tarvold-sim's report, read back by its tests
    libsqlite3-dev                    # the station's record in an SQLite database
    qt6-base-dev                      # the dialog
    xvfb xauth x11-apps fonts-dejavu-core   # the dialog under a virtual display, screenshots
    xdotool openbox imagemagick       # tools/screenshot.sh: clicks, a window frame, the capture
    dpkg-dev file zip unzip           # tools/package.sh: dpkg-shlibdeps, the Windows zip
    desktop-file-utils man-db groff-base   # tools/check-packages.sh: the menu entry, manual pages
)

if [ $# -gt 0 ]; then
    packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages present"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        sudo_cmd=(sudo)
    else
        echo "setup: missing packages (${missing[*]}) and not root; run as root or install sudo" >&2
        exit 1
    fi
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
