# Programs that a cross build (Windows, made on Linux) runs on the build machine:
#   tarvold_hexembed   checks and embeds an edition's image while the edition is built;
#   tarvold-sim        the simulated receiver that the Windows programs are tested against;
#   tarvold-ptypeer    the far end of the pseudo-terminal lines of the Windows serial tests;
#   libtarvold-linepreload.so
#                      loaded into wine's process by those tests, so that their lines have modem
#                      lines as a USB-serial adapter has (TARVOLD_LINE_PRELOAD is its path).
# They come from a build of this same source for the build machine, in <build>/host, made by
# ExternalProject as part of the cross build (so a plain `cmake --build` of the Windows tree is
# enough), and are known here as the imported programs tarvold_host_hexembed, tarvold_host_sim
# and tarvold_host_ptypeer.
#
# With TARVOLD_HOST_TOOLS=ON this file is the host build itself: only those programs and the
# preload.

if(TARVOLD_HOST_TOOLS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/res ${PROJECT_BINARY_DIR}/res)
    add_subdirectory(${PROJECT_SOURCE_DIR}/sim ${PROJECT_BINARY_DIR}/sim)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/wine ${PROJECT_BINARY_DIR}/tests/wine)
    return()
endif()

include(ExternalProject)

set(TARVOLD_HOST_DIR ${PROJECT_BINARY_DIR}/host)
set(host_hexembed ${TARVOLD_HOST_DIR}/res/tarvold_hexembed)
set(host_sim ${TARVOLD_HOST_DIR}/sim/tarvold-sim)
set(host_ptypeer ${TARVOLD_HOST_DIR}/tests/wine/tarvold-ptypeer)
set(TARVOLD_LINE_PRELOAD ${TARVOLD_HOST_DIR}/tests/wine/libtarvold-linepreload.so)

# The host compilers are the build machine's own (cc and c++ unless CC/CXX say otherwise); the
# cross toolchain file is not handed down.
ExternalProject_Add(tarvold_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TARVOLD_HOST_DIR}
    CMAKE_ARGS
        -DTARVOLD_HOST_TOOLS=ON
        -DCMAKE_BUILD_TYPE=Release
        -DTARVOLD_WERROR=${TARVOLD_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        --target tarvold_hexembed tarvold-sim tarvold-ptypeer tarvold-linepreload
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${host_hexembed} ${host_sim} ${host_ptypeer} ${TARVOLD_LINE_PRELOAD}
    USES_TERMINAL_BUILD ON)

foreach(tool hexembed sim ptypeer)
    add_executable(tarvold_host_${tool} IMPORTED GLOBAL)
    set_target_properties(tarvold_host_${tool} PROPERTIES IMPORTED_LOCATION ${host_${tool}})
    add_dependencies(tarvold_host_${tool} tarvold_host)
endforeach()

# CLI11 is header-only and serves the target as it is, but its package names all of /usr/include,
# where the build machine's C library would stand in front of mingw's own: the target sees only
# CLI11's folder. (CLI11's package file, found through CLI11_DIR, then keeps this target.)
set(cli11_include ${PROJECT_BINARY_DIR}/cli11/include)
file(MAKE_DIRECTORY ${cli11_include})
if(NOT EXISTS ${cli11_include}/CLI)
    file(CREATE_LINK /usr/include/CLI ${cli11_include}/CLI SYMBOLIC)
endif()
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_include})
