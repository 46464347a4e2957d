# tarvold_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                   [TIMEOUT <seconds>])
# Builds one GoogleTest program and registers each of its tests with CTest.
if(CMAKE_CROSSCOMPILING)
    # No GoogleTest is installed for the target: build it from Debian's source package, the way
    # GoogleTest is meant to be used, with the project's compiler.
    set(TARVOLD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TARVOLD_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest) # GoogleTest 1.11 and older name no GTest:: targets
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()

    # Test programs run under wine, in a prefix of this build folder (tools/build-windows.sh
    # makes it and runs its wine server), so that ctest and gtest_discover_tests work unchanged.
    find_program(TARVOLD_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
    if(NOT TARVOLD_WINE)
        find_program(TARVOLD_WINE NAMES wine64 wine REQUIRED)
    endif()
    set(TARVOLD_WINEPREFIX ${PROJECT_BINARY_DIR}/wine/prefix)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine/run
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine/run)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

function(tarvold_add_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tarvold_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(labels ${ARG_LABELS})
    if(NOT labels)
        set(labels unit)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
