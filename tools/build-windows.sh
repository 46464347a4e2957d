#!/usr/bin/env bash
# Builds the Windows edition on Debian with mingw-w64 and tests it under wine:
#
#   bash tools/build-windows.sh [BUILD_DIR]        (default: build-win)
#
# Gives BUILD_DIR/app/cli/tarvold-cli.exe, BUILD_DIR/app/gui/tarvold.exe (the native Win32
# dialog) and BUILD_DIR/app/station/tarvold-station.exe (the station window), each one static .exe
# that needs only the DLLs of Windows, and the serial benchmark
# bench_serial_wakeups.exe. The build machine's own tools (the image checker, tarvold-sim, the test
# lines' peer and their line preload, which gives the lines an adapter's modem lines in wine's
# process) are built in BUILD_DIR/host. Then every Windows test runs under wine in a prefix of the
# build folder (BUILD_DIR/wine/prefix), with one wine server for the whole run: the layers' tests,
# the serial port against pseudo-terminals on both ways a port waits for bytes, tarvold-cli.exe
# against tarvold-sim on both (one whole update in real time included, on an adapter's path;
# pulled adapters at each phase of a load; a production station over two COM ports), and the
# dialog (its windows made by wine's null display driver; a whole update through its controls
# against tarvold-sim), and the station window over two COM ports (about eight minutes, most of
# it the whole update in real time). SQLite is built from Debian's sqlite3 source package
# (tools/fetch-sqlite-source.sh, into BUILD_DIR/sqlite).
# TARVOLD_WINDOWS_TESTS=0 builds without running the tests. Installs what it needs with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
mkdir -p "$build"
build=$(cd "$build" && pwd)

packages=(
    build-essential cmake ninja-build python3 time   # the host tools and the test scripts
    g++-mingw-w64-x86-64-posix mingw-w64-tools        # the Windows compiler and windres
    wine wine64                                       # the tests run under wine
    fonts-wine                                        # the dialog's face (Microsoft Sans Serif)
    imagemagick                                       # the dialog's .bmp and .ico of the PNGs
    googletest                                        # GoogleTest's sources, built for Windows
    libcli11-dev nlohmann-json3-dev                   # tarvold-cli's parser; tarvold-sim's report
    dpkg-dev tcl xz-utils                             # SQLite's source package, its amalgamation
    sqlite3                                           # the tests read the record's database
    postgresql unixodbc odbc-postgresql               # the ODBC route's server, wine's driver
)
bash tools/setup.sh "${packages[@]}"

# SQLite is compiled into the programs from Debian's source package (tools/fetch-sqlite-source.sh).
bash tools/fetch-sqlite-source.sh "$build/sqlite"

jobs=${TARVOLD_JOBS:-$(nproc)}
if ! cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/Toolchain-mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLD_WERROR=ON -DTARVOLD_TESTS=ON \
    -DTARVOLD_GUI=ON -DTARVOLD_BENCH=ON -DTARVOLD_SQLITE_AMALGAMATION="$build/sqlite/amalgamation" \
    >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    echo "build-windows: configuring $build failed (see above)" >&2
    exit 1
fi

# One wine server for the whole run, in the build's own prefix (tools/wine-session.sh). The test
# discovery at build time already runs the test programs under wine.
source tools/wine-session.sh
wine_start "$build"

cmake --build "$build" -j "$jobs"
for exe in app/cli/tarvold-cli.exe app/gui/tarvold.exe app/station/tarvold-station.exe; do
    ls -l "$build/$exe"
    echo "$(basename "$exe") imports: $(x86_64-w64-mingw32-objdump -p "$build/$exe" |
        awk '/DLL Name/ {printf "%s ", $3}')"
done

if [ "${TARVOLD_WINDOWS_TESTS:-1}" != 0 ]; then
    # Most of these tests wait for wine and the simulator's line: tools/run-ctest.sh runs more of
    # them at once than there are cores (TARVOLD_CTEST_JOBS to choose).
    bash tools/run-ctest.sh "$build"
fi
