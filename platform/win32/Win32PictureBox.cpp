#include "platform/win32/Win32PictureBox.h"

namespace win32 {

void PictureBox::Print(const std::u16string& text)
{
    // Text does not take a raster mode in GDI; it is drawn into a mask and the
    // mode applied to the pixels the glyphs cover, as for any other drawing.
    const unsigned dpi = dpiOf(m_hwnd);
    const int x = pixels(m_x, dpi);
    const int y = pixels(m_y, dpi);
    HDC maskDc = ::CreateCompatibleDC(m_dc);
    BITMAPINFO info = topDownBitmap(m_width, m_height);
    uint32_t* mask = nullptr;
    HBITMAP maskBitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&mask), nullptr, 0);
    if (maskDc == nullptr || maskBitmap == nullptr || mask == nullptr) {
        // GDI out of room: the text is not drawn, the next line still goes below it.
        if (maskBitmap != nullptr) {
            ::DeleteObject(maskBitmap);
        }
        if (maskDc != nullptr) {
            ::DeleteDC(maskDc);
        }
        m_x = 0;
        m_y += TextHeight(text);
        return;
    }
    HGDIOBJ oldBitmap = ::SelectObject(maskDc, maskBitmap);
    RECT all{0, 0, m_width, m_height};
    ::FillRect(maskDc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldFont = ::SelectObject(maskDc, m_font.handle);
    ::SetBkMode(maskDc, TRANSPARENT);
    ::SetTextColor(maskDc, RGB(255, 255, 255));
    const std::wstring w = wide(text);
    ::TextOutW(maskDc, x, y, w.c_str(), static_cast<int>(w.size()));
    ::GdiFlush();
    const COLORREF fore = colourRef(m_fore);
    const uint32_t pen = (GetRValue(fore) << 16) | (GetGValue(fore) << 8) | GetBValue(fore);
    for (LONG i = 0; i < m_width * m_height; ++i) {
        if ((mask[i] & 0xFFFFFF) != 0) {
            const uint32_t pixel = m_bits[i] & 0xFFFFFF;
            m_bits[i] = m_mode == vbNotXorPen ? (~(pixel ^ pen) & 0xFFFFFF) : pen;
        }
    }
    ::SelectObject(maskDc, oldFont);
    ::SelectObject(maskDc, oldBitmap);
    ::DeleteObject(maskBitmap);
    ::DeleteDC(maskDc);
    m_x = 0;
    m_y += TextHeight(text);
}

LRESULT CALLBACK pictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* box = reinterpret_cast<PictureBox*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (box == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return box->proc(message, wParam, lParam);
}

void registerPictureClass(WNDCLASSEXW windowClass)
{
    windowClass.lpszClassName = kPictureClass;
    windowClass.lpfnWndProc = pictureProc;
    ::RegisterClassExW(&windowClass);
}

} // namespace win32
