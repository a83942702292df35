// Zelnor on Windows: make the platform, the forms runtime and the event loop,
// run the main window.
#include "platform/win32/WindowsApi.h"

#include "platform/Translate.h"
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
