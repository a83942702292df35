// What the notification-area icon leaves behind on Windows: the resident copy's
// icon redrawn 10,000 times (its figure changing at every reading, from a source
// of figures of this benchmark's own), and the process's GDI and USER objects
// counted after the first hundred changes and at the end. Prints figures; the
// goal is no growth. Runs where a task bar is (Windows, or a Wine desktop:
// wine explorer /desktop=bench,640x480 tray_cost.exe).
//   tray_cost.exe [changes [file]]   (default 10000; the figures also to `file`,
//   for a start inside a Wine desktop, whose output goes nowhere)
#include "platform/win32/WindowsApi.h"

#include <psapi.h>

#include "platform/EventLoop.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32Forms.h"
#include "platform/win32/Win32Platform.h"
#include "windows/MResident.h"
#include "windows/frmZelnor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The real platform with figures that change at every reading: the usage walks
// from 1 to 99 % and back.
class ChangingFigures : public win32::Win32Platform {
public:
    bool GlobalMemoryStatus(os::MEMORYSTATUS& status) override
    {
        if (!Win32Platform::GlobalMemoryStatus(status)) {
            return false;
        }
        ++m_reading;
        const int64_t usage = 1 + m_reading % 99;
        status.dwAvailPhys = status.dwTotalPhys / 100 * (100 - usage);
        return true;
    }

private:
    int64_t m_reading = 0;
};

struct Objects {
    DWORD gdi;
    DWORD user;
    SIZE_T privateKiB; // its own memory (private, else the working set): leaked objects grow it
};

Objects objectsNow()
{
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                              sizeof memory);
    return {::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS),
            ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS),
            std::max(memory.PrivateUsage, memory.WorkingSetSize) / 1024};
}

void pump()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    const long changes = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 10000;
    ChangingFigures platform;
    os::setPlatform(&platform);
    win32::Win32Runtime runtime;
    win32::Win32EventLoop eventLoop;
    events::setEventLoop(&eventLoop);
    frmZelnor window;
    window.Form_Load();
    Resident resident(window, {}, std::nullopt);
    for (int i = 0; i < 50 && !resident.Start(); ++i) {
        ::Sleep(100);
        pump();
    }
    if (!resident.Icon) {
        std::fputs("no notification area here (run it in a Wine desktop or on Windows)\n", stderr);
        return 1;
    }
    Objects first{};
    const DWORD started = ::GetTickCount();
    for (long i = 1; i <= changes; ++i) {
        resident.Timer_Timer();
        pump();
        if (i == 100) {
            first = objectsNow();
        }
    }
    const Objects last = objectsNow();
    char figures[512];
    std::snprintf(figures, sizeof figures,
                  "icon redrawn %ld times in %.1f s\n"
                  "  GDI objects: %lu after 100 changes, %lu at the end (goal: unchanged)\n"
                  "  USER objects: %lu after 100 changes, %lu at the end (goal: unchanged)\n"
                  "  memory: %lu KiB after 100 changes, %lu KiB at the end\n"
                  "%s",
                  changes, (::GetTickCount() - started) / 1000.0, static_cast<unsigned long>(first.gdi),
                  static_cast<unsigned long>(last.gdi), static_cast<unsigned long>(first.user),
                  static_cast<unsigned long>(last.user), static_cast<unsigned long>(first.privateKiB),
                  static_cast<unsigned long>(last.privateKiB),
                  last.gdi == 0 && last.user == 0
                      ? "  (no object counts here: Wine answers GetGuiResources with 0; the memory\n"
                        "   tells whether icons or bitmaps were left behind)\n"
                      : "");
    std::fputs(figures, stdout);
    std::fflush(stdout);
    if (argc > 2) {
        if (FILE* out = _wfopen(argv[2], L"w")) {
            std::fputs(figures, out);
            std::fclose(out);
        }
    }
    ::ExitProcess(0);
}
