#pragma once

// Small drawing helpers of the Win32 forms runtime: handles, dots per inch,
// colours, fonts and the room a text takes.

#include "platform/Forms.h"
#include "platform/win32/WindowsApi.h"

#include <string>

namespace win32 {

inline HWND native(forms::HWND h)
{
    return reinterpret_cast<HWND>(h);
}
inline forms::HWND handle(HWND h)
{
    return reinterpret_cast<forms::HWND>(h);
}

/// The window's dots per inch (the screen's for none).
unsigned dpiOf(HWND window);

/// Twips in pixels at `dpi`, rounded to the nearest.
int pixels(double twips, unsigned dpi);

/// The header of a 32-bit top-down bitmap (rows from the top), `width` by
/// `height` pixels, for CreateDIBSection and GetDIBits.
inline BITMAPINFO topDownBitmap(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

/// A colour of the forms seam (system colours included) as GDI's.
COLORREF colourRef(forms::Colour c);

/// The face drawn for `asked`: the first, of it, Gothic faces with its metrics,
/// well-known faces and then every installed one, that has a glyph for each
/// character the windows show in the interface's language, fixed pitch before
/// proportional (the report lines up in columns); empty for the GUI font.
std::wstring chooseFace(const std::u16string& asked);

/// The font asked for, in the face chooseFace() gives; `crisp` without anti-aliasing.
HFONT makeFont(const forms::Font& font, unsigned dpi, bool crisp = false);

/// The room `text` takes in `font` on the window's screen: the widest line
/// across, all its lines down.
SIZE textExtent(HWND window, const std::u16string& text, HFONT font);

// A font object that frees itself.
struct Font {
    HFONT handle = nullptr;
    forms::Font design; // the face and size asked for
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font() { reset(nullptr); }
    void reset(HFONT f)
    {
        if (handle != nullptr) {
            ::DeleteObject(handle);
        }
        handle = f;
    }
};

} // namespace win32
