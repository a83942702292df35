# Zelnor on Linux: the forms runtime on Qt 6 Widgets, the operating system on
# Linux, the Debian package. Included by the top-level CMakeLists.txt.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt6 REQUIRED COMPONENTS Core DBus Gui Widgets)
set_target_properties(zelnor_platform zelnor_shell zelnor_memory zelnor_windows PROPERTIES AUTOMOC OFF AUTORCC OFF)

# --- platform/qt: the forms runtime on Qt 6 Widgets
add_library(zelnor_qt STATIC
    platform/qt/QtForms.h platform/qt/QtForms.cpp
    platform/qt/QtForm.h platform/qt/QtForm.cpp
    platform/qt/QtControl.h platform/qt/QtControl.cpp
    platform/qt/QtLabel.h platform/qt/QtLabel.cpp
    platform/qt/QtTextBox.h
    platform/qt/QtCommandButton.h
    platform/qt/QtChoices.h platform/qt/QtChoices.cpp
    platform/qt/QtPicture.h
    platform/qt/QtMenuItem.h
    platform/qt/QtTrayIcon.h platform/qt/QtTrayIcon.cpp
    platform/qt/PortalHotkey.h platform/qt/PortalHotkey.cpp
    platform/qt/QtTimer.h
    platform/qt/QtEventLoop.h platform/qt/QtEventLoop.cpp
    platform/qt/QtDisplay.h platform/qt/QtDisplay.cpp
    platform/qt/QtKit.h platform/qt/QtKit.cpp
    platform/qt/PictureBox.h platform/qt/PictureBox.cpp
    platform/qt/SystemMenu.h platform/qt/SystemMenu.cpp
    platform/qt/MenuBar.h platform/qt/MenuBar.cpp
    platform/qt/LineLabel.h platform/qt/LineLabel.cpp)
find_library(XCB_LIBRARY xcb REQUIRED)
target_link_libraries(zelnor_qt PUBLIC zelnor_platform Qt6::DBus PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets ${XCB_LIBRARY})
zelnor_implementation(zelnor_qt)

# --- platform/linux: the operating system on Linux (no Qt)
add_library(zelnor_linux STATIC
    platform/linux/LinuxPlatform.h platform/linux/LinuxPlatform.cpp
    platform/linux/XdgDesktop.h platform/linux/XdgDesktop.cpp
    platform/linux/InstanceLock.h platform/linux/InstanceLock.cpp
    platform/linux/MemoryRegion.h platform/linux/MemoryRegion.cpp
    platform/linux/Spawn.h platform/linux/Spawn.cpp
    platform/linux/OomScore.h platform/linux/OomScore.cpp
    platform/linux/StateFolder.h platform/linux/StateFolder.cpp
    platform/linux/BrowserObject.h platform/linux/BrowserObject.cpp
    platform/linux/OpenRequests.h platform/linux/OpenRequests.cpp
    platform/linux/WorkerProcess.h platform/linux/WorkerProcess.cpp
    platform/linux/Termination.h platform/linux/Termination.cpp)
target_link_libraries(zelnor_linux PUBLIC zelnor_procfs Threads::Threads)
zelnor_implementation(zelnor_linux)
set_target_properties(zelnor_linux PROPERTIES AUTOMOC OFF AUTORCC OFF)

# --- platform/x11: the X display without a toolkit (libxcb alone): the global
# hotkey on a connection of its own; kept out of zelnor-headless
add_library(zelnor_x11 STATIC platform/x11/X11Hotkey.h platform/x11/X11Hotkey.cpp)
target_link_libraries(zelnor_x11 PUBLIC zelnor_platform Threads::Threads PRIVATE ${XCB_LIBRARY})
zelnor_implementation(zelnor_x11)
set_target_properties(zelnor_x11 PROPERTIES AUTOMOC OFF AUTORCC OFF)

# claim/: the release's blocks are held by a small process of their own, beside the
# program. It joins the core's claim (memory/) to Linux's worker process
# (platform/linux/) and, like main.cpp, is included only by the programs on top.
add_library(zelnor_claim_process STATIC claim/ClaimProcess.h claim/ClaimProcess.cpp)
target_link_libraries(zelnor_claim_process PUBLIC zelnor_memory zelnor_linux)
zelnor_implementation(zelnor_claim_process)
set_target_properties(zelnor_claim_process PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_executable(zelnor-claim claim/ClaimWorker.cpp)
target_link_libraries(zelnor-claim PRIVATE zelnor_claim_process)
zelnor_implementation(zelnor-claim)
set_target_properties(zelnor-claim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZELNOR_PROGRAM_DIR} AUTOMOC OFF AUTORCC OFF)

# zelnor-headless: the unattended release without Qt or a display, for servers.
add_executable(zelnor-headless headless/HeadlessMain.cpp)
target_link_libraries(zelnor-headless PRIVATE zelnor_windows zelnor_claim_process zelnor_linux zelnor_console)
zelnor_implementation(zelnor-headless)
set_target_properties(zelnor-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZELNOR_PROGRAM_DIR} AUTOMOC OFF AUTORCC OFF)
add_dependencies(zelnor-headless zelnor-claim)

add_executable(zelnor main.cpp resources/zelnor.qrc)
target_link_libraries(zelnor PRIVATE zelnor_windows zelnor_claim_process zelnor_linux zelnor_x11 zelnor_qt zelnor_console)
zelnor_implementation(zelnor)
set_target_properties(zelnor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZELNOR_PROGRAM_DIR})
add_dependencies(zelnor zelnor-claim)

if(ZELNOR_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()

if(ZELNOR_FUZZ)
    foreach(target fuzz_GetCommandValue fuzz_FindText fuzz_LaunchDocument fuzz_Headroom)
        add_executable(${target} tests/fuzz/${target}.cpp tests/FakePlatform.h)
        target_include_directories(${target} PRIVATE tests)
        target_link_libraries(${target} PRIVATE zelnor_shell zelnor_memory zelnor_linux)
        zelnor_implementation(${target})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    endforeach()
endif()

# --- desktop integration and installation
configure_file(resources/zelnor.desktop.in ${CMAKE_BINARY_DIR}/${ZELNOR_APP_ID}.desktop @ONLY)
# An application-menu entry of its own for the resident copy: not every desktop's
# menu shows the main entry's actions (Xfce's does not).
configure_file(resources/zelnor-tray.desktop.in ${CMAKE_BINARY_DIR}/${ZELNOR_APP_ID}.Tray.desktop @ONLY)
configure_file(resources/zelnor.metainfo.xml.in ${CMAKE_BINARY_DIR}/${ZELNOR_APP_ID}.metainfo.xml @ONLY)

# Two packages: "headless" (zelnor-headless, the claim's process, the timers,
# the manual pages; no toolkit) and "desktop" (the windows, the tray, the help).
# The programs and the help document share a folder; bin/ gets links to the programs.
set(ZELNOR_INSTALL_DIR lib/zelnor)
install(TARGETS zelnor-headless zelnor-claim RUNTIME DESTINATION ${ZELNOR_INSTALL_DIR} COMPONENT headless)
install(TARGETS zelnor RUNTIME DESTINATION ${ZELNOR_INSTALL_DIR} COMPONENT desktop)
install(FILES ${ZELNOR_PROGRAM_DIR}/Zelnor.hlp ${ZELNOR_PROGRAM_DIR}/Zelnor.html ${ZELNOR_PROGRAM_DIR}/Zelnor.en.html
        DESTINATION ${ZELNOR_INSTALL_DIR} COMPONENT desktop)
# Each program's package, also the name of its documentation folder.
set(ZELNOR_COMPONENT_zelnor desktop)
set(ZELNOR_COMPONENT_zelnor-headless headless)
foreach(program zelnor zelnor-headless)
    set(component ${ZELNOR_COMPONENT_${program}})
    install(CODE "
        set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(MAKE_DIRECTORY \"\${bindir}\")
        file(CREATE_LINK ../${ZELNOR_INSTALL_DIR}/${program} \"\${bindir}/${program}\" SYMBOLIC)
        message(STATUS \"Installing: \${bindir}/${program} -> ../${ZELNOR_INSTALL_DIR}/${program}\")"
        COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/${ZELNOR_APP_ID}.desktop ${CMAKE_BINARY_DIR}/${ZELNOR_APP_ID}.Tray.desktop
        DESTINATION share/applications COMPONENT desktop)
install(FILES ${CMAKE_BINARY_DIR}/${ZELNOR_APP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT desktop)
foreach(size 16 32 48 64 128 256)
    install(FILES resources/icons/zelnor-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME ${ZELNOR_APP_ID}.png COMPONENT desktop)
endforeach()
install(FILES resources/icons/zelnor.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${ZELNOR_APP_ID}.svg
        COMPONENT desktop)
foreach(package zelnor zelnor-headless)
    install(FILES resources/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION share/doc/${package}
            COMPONENT ${ZELNOR_COMPONENT_${package}})
endforeach()
install(FILES resources/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME zelnor COMPONENT desktop)

# The hourly release as a systemd timer, for the user's session and for the
# whole machine (a server nobody stays logged in to), off until enabled. The
# services name the program by the prefix it is installed under (the package's
# or cmake --install's), so they are written at install time.
install(CODE "
    set(ZELNOR_BINDIR \"\${CMAKE_INSTALL_PREFIX}/bin\")
    foreach(unit zelnor-release zelnor-release-system)
        configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/systemd/\${unit}.service.in\"
                       \"${CMAKE_BINARY_DIR}/systemd/\${unit}.service\" @ONLY)
    endforeach()" COMPONENT headless)
install(FILES ${CMAKE_BINARY_DIR}/systemd/zelnor-release.service resources/systemd/zelnor-release.timer
        DESTINATION lib/systemd/user COMPONENT headless)
install(FILES ${CMAKE_BINARY_DIR}/systemd/zelnor-release-system.service DESTINATION lib/systemd/system
        RENAME zelnor-release.service COMPONENT headless)
install(FILES resources/systemd/zelnor-release.timer DESTINATION lib/systemd/system COMPONENT headless)
# The machine's service's settings, an administrator's to edit (a conffile of
# the package; a plain cmake --install, into any prefix, leaves /etc alone).
install(FILES resources/debian/headless/zelnor.default DESTINATION /etc/default RENAME zelnor COMPONENT headless
        EXCLUDE_FROM_ALL)
# Alert rules for the metrics file, for Prometheus' rule_files.
install(FILES resources/prometheus/zelnor.rules.yml DESTINATION share/zelnor-headless/prometheus COMPONENT headless)

# Manual pages and the changelog, compressed as Debian wants them.
configure_file(resources/man/zelnor.1.in ${CMAKE_BINARY_DIR}/man/man1/zelnor.1 @ONLY)
configure_file(resources/man/ja/zelnor.1.in ${CMAKE_BINARY_DIR}/man/ja/man1/zelnor.1 @ONLY)
set(ZELNOR_COMPRESSED)
foreach(doc man/man1/zelnor.1 man/ja/man1/zelnor.1 changelog)
    if(doc STREQUAL "changelog")
        set(source ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/changelog)
    else()
        set(source ${CMAKE_BINARY_DIR}/${doc})
    endif()
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${doc}.gz
                       COMMAND gzip -9n -c ${source} > ${CMAKE_BINARY_DIR}/${doc}.gz
                       DEPENDS ${source} VERBATIM)
    list(APPEND ZELNOR_COMPRESSED ${CMAKE_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(zelnor_docs ALL DEPENDS ${ZELNOR_COMPRESSED})
# One manual page for both programs, in each program's package.
foreach(lang man man/ja)
    install(FILES ${CMAKE_BINARY_DIR}/${lang}/man1/zelnor.1.gz DESTINATION share/${lang}/man1 COMPONENT desktop)
    install(FILES ${CMAKE_BINARY_DIR}/${lang}/man1/zelnor.1.gz DESTINATION share/${lang}/man1
            RENAME zelnor-headless.1.gz COMPONENT headless)
endforeach()

# --- Debian packages: cpack -G DEB makes zelnor and zelnor-headless
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL headless desktop)
set(CPACK_PACKAGE_NAME zelnor)
set(CPACK_PACKAGE_VERSION ${ZELNOR_VERSION_TEXT})
set(CPACK_PACKAGE_CONTACT "${ZELNOR_AUTHOR} <${ZELNOR_CONTACT}>")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME zelnor)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME zelnor-headless)
# Each package's own summary is the first line of its description: CPack puts a
# project-wide summary before it unless that is left at CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "show physical memory and release half of it
Zelnor shows the machine's physical memory (total, free, usage) in a
small window (in Japanese or English, as the locale asks) and, on request,
claims half of it in ten really resident blocks with a progress bar and frees
it again. It stops in time rather than let the kernel end other programs.
It can also stay in the notification area, showing the usage in its icon.")
set(CPACK_COMPONENT_HEADLESS_DESCRIPTION "release half of physical memory, without a display
zelnor-headless is Zelnor's unattended release for machines without a
display: it claims half of physical memory in ten really resident blocks and
frees it again, stopping in time rather than let the kernel end other
programs, and records each run on standard output and, for Prometheus'
textfile collector, in a metrics file. Hourly systemd timers for a user's
session and for the whole machine come with it, off until enabled.
It needs no toolkit and no display library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZELNOR_HOMEPAGE})
# Libraries from the binaries themselves (dpkg-shlibdeps), plus what is found at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A rebuild of the same version gets a revision (cmake -DZELNOR_DEB_REVISION=2: 3.00-2).
set(ZELNOR_DEB_REVISION "" CACHE STRING "The Debian packages' revision (empty: none)")
set(ZELNOR_DEB_VERSION ${ZELNOR_VERSION_TEXT})
if(ZELNOR_DEB_REVISION)
    if(NOT ZELNOR_DEB_REVISION MATCHES "^[0-9A-Za-z.+~]+$")
        message(FATAL_ERROR "ZELNOR_DEB_REVISION '${ZELNOR_DEB_REVISION}' is no Debian revision")
    endif()
    set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZELNOR_DEB_REVISION})
    string(APPEND ZELNOR_DEB_VERSION "-${ZELNOR_DEB_REVISION}")
endif()
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "zelnor-headless (= ${ZELNOR_DEB_VERSION}), fonts-ipafont-gothic, xdg-utils")
# The machine's timer: off on install, stopped on removal, its links and state gone on purge.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/headless/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/headless/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/headless/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/headless/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)

# Benchmarks: built with the project, run by hand (they print figures, they do not pass or fail).
add_executable(bare_window bench/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
set_target_properties(bare_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(claim_bench bench/claim_bench.cpp)
target_link_libraries(claim_bench PRIVATE zelnor_claim_process zelnor_console)
target_compile_definitions(claim_bench PRIVATE ZELNOR_CLAIM_WORKER="$<TARGET_FILE:zelnor-claim>")
zelnor_implementation(claim_bench)
set_target_properties(claim_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
