/*
 * Answers WM_GETOBJECT from the control's facts as they are at that moment; a zero answer and all
 * other messages go on down the subclass chain.
 */
#include "platform/win32/Win32Control.h"

namespace win32 {

LRESULT CALLBACK accessibleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR control)
{
    if (message == WM_GETOBJECT) {
        // The cast needs the Native pointer that Control registers, not one to the derived
        // control.
        if (const LRESULT r
            = answerGetObject(hwnd, wParam, lParam, reinterpret_cast<Native*>(control)->accessibleFacts());
            r != 0) {
            return r;
        }
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace win32
