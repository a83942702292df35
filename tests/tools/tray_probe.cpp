// tray_probe: looks at the resident copy's notification-area icon from another
// process, as the shell sees it.
//   tray_probe restart   the shell forgets the icon (as when it restarts) and
//                        sends "TaskbarCreated": the icon must come back.
// Exit status 0 when it held, 1 when not, 2 when there is no resident copy.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>

namespace {

// The icon of the resident copy's hidden window, with nothing to change in it.
NOTIFYICONDATAW icon(HWND window)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    return data;
}

// A change of nothing is refused for an icon the shell does not have.
bool shown(HWND window)
{
    NOTIFYICONDATAW data = icon(window);
    data.uFlags = 0;
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool shownWithin(HWND window, int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        if (shown(window)) {
            return true;
        }
        ::Sleep(100);
    }
    return shown(window);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 || std::strcmp(argv[1], "restart") != 0) {
        std::fputs("usage: tray_probe restart\n", stderr);
        return 2;
    }
    const HWND window = ::FindWindowW(L"ZelnorTray", nullptr);
    if (window == nullptr) {
        std::puts("no resident copy's icon window");
        return 2;
    }
    if (!shownWithin(window, 100)) {
        std::puts("FAIL: the icon is not in the notification area");
        return 1;
    }
    NOTIFYICONDATAW gone = icon(window);
    ::Shell_NotifyIconW(NIM_DELETE, &gone);
    if (shown(window)) {
        std::puts("FAIL: the shell kept an icon it was told to forget");
        return 1;
    }
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 10000,
                          &result);
    if (!shownWithin(window, 100)) {
        std::puts("FAIL: after TaskbarCreated the icon did not come back");
        return 1;
    }
    std::puts("the icon forgotten by the shell came back on TaskbarCreated");
    return 0;
}
