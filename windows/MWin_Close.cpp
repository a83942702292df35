#include "windows/MWin_Close.h"

void RemoveCloseCommand(HWND hWnd)
{
    const HMENU menu = GetSystemMenu(hWnd, false);
    // 6 before 5, so that 5 still names the separator.
    DeleteMenu(menu, 6, MF_BYPOSITION);
    DeleteMenu(menu, 5, MF_BYPOSITION);
    DrawMenuBar(hWnd);
}
