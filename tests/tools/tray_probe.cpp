// tray_probe: looks at the resident copy's notification-area icon from another
// process, as the shell sees it.
//   tray_probe restart FILE   the shell forgets the icon (as when it restarts)
//                             and "TaskbarCreated" is sent: the icon must come
//                             back.
// The verdict goes to FILE (started inside a Wine desktop, the probe's own output
// and status go nowhere): a line "PASS: …", "FAIL: …" or "NONE: …" (no resident
// copy). The exit status says the same: 0, 1, 2.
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
    if (argc != 3 || std::strcmp(argv[1], "restart") != 0) {
        std::fputs("usage: tray_probe restart FILE\n", stderr);
        return 2;
    }
    const auto verdict = [&](int status, const char* line) {
        if (FILE* out = std::fopen(argv[2], "w")) {
            std::fprintf(out, "%s\n", line);
            std::fclose(out);
        }
        std::puts(line);
        return status;
    };
    const HWND window = ::FindWindowW(L"ZelnorTray", nullptr);
    if (window == nullptr) {
        return verdict(2, "NONE: no resident copy's icon window");
    }
    if (!shownWithin(window, 100)) {
        return verdict(1, "FAIL: the icon is not in the notification area");
    }
    NOTIFYICONDATAW gone = icon(window);
    ::Shell_NotifyIconW(NIM_DELETE, &gone);
    if (shown(window)) {
        return verdict(1, "FAIL: the shell kept an icon it was told to forget");
    }
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
    if (!shownWithin(window, 100)) {
        return verdict(1, "FAIL: after TaskbarCreated the icon did not come back");
    }
    return verdict(0, "PASS: the icon forgotten by the shell came back on TaskbarCreated");
}
