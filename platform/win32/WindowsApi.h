#pragma once

// <windows.h> for the Win32 implementation, beside the program's own names.
// The Windows headers name a memory structure, two handle types and a menu flag
// as the program does; here theirs are WIN32_MEMORYSTATUS, WIN32_HWND and
// WIN32_HMENU, and the program keeps its own. Include this before any header of
// the program.

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#define UNICODE
#define _UNICODE
#define MEMORYSTATUS WIN32_MEMORYSTATUS
#define HWND WIN32_HWND
#define HMENU WIN32_HMENU
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <shellapi.h>
#undef MEMORYSTATUS
#undef HWND
#undef HMENU
#undef MF_BYPOSITION
#undef ShellExecute
#undef GetSystemMenu
#undef DeleteMenu
#undef DrawMenuBar

#include <string>

namespace win32 {

/// Windows' wide text and the program's 16-bit text are the same units.
inline std::wstring wide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}
inline std::u16string narrow(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace win32
