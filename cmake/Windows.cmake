# Zelnor on Windows: the operating system and the forms runtime on Win32,
# cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake), shipped as a zip and
# an installer. Included by the top-level CMakeLists.txt.
enable_language(RC)
# Every program a single file that needs only Windows' own DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# --- platform/win32: the operating system and the forms runtime on Win32
add_library(zelnor_win32 STATIC
    platform/win32/WindowsApi.h
    platform/win32/Win32Platform.h platform/win32/Win32Platform.cpp
    platform/win32/Win32Desktop.h platform/win32/Win32Desktop.cpp
    platform/win32/Win32Forms.h platform/win32/Win32Forms.cpp
    platform/win32/Win32Form.h platform/win32/Win32Form.cpp
    platform/win32/Win32Control.h platform/win32/Win32Control.cpp
    platform/win32/Win32Drawing.h platform/win32/Win32Drawing.cpp
    platform/win32/Win32Label.h platform/win32/Win32Label.cpp
    platform/win32/Win32TextBox.h platform/win32/Win32CommandButton.h
    platform/win32/Win32Choices.h platform/win32/Win32Choices.cpp
    platform/win32/Win32PictureBox.h platform/win32/Win32PictureBox.cpp
    platform/win32/Win32MenuItem.h platform/win32/Win32MenuItem.cpp
    platform/win32/Win32Timer.h
    platform/win32/Win32TrayIcon.h platform/win32/Win32TrayIcon.cpp
    platform/win32/Win32EventLoop.h platform/win32/Win32EventLoop.cpp
    platform/win32/Win32Accessible.h platform/win32/Win32Accessible.cpp
    # Under Wine on Linux a memory cgroup limits the program: its files are read
    # as on Linux, through Wine.
    platform/win32/WineHost.cpp)
target_link_libraries(zelnor_win32 PUBLIC zelnor_procfs Threads::Threads PRIVATE user32 gdi32 comctl32
                      advapi32)
zelnor_implementation(zelnor_win32)
target_compile_definitions(zelnor_win32 PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The Event Log's message table (one message: the entry's own text).
find_program(ZELNOR_WINDMC NAMES x86_64-w64-mingw32-windmc windmc REQUIRED)
set(ZELNOR_EVENTS_DIR ${CMAKE_BINARY_DIR}/generated/events)
add_custom_command(OUTPUT ${ZELNOR_EVENTS_DIR}/MSG00409.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELNOR_EVENTS_DIR}
    COMMAND ${ZELNOR_WINDMC} -r ${ZELNOR_EVENTS_DIR} -h ${ZELNOR_EVENTS_DIR}
            ${CMAKE_SOURCE_DIR}/resources/windows/zelnor-events.mc
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/windows/zelnor-events.mc VERBATIM)
configure_file(resources/windows/zelnor.rc.in ${CMAKE_BINARY_DIR}/generated/zelnor.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/zelnor.rc PROPERTIES
    OBJECT_DEPENDS ${ZELNOR_EVENTS_DIR}/MSG00409.bin)
add_executable(Zelnor WIN32 WinMain.cpp ${CMAKE_BINARY_DIR}/generated/zelnor.rc)
target_link_libraries(Zelnor PRIVATE zelnor_windows zelnor_win32 zelnor_console)
zelnor_implementation(Zelnor)
target_compile_definitions(Zelnor PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_options(Zelnor PRIVATE -municode)
set_target_properties(Zelnor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZELNOR_PROGRAM_DIR} OUTPUT_NAME Zelnor)

# --- packages: a zip to unpack anywhere, and an installer (NSIS)
set(ZELNOR_PACKAGE_NAME Zelnor-${ZELNOR_VERSION_TEXT}-win64)
set(ZELNOR_ZIP ${CMAKE_BINARY_DIR}/${ZELNOR_PACKAGE_NAME}.zip)
set(ZELNOR_INSTALLER ${CMAKE_BINARY_DIR}/${ZELNOR_PACKAGE_NAME}-setup.exe)
set(stage ${CMAKE_BINARY_DIR}/package/${ZELNOR_PACKAGE_NAME})
add_custom_command(OUTPUT ${ZELNOR_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zelnor> ${ZELNOR_PROGRAM_DIR}/Zelnor.hlp
            ${ZELNOR_PROGRAM_DIR}/Zelnor.html ${ZELNOR_PROGRAM_DIR}/Zelnor.en.html ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/windows/readme-ja.txt ${stage}/お読みください.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/windows/readme-en.txt ${stage}/README.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
            ${CMAKE_COMMAND} -E tar cf ${ZELNOR_ZIP} --format=zip ${ZELNOR_PACKAGE_NAME}
    DEPENDS Zelnor ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/resources/windows/readme-ja.txt
            ${CMAKE_SOURCE_DIR}/resources/windows/readme-en.txt
    VERBATIM)
configure_file(resources/windows/zelnor.nsi.in ${CMAKE_BINARY_DIR}/generated/zelnor.nsi @ONLY)
find_program(MAKENSIS makensis REQUIRED)
add_custom_command(OUTPUT ${ZELNOR_INSTALLER}
    COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 ${CMAKE_BINARY_DIR}/generated/zelnor.nsi
    DEPENDS Zelnor ${CMAKE_BINARY_DIR}/generated/zelnor.nsi ${CMAKE_SOURCE_DIR}/resources/windows/readme-ja.txt
            ${CMAKE_SOURCE_DIR}/resources/windows/readme-en.txt
    VERBATIM)
# An MSI for Group Policy, Intune and the like (wixl, Debian's msitools): built
# in a folder of its own that holds the files it names.
find_program(ZELNOR_WIXL wixl REQUIRED)
find_program(ZELNOR_MSIBUILD msibuild REQUIRED)
set(ZELNOR_MSI ${CMAKE_BINARY_DIR}/${ZELNOR_PACKAGE_NAME}.msi)
set(msistage ${CMAKE_BINARY_DIR}/msi)
configure_file(resources/windows/zelnor.wxs.in ${msistage}/zelnor.wxs @ONLY)
add_custom_command(OUTPUT ${ZELNOR_MSI}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zelnor> ${ZELNOR_PROGRAM_DIR}/Zelnor.hlp
            ${ZELNOR_PROGRAM_DIR}/Zelnor.html ${ZELNOR_PROGRAM_DIR}/Zelnor.en.html
            ${CMAKE_SOURCE_DIR}/resources/icons/zelnor.ico ${msistage}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${msistage}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/windows/readme-en.txt ${msistage}/README.txt
    COMMAND ${CMAKE_COMMAND} -E rm -f ${ZELNOR_MSI}
    COMMAND ${CMAKE_COMMAND} -E chdir ${msistage} ${ZELNOR_WIXL} -a x64 -o ${ZELNOR_MSI} zelnor.wxs
    # wixl keeps its own secure properties only, and removes an older version last.
    COMMAND ${ZELNOR_MSIBUILD} ${ZELNOR_MSI} -q
            "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;SCHEDULE;THRESHOLD;TEXTFILEDIR' WHERE Property = 'SecureCustomProperties'"
    COMMAND ${ZELNOR_MSIBUILD} ${ZELNOR_MSI} -q
            "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'RemoveExistingProducts'"
    DEPENDS Zelnor ${msistage}/zelnor.wxs ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/resources/windows/readme-en.txt
            ${CMAKE_SOURCE_DIR}/resources/icons/zelnor.ico
    VERBATIM)
add_custom_target(packages ALL DEPENDS ${ZELNOR_ZIP} ${ZELNOR_INSTALLER} ${ZELNOR_MSI})

if(ZELNOR_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()

# Benchmark: built with the project, run by hand under Wine or on Windows (it
# prints figures, it does not pass or fail).
add_executable(bare_window WIN32 bench/bare_window_win32.cpp)
target_link_options(bare_window PRIVATE -municode)
set_target_properties(bare_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(claim_bench bench/claim_bench_win32.cpp)
target_link_libraries(claim_bench PRIVATE zelnor_memory zelnor_win32 zelnor_console)
zelnor_implementation(claim_bench)
target_compile_definitions(claim_bench PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
set_target_properties(claim_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(tray_cost bench/tray_cost_win32.cpp)
target_link_libraries(tray_cost PRIVATE zelnor_windows zelnor_win32)
target_link_options(tray_cost PRIVATE -municode)
zelnor_implementation(tray_cost)
target_compile_definitions(tray_cost PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
set_target_properties(tray_cost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
