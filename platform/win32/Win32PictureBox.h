/*
 * Keeps a picture in a memory bitmap that is created once, at the size the client area has at
 * construction. Cls and FillBox draw into it through m_dc, and proc copies it to the window on
 * WM_PAINT. Cls and Refresh invalidate the window, while FillBox changes only the bitmap, so a box
 * shows at the next paint. Coordinates and sizes cross the interface in units of 1440 to the inch
 * and are converted with the window's dpi.
 */
#pragma once

// The picture box of the Win32 forms runtime.

#include "platform/Text.h"
#include "platform/win32/Win32Control.h"

#include <algorithm>
#include <cstdint>

namespace win32 {

inline constexpr wchar_t kPictureClass[] = L"ZelnorPicture";

/// Registers the picture box's window class.
void registerPictureClass(WNDCLASSEXW windowClass);

// An offscreen bitmap of its own, drawn with raster modes.

class PictureBox : public Control<forms::PictureBox> {
public:
    PictureBox(HWND hwnd, const forms::Font& font)
        : Control(hwnd, font)
    {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        RECT client;
        ::GetClientRect(hwnd, &client);
        // At least one pixel each way: a bitmap section cannot be made with a zero width or
        // height.
        m_width = std::max<LONG>(client.right, 1);
        m_height = std::max<LONG>(client.bottom, 1);
        HDC screen = ::GetDC(hwnd);
        m_dc = ::CreateCompatibleDC(screen);
        BITMAPINFO info = topDownBitmap(m_width, m_height);
        // The pixel memory belongs to the bitmap, so m_bits is valid only until the destructor
        // deletes m_bitmap.
        m_bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        ::ReleaseDC(hwnd, screen);
        // Kept for the destructor: a bitmap cannot be deleted while it is selected into a DC, so
        // this one goes back in first.
        m_oldBitmap = ::SelectObject(m_dc, m_bitmap);
        Cls();
    }
    ~PictureBox() override
    {
        ::SelectObject(m_dc, m_oldBitmap);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    bool crispText() const override { return true; }

    // Wipes the drawing too, and Cls moves the current position back to the origin.
    void SetBackColor(forms::Colour c) override
    {
        m_back = c;
        Cls();
    }
    forms::Colour BackColor() const override { return m_back; }
    void SetForeColor(forms::Colour c) override { m_fore = c; }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetAutoRedraw(bool on) override { m_autoRedraw = on; }
    bool AutoRedraw() const override { return m_autoRedraw; }
    // FillBox tells only vbNotXorPen apart; any other value draws as a plain copy.
    void SetDrawMode(int mode) override { m_mode = mode; }
    int DrawMode() const override { return m_mode; }
    // At 96 dpi a width of 200 pixels gives 200 * 1440 / 96 = 3000.
    double ScaleWidth() const override { return m_width * 1440.0 / dpiOf(m_hwnd); }
    double ScaleHeight() const override { return m_height * 1440.0 / dpiOf(m_hwnd); }

    void Cls() override
    {
        RECT all{0, 0, m_width, m_height};
        HBRUSH brush = ::CreateSolidBrush(colourRef(m_back));
        ::FillRect(m_dc, &all, brush);
        ::DeleteObject(brush);
        m_x = m_y = 0;
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
    }
    // The corners may come in any order. Under vbNotXorPen the same box drawn twice restores what
    // was there: a channel of FF with colour 0F becomes 0F, then FF again.
    void FillBox(double x1, double y1, double x2, double y2, forms::Colour c) override
    {
        const unsigned dpi = dpiOf(m_hwnd);
        const int left = pixels(std::min(x1, x2), dpi);
        const int right = pixels(std::max(x1, x2), dpi);
        const int top = pixels(std::min(y1, y2), dpi);
        const int bottom = pixels(std::max(y1, y2), dpi);
        // Edges that fall on the same pixel leave nothing to draw.
        if (right <= left || bottom <= top) {
            return;
        }
        // Pen and brush in one colour under the raster mode: every pixel of
        // [left, right) × [top, bottom) is drawn once.
        const int oldMode = ::SetROP2(m_dc, m_mode == vbNotXorPen ? R2_NOTXORPEN : R2_COPYPEN);
        HPEN pen = ::CreatePen(PS_SOLID, 1, colourRef(c));
        HBRUSH brush = ::CreateSolidBrush(colourRef(c));
        HGDIOBJ oldPen = ::SelectObject(m_dc, pen);
        HGDIOBJ oldBrush = ::SelectObject(m_dc, brush);
        ::Rectangle(m_dc, left, top, right, bottom);
        ::SelectObject(m_dc, oldPen);
        ::SelectObject(m_dc, oldBrush);
        ::DeleteObject(pen);
        ::DeleteObject(brush);
        ::SetROP2(m_dc, oldMode);
    }
    double TextWidth(const std::u16string& text) const override { return extent(text).cx * 1440.0 / dpiOf(m_hwnd); }
    double TextHeight(const std::u16string& text) const override { return extent(text).cy * 1440.0 / dpiOf(m_hwnd); }
    void SetCurrentX(double x) override { m_x = x; }
    void SetCurrentY(double y) override { m_y = y; }
    double CurrentX() const override { return m_x; }
    double CurrentY() const override { return m_y; }
    void Print(const std::u16string& text) override;
    void Refresh() override
    {
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        ::UpdateWindow(m_hwnd);
    }
    void SetAccessibleValue(int percent) override
    {
        // An unchanged percent raises no event; as m_percent starts at 0, neither does a first
        // value of 0.
        if (percent != m_percent) {
            m_percent = percent;
            valueChanged(m_hwnd);
        }
    }
    // A progress bar to screen readers, with its percent.
    AccessibleFacts accessibleFacts() const override
    {
        return {m_accessibleName, ROLE_SYSTEM_PROGRESSBAR, number(m_percent) + u"%"};
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint also validates the update region; without it Windows would keep sending
            // WM_PAINT.
            HDC dc = ::BeginPaint(m_hwnd, &ps);
            ::BitBlt(dc, 0, 0, m_width, m_height, m_dc, 0, 0, SRCCOPY);
            ::EndPaint(m_hwnd, &ps);
            return 0;
        }
        if (message == WM_ERASEBKGND) {
            // Nonzero means the background is dealt with: the copy in WM_PAINT covers it, and
            // erasing first would flicker.
            return 1;
        }
        return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
    }

private:
    SIZE extent(const std::u16string& text) const
    {
        HGDIOBJ old = ::SelectObject(m_dc, m_font.handle);
        SIZE size{0, 0};
        const std::wstring w = wide(text);
        ::GetTextExtentPoint32W(m_dc, w.c_str(), static_cast<int>(w.size()), &size);
        TEXTMETRICW metrics;
        ::GetTextMetricsW(m_dc, &metrics);
        // The height comes from the font, not the text, so an empty string still measures one line
        // high, with width 0.
        size.cy = metrics.tmHeight;
        ::SelectObject(m_dc, old);
        return size;
    }

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    uint32_t* m_bits = nullptr;
    LONG m_width = 1;
    LONG m_height = 1;
    forms::Colour m_back = forms::kSystemColour | COLOR_BTNFACE;
    forms::Colour m_fore = forms::vbWindowText;
    bool m_autoRedraw = false;
    int m_mode = vbCopyPen;
    double m_x = 0;
    double m_y = 0;
    int m_percent = 0;
};

} // namespace win32
