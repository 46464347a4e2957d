# What `cmake --install` lays out, and the Debian package CPack makes of it (tools/package.sh).
# The programs install themselves (their own CMakeLists); this adds their manual pages, the menu
# entry with its icon, the documents and the optional udev rule.
include(GNUInstallDirs)

if(NOT CMAKE_CROSSCOMPILING)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    # Manual pages made from each program's own --help at build time, so the two cannot drift.
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    set(man_pages)
    foreach(entry
            "tarvold|the firmware loader's dialog"
            "tarvold-cli|the firmware loader from a terminal"
            "tarvold-station|the firmware loader's production bench in a window"
            "tarvold-sim|a simulated receiver with a device on its port C, for the firmware loader")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        if(NOT TARGET ${program})
            continue()
        endif()
        set(others tarvold tarvold-cli tarvold-station tarvold-sim)
        list(REMOVE_ITEM others ${program})
        set(page ${man_dir}/${program}.1.gz)
        add_custom_command(
            OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_manpage.py
                    $<TARGET_FILE:${program}> ${program} ${summary} ${page} ${others}
            DEPENDS ${program} ${PROJECT_SOURCE_DIR}/tools/make_manpage.py
            COMMENT "Manual page of ${program} from its --help"
            VERBATIM)
        list(APPEND man_pages ${page})
    endforeach()
    add_custom_target(tarvold_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET tarvold AND NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarvold.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${PROJECT_SOURCE_DIR}/res/ui/png/icon/149/${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME tarvold.png)
    endforeach()
endif()
if(TARGET tarvold-station AND NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarvold-station.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tarvold)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/README.ModemManager
        DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright)
if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-tarvold-no-modemmanager.rules
            DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvold/udev)
endif()

# The Debian package: tarvold_<version>-1_<arch>.deb, its dependencies found by dpkg-shlibdeps
# from what the programs link.
set(CPACK_PACKAGE_NAME tarvold)
set(CPACK_PACKAGE_VERSION ${TARVOLD_TOOL_VERSION})
set(CPACK_PACKAGE_VENDOR "the Tarvold developers")
set(CPACK_PACKAGE_CONTACT "Tarvold developers <packages@tarvold.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware loader for the ${TARVOLD_PRODUCT_NAME} device behind a receiver")
set(CPACK_PACKAGE_DESCRIPTION
    "Installs the ${TARVOLD_PRODUCT_NAME} firmware ${TARVOLD_FIRMWARE_VERSION} that it carries into \
the device on port C of a satellite-navigation receiver, through the receiver's serial port: \
a dialog (tarvold), the same update from a terminal for scripts and production benches \
(tarvold-cli), a production bench in a window with one tile per port (tarvold-station), and \
a simulated receiver for trying it without hardware (tarvold-sim).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Only what the install rules above and the programs lay out: no tests, no benchmarks.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
