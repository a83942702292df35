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
    platform/win32/Win32Forms.h platform/win32/Win32Forms.cpp)
target_link_libraries(zelnor_win32 PUBLIC zelnor_platform Threads::Threads PRIVATE user32 gdi32 comctl32 shell32
                      advapi32)
target_compile_definitions(zelnor_win32 PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00)

configure_file(resources/windows/zelnor.rc.in ${CMAKE_BINARY_DIR}/generated/zelnor.rc @ONLY)
add_executable(Zelnor WIN32 platform/win32/Win32Main.cpp ${CMAKE_BINARY_DIR}/generated/zelnor.rc)
target_link_libraries(Zelnor PRIVATE zelnor_windows zelnor_win32)
target_compile_definitions(Zelnor PRIVATE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_options(Zelnor PRIVATE -municode)
set_target_properties(Zelnor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZELNOR_PROGRAM_DIR} OUTPUT_NAME Zelnor)

if(ZELNOR_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()
