# Cross-builds the Windows edition on Linux with mingw-w64 (x86-64). The -posix compilers are the
# ones with std::thread, std::mutex and std::condition_variable (winpthreads); the -win32 ones
# have none of them. Programs link statically: one .exe that needs only the DLLs of Windows.
# Test programs run under wine (see cmake/TarvoldTesting.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOLD_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVOLD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOLD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVOLD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOLD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Header-only packages of the build machine serve the target as they are.
set(CLI11_DIR /usr/share/cmake/CLI11 CACHE PATH "CLI11's package folder (header-only)")
