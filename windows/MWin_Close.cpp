#include "windows/MWin_Close.h"

void RemoveCloseCommand(os::HWND hWnd)
{
    const forms::HMENU menu = forms::GetSystemMenu(hWnd, false);
    // 6 before 5, so that 5 still names the separator.
    forms::DeleteMenu(menu, 6, forms::MF_BYPOSITION);
    forms::DeleteMenu(menu, 5, forms::MF_BYPOSITION);
    forms::DrawMenuBar(hWnd);
}
