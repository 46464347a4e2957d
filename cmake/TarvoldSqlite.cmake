# The SQLite library of the record, as the target SQLite::SQLite3 (find_package(SQLite3)).
#
# The static Windows build carries SQLite inside its programs: the amalgamation that
# tools/fetch-sqlite-source.sh makes from Debian's sqlite3 source package (hash-checked) is
# compiled here with mingw-w64, and find_package(SQLite3) is handed this library, so that the
# record links SQLite::SQLite3 the same way on every platform. Elsewhere it is the system's
# library (Debian's libsqlite3-dev).
if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(TARVOLD_SQLITE_AMALGAMATION "" CACHE PATH
        "Folder with SQLite's sqlite3.c and sqlite3.h (tools/fetch-sqlite-source.sh makes it)")
    if(NOT EXISTS "${TARVOLD_SQLITE_AMALGAMATION}/sqlite3.c")
        message(FATAL_ERROR "The Windows build compiles SQLite from its source, and "
            "TARVOLD_SQLITE_AMALGAMATION (\"${TARVOLD_SQLITE_AMALGAMATION}\") holds no sqlite3.c: "
            "run bash tools/fetch-sqlite-source.sh DIR and configure with "
            "-DTARVOLD_SQLITE_AMALGAMATION=DIR/amalgamation (tools/build-windows.sh does both)")
    endif()
    add_library(tarvold_sqlite3 STATIC ${TARVOLD_SQLITE_AMALGAMATION}/sqlite3.c)
    set_target_properties(tarvold_sqlite3 PROPERTIES C_STANDARD 99)
    target_include_directories(tarvold_sqlite3 SYSTEM PUBLIC ${TARVOLD_SQLITE_AMALGAMATION})
    # Serialized use from any thread (the ports' and the forwarder's); no extensions loaded from
    # DLLs; string literals in double quotes are an error, not a silent column name.
    target_compile_definitions(tarvold_sqlite3 PRIVATE SQLITE_THREADSAFE=1
        SQLITE_OMIT_LOAD_EXTENSION=1 SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0)
    add_library(SQLite::SQLite3 ALIAS tarvold_sqlite3)
    # find_package(SQLite3) takes these as found, and leaves the target above as it is.
    set(SQLite3_INCLUDE_DIR ${TARVOLD_SQLITE_AMALGAMATION} CACHE PATH "SQLite's header" FORCE)
    set(SQLite3_LIBRARY tarvold_sqlite3 CACHE STRING "SQLite, built from its source" FORCE)
endif()
find_package(SQLite3 REQUIRED)
