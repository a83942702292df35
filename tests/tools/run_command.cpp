// run_command: starts the command line in the environment variable
// ZELNOR_COMMAND exactly as written (as a fleet tool or a script starts an
// installer's command: CreateProcess with the whole line, no argument vector to
// re-quote), waits for it to end and ends with its exit code; 255 when it could
// not be started.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain()
{
    const DWORD size = ::GetEnvironmentVariableW(L"ZELNOR_COMMAND", nullptr, 0);
    if (size == 0) {
        std::fputs("run_command: ZELNOR_COMMAND is not set\n", stderr);
        return 255;
    }
    std::vector<wchar_t> line(size);
    ::GetEnvironmentVariableW(L"ZELNOR_COMMAND", line.data(), size);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "run_command: could not start it (error %lu)\n", ::GetLastError());
        return 255;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
