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
#include <objbase.h>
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

/// A function of a Windows DLL that the program needs only now and then (COM,
/// screen readers, the shell), loaded from the system folder on first use so a
/// start does not load the DLL and all it brings; nullptr when it is missing.
template <class Function> Function systemFunction(const wchar_t* dll, const char* name)
{
    HMODULE module = ::GetModuleHandleW(dll);
    if (module == nullptr) {
        module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return module == nullptr ? nullptr
                             : reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

/// Sets up COM on the calling thread the first time it is needed there (screen
/// readers, the shell's handlers). It stays up as long as the thread.
inline void useComOnThisThread()
{
    thread_local const bool ready = [] {
        using CoInitializeExFn = HRESULT(WINAPI*)(void*, DWORD);
        static const auto coInitializeEx = systemFunction<CoInitializeExFn>(L"ole32.dll", "CoInitializeEx");
        return coInitializeEx != nullptr && SUCCEEDED(coInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }();
    (void)ready;
}

/// ShellExecuteW, with COM ready for the shell's handlers.
inline HINSTANCE shellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                              const wchar_t* directory, int show)
{
    using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static const auto shellExecuteW = systemFunction<ShellExecuteWFn>(L"shell32.dll", "ShellExecuteW");
    if (shellExecuteW == nullptr) {
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_NOASSOC));
    }
    useComOnThisThread();
    return shellExecuteW(owner, verb, file, parameters, directory, show);
}

/// The text of a window or control.
inline std::u16string windowText(HWND window)
{
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

} // namespace win32
