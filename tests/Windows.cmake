# The Windows tests, run under Wine: the toolkit-free tests above, and the Win32
# forms runtime and platform with real windows. The test command sets up Wine
# (its own prefix in the build folder, Japanese faces substituted to IPAGothic,
# Wine's services started, its own Xvfb display) before CTest runs.
set_tests_properties(${core_tests} PROPERTIES ENVIRONMENT "WINEDEBUG=-all")

# The Win32 forms runtime with real windows, on Wine's display.
zelnor_core_test(tst_Win32Forms platform/win32/tst_Win32Forms.cpp LIBS zelnor_windows zelnor_win32)
target_link_libraries(tst_Win32Forms PRIVATE user32 gdi32 oleacc oleaut32)
# It takes a few seconds (15 on a first run in a new prefix): a hang fails it soon.
set_tests_properties(tst_Win32Forms PROPERTIES ENVIRONMENT "WINEDEBUG=-all" RUN_SERIAL TRUE TIMEOUT 120)

# The report whole in a Japanese session too (Wine then takes Japanese faces and
# code pages by itself); the test command generates the locale.
add_test(NAME tst_Win32Forms_ja COMMAND tst_Win32Forms "-tc=*three lines whole*,*sizes follow*")
set_tests_properties(tst_Win32Forms_ja PROPERTIES ENVIRONMENT "WINEDEBUG=-all;LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8"
                     RUN_SERIAL TRUE TIMEOUT 120)

# The operating system on Win32.
zelnor_core_test(tst_Win32Platform platform/win32/tst_Win32Platform.cpp LIBS zelnor_win32)
target_link_libraries(tst_Win32Platform PRIVATE psapi)
set_tests_properties(tst_Win32Platform PROPERTIES ENVIRONMENT "WINEDEBUG=-all")

# What the built program carries (version information, icon, cursor, manifest).
zelnor_core_test(tst_Win32Resources platform/win32/tst_Win32Resources.cpp LIBS zelnor_win32)
target_link_libraries(tst_Win32Resources PRIVATE version)
add_dependencies(tst_Win32Resources Zelnor)
set_tests_properties(tst_Win32Resources PROPERTIES ENVIRONMENT "WINEDEBUG=-all" WORKING_DIRECTORY ${ZELNOR_PROGRAM_DIR})

find_program(ZELNOR_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump REQUIRED)

# The layering holds in this build too: the same source check, and the
# toolkit-free tests import no windowing DLL.
add_test(NAME layering COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layering.sh ${CMAKE_SOURCE_DIR} windows
                               ${core_test_programs})
set_tests_properties(layering PROPERTIES ENVIRONMENT "OBJDUMP=${ZELNOR_OBJDUMP}")

# Zelnor.exe needs nothing beside it but Windows.
add_test(NAME imports_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/imports.sh ${ZELNOR_OBJDUMP}
                                      $<TARGET_FILE:Zelnor>)

# The built program and its installer from outside.
add_test(NAME blackbox_windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/blackbox.sh $<TARGET_FILE:Zelnor> ${ZELNOR_INSTALLER})
set_tests_properties(blackbox_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
# The resident copy in the notification area of a Wine desktop's task bar; the
# probe looks at its icon from outside, as the shell does.
add_executable(tray_probe tools/tray_probe.cpp)
target_compile_definitions(tray_probe PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
target_link_libraries(tray_probe PRIVATE shell32 user32)
add_test(NAME tray_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/tray.sh $<TARGET_FILE:Zelnor>
                                   $<TARGET_FILE:tray_probe>)
set_tests_properties(tray_windows PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# An unattended release beside the resident copy: a claim of half of memory under
# Wine, in a time of its own.
add_test(NAME tray_beside_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/tray.sh
                                          $<TARGET_FILE:Zelnor> $<TARGET_FILE:tray_probe> beside)
set_tests_properties(tray_beside_windows PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# The resident copy's hotkey through RegisterHotKey: held by another program, pressed.
add_executable(hold_hotkey tools/hold_hotkey.cpp)
target_link_libraries(hold_hotkey PRIVATE user32)
add_test(NAME hotkey_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/hotkey.sh $<TARGET_FILE:Zelnor>
                                     $<TARGET_FILE:hold_hotkey>)
set_tests_properties(hotkey_windows PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# Starts a command line as written and waits for it, as a fleet tool does.
add_executable(run_command tools/run_command.cpp)
target_link_options(run_command PRIVATE -municode)
# The installer's scheduled release, in a fresh prefix of its own.
add_test(NAME installer_schedule_windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/schedule.sh ${ZELNOR_INSTALLER}
                 $<TARGET_FILE:run_command>)
set_tests_properties(installer_schedule_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# The MSI as fleet tools deploy it, in a fresh prefix of its own.
add_test(NAME installer_msi_windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/msi.sh ${ZELNOR_MSI} $<TARGET_FILE:run_command>)
set_tests_properties(installer_msi_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# "/AUTO=1" in a session that a memory cgroup limits to 1 GiB (needs root and a
# writable cgroup controller; skipped otherwise).
add_test(NAME auto_cgroup_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/auto_cgroup.sh $<TARGET_FILE:Zelnor>)
set_tests_properties(auto_cgroup_windows PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

# The windows at 96, 120, 144 and 192 dots per inch (Wine's server restarted for each).
add_test(NAME dpi_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/dpi.sh $<TARGET_FILE:tst_Win32Forms>)
set_tests_properties(dpi_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# A first run in a fresh prefix, without the test prefix's face substitutions.
add_test(NAME fresh_prefix_fonts_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/fresh_prefix_fonts.sh
                                                 $<TARGET_FILE:tst_Win32Forms>)
set_tests_properties(fresh_prefix_fonts_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# Where Windows shows English (the version resource's English block, the English
# installer), no Japanese.
add_test(NAME english_strings_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/english_strings.sh
                                              ${CMAKE_BINARY_DIR}/generated/zelnor.rc ${CMAKE_BINARY_DIR}/generated/zelnor.nsi)

# Two prefixes sharing the desktop's menu: an uninstall takes only its own entries.
add_test(NAME installer_menus_windows COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/menus.sh ${ZELNOR_INSTALLER})
set_tests_properties(installer_menus_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# The uninstaller with the resident copy running: it ends the copy, then removes everything.
add_test(NAME installer_running_copy_windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/win32/uninstall_running.sh ${ZELNOR_INSTALLER})
set_tests_properties(installer_running_copy_windows PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
