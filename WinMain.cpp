// Zelnor on Windows: make the platform, the forms runtime and the event loop,
// run the main window.
#include "platform/win32/WindowsApi.h"

#include "memory/MReleaseRun.h"
#include "platform/Translate.h"
#include "platform/console/ConsoleEventLoop.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32Forms.h"
#include "platform/win32/Win32Platform.h"
#include "windows/MResident.h"
#include "windows/frmZelnor.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Japanese for a Japanese user interface, English for every other.
    SetUiLanguage(LanguageFromLangId(::GetUserDefaultUILanguage()));
    win32::Win32Platform win32Platform;
    os::setPlatform(&win32Platform);
    const CommandSwitches switches = ReadSwitches(win32Platform.Command());
    // The installers' "--register-task" and "--unregister-task": the machine's
    // hourly task, and nothing else.
    if (switches.task != GnuOptions::Task::None) {
        win32::Win32Desktop schedulerDesktop;
        desktop::setDesktop(&schedulerDesktop);
        win32Platform.End(ScheduleHourlyRelease(switches));
    }
    // "--no-window": a task run as the system, on no user's desktop. The run
    // tells its outcome on standard output and error and in the Event Log.
    if (switches.Automatic() && switches.noWindow) {
        console::ConsoleEventLoop consoleLoop;
        events::setEventLoop(&consoleLoop);
        const Clocks clocks = SystemClocks();
        UnattendedRun run(switches, {}, clocks);
        win32Platform.End(run.RunWithoutWindow([&switches, &clocks] { CheckInstance(switches, clocks); }));
    }
    win32::Win32Desktop win32Desktop;
    desktop::setDesktop(&win32Desktop);
    win32::Win32Runtime runtime;
    win32::Win32EventLoop eventLoop;
    events::setEventLoop(&eventLoop);
    frmZelnor window;
    window.Form_Load();
    const auto resident = ShowMainWindow(window, {});
    return runtime.Run();
}
