#pragma once

// <windows.h> for the Win32 implementation. The program's own Win32-named types
// live in the seams' namespaces (os::HWND, forms::HMENU, os::MEMORYSTATUS), so
// Windows' names stay as Windows has them. Two of Windows' names are macros
// that would rewrite the seams' own (forms::MF_BYPOSITION and
// os::Platform::ShellExecute): here the first is a constant like the rest and
// the second is called by its wide name, ShellExecuteW.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <shellapi.h>

#undef MF_BYPOSITION
constexpr UINT MF_BYPOSITION = 0x0400;
#undef ShellExecute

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

/// The text of a window or control.
inline std::u16string windowText(HWND window)
{
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

} // namespace win32
