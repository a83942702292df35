// Another program's hotkey, for the Windows tests: registers Ctrl+Alt+F11, says
// "held" on standard output, and keeps it until killed.
#include <windows.h>

#include <cstdio>

int main()
{
    if (::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, VK_F11) == FALSE) {
        std::printf("not held: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) { }
    return 0;
}
