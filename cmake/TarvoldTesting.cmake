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

# tarvold_gtest_properties(<target> [LABELS <labels...>] [TIMEOUT <seconds>]
#                          [RESOURCE_LOCK <locks...>])
# The label WAITS marks tests that spend their time waiting (tools/run-ctest.sh).
# Sets properties on every test that gtest_discover_tests found in <target>. Its own PROPERTIES
# argument hands the properties on as one flat list, so that a property of several values
# (LABELS "ui;win32") takes the next property's name as its second value and everything after it
# is lost: a lock or a time-out set that way never reaches a test. Here the properties are set by
# a file that ctest reads after the discovered tests, over the list of their names.
function(tarvold_gtest_properties target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;RESOURCE_LOCK" ${ARGN})
    set(properties "")
    if(ARG_LABELS)
        string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
    endif()
    if(ARG_TIMEOUT)
        string(APPEND properties " TIMEOUT ${ARG_TIMEOUT}")
    endif()
    if(ARG_RESOURCE_LOCK)
        string(APPEND properties " RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==]")
    endif()
    # The share of the machine that tools/run-ctest.sh counts: a test that mostly waits takes
    # one slot of "cpus", any other two.
    if("WAITS" IN_LIST ARG_LABELS)
        string(APPEND properties " RESOURCE_GROUPS cpus:1")
    else()
        string(APPEND properties " RESOURCE_GROUPS cpus:2")
    endif()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${file}
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES${properties})\n"
        "endforeach()\n")
    # After the file of the discovered tests, which gtest_discover_tests has just added.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# tarvold_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                   [TIMEOUT <seconds>] [RESOURCE_LOCK <locks...>])
# Builds one GoogleTest program and registers each of its tests with CTest, each with a time-out
# of its own (two minutes unless given): a test that hangs ends there instead of holding the run.
function(tarvold_add_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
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
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    tarvold_gtest_properties(${name} LABELS ${labels} TIMEOUT ${ARG_TIMEOUT}
        RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
endfunction()
