// Zelnor on Windows: make the platform and the forms runtime, run the main window.
#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32Forms.h"
#include "platform/win32/Win32Platform.h"
#include "windows/frmZelnor.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    Win32Platform win32Platform;
    setPlatform(&win32Platform);
    win32forms::Win32Runtime runtime;
    frmZelnor window;
    window.Form_Load();
    window.Me->Show();
    return runtime.Run();
}
