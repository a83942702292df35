/*
 * Defines a label as a window of its own class, whose caption lives in the window while colour,
 * alignment, line pitch and pointer live in the object. Setters of what is drawn store the value
 * and invalidate the window, and the next paint reads it. The constructor ties the object to its
 * window; from then on labelProc can pass messages to proc.
 */
#pragma once

// The label of the Win32 forms runtime.

#include "platform/win32/Win32Control.h"

namespace win32 {

inline constexpr wchar_t kLabelClass[] = L"ZelnorLabel";

/// Registers the label's window class.
void registerLabelClass(WNDCLASSEXW windowClass);

// Our own window class, transparent over the window's face colour.

class Label : public Control<forms::Label> {
public:
    // The window holds this raw address, so the object must not move or go away while messages
    // still reach the window.
    Label(HWND hwnd, const forms::Font& font)
        : Control(hwnd, font)
    {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    void SetCaption(const std::u16string& caption) override
    {
        ::SetWindowTextW(m_hwnd, wide(caption).c_str());
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetAlignment(forms::Alignment a) override
    {
        m_alignment = a;
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    void SetBorder(bool border) override
    {
        // Windows caches the frame, so the changed edge shows only after SetWindowPos with
        // SWP_FRAMECHANGED.
        LONG_PTR ex = ::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE);
        ex = border ? (ex | WS_EX_STATICEDGE) : (ex & ~static_cast<LONG_PTR>(WS_EX_STATICEDGE));
        ::SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, ex);
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    void SetForeColor(forms::Colour c) override
    {
        m_fore = c;
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetLineHeight(double twips) override
    {
        // Zero or less switches the fixed pitch off, and paint goes back to using the alignment.
        m_linePitch = twips > 0 ? pixels(twips, dpiOf(m_hwnd)) : 0;
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    void AutoSize() override
    {
        const SIZE size = textExtent(m_hwnd, Caption(), m_font.handle);
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void ShrinkToFit() override
    {
        RECT client;
        ::GetClientRect(m_hwnd, &client);
        forms::Font f = m_font.design;
        // Tries sizes a quarter point apart until the width fits. From 7.0 it measures 7.0, 6.75,
        // 6.5 and 6.25, then takes 6.0 unmeasured; a font of 6 points or less keeps its size.
        while (f.points > 6.0) {
            Font trial;
            trial.reset(makeFont(f, dpiOf(m_hwnd)));
            if (textExtent(m_hwnd, Caption(), trial.handle).cx <= client.right) {
                break;
            }
            f.points -= 0.25;
        }
        SetFont(f);
    }
    // Needs no repaint: proc reads it at the next WM_SETCURSOR.
    void SetMousePointer(forms::MousePointer p) override { m_pointer = p; }
    void SetToolTip(const std::u16string& text) override;
    // Heard by its name with what it says as its value (the status line), else by
    // what it says (the automatic window's heading and result).
    AccessibleFacts accessibleFacts() const override
    {
        if (m_accessibleName.empty()) {
            return {Caption(), ROLE_SYSTEM_STATICTEXT, {}};
        }
        return {m_accessibleName, ROLE_SYSTEM_STATICTEXT, Caption()};
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paint();

    forms::Alignment m_alignment = forms::Alignment::Left;
    forms::Colour m_fore = forms::vbWindowText;
    int m_linePitch = 0;
    forms::MousePointer m_pointer = forms::MousePointer::Default;
    // Null until SetToolTip is first called.
    HWND m_tip = nullptr;
    std::wstring m_tipText;
};

} // namespace win32
