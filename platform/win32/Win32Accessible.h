#pragma once

// What screen readers are told of the program's controls on Win32: Windows' own
// accessible object for the control's window, with the control's name, and for
// the progress box its role and percent, in front.

#include "platform/win32/WindowsApi.h"

#include <optional>
#include <string>

namespace win32 {

/// IAccessible's interface id, {618736E0-3C3D-11CF-810C-00AA00389B71}, as a value
/// of our own (the import library hands out a stub's address for the data).
inline constexpr IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

/// What a screen reader is to hear of a control, where it differs from what
/// Windows says of its window by itself.
struct AccessibleFacts {
    std::u16string name; // empty: Windows' own (the window text)
    std::optional<long> role; // ROLE_SYSTEM_...
    std::optional<std::u16string> value;
};

/// The answer to WM_GETOBJECT for the client object of `hwnd` (0 for any other
/// object: Windows answers those itself).
LRESULT answerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam, const AccessibleFacts& facts);

/// Tells screen readers that the control's value changed.
void valueChanged(HWND hwnd);

} // namespace win32
