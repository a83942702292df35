#pragma once

// What every control of the Win32 forms runtime shares: its native window, its
// font, its place in the keyboard's order and what screen readers hear of it.

#include "platform/Forms.h"
#include "platform/win32/Win32Accessible.h"
#include "platform/win32/Win32Drawing.h"
#include "platform/win32/WindowsApi.h"

#include <oleacc.h>
#include <string>

namespace win32 {

// The native window behind any control, and what screen readers hear of it.
class Native {
public:
    explicit Native(HWND hwnd)
        : m_native(hwnd)
    {
    }
    virtual ~Native() = default;
    HWND nativeWindow() const { return m_native; }
    virtual AccessibleFacts accessibleFacts() const { return {}; }
    /// A notification the control sent its window (WM_COMMAND's code).
    virtual void command(unsigned code) { (void)code; }

private:
    HWND m_native;
};

/// Answers screen readers for any control, whatever its window class.
LRESULT CALLBACK accessibleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR control);

/// The control `root`'s window gives the keyboard once it is shown (a hidden
/// window cannot take it yet).
void focusWhenShown(HWND root, HWND control);

// What every control does the same way on any window.
template <class Interface> class Control : public Interface, public Native {
public:
    Control(HWND hwnd, const forms::Font& font)
        : Native(hwnd)
        , m_hwnd(hwnd)
    {
        m_font.design = font;
        m_font.reset(makeFont(font, dpiOf(hwnd)));
        ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.handle), FALSE);
        ::SetWindowSubclass(hwnd, accessibleProc, 1, reinterpret_cast<DWORD_PTR>(static_cast<Native*>(this)));
    }
    ~Control() override
    {
        ::RemoveWindowSubclass(m_hwnd, accessibleProc, 1);
        if (::IsWindow(m_hwnd)) {
            ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            ::DestroyWindow(m_hwnd);
        }
    }
    void SetVisible(bool visible) override { ::ShowWindow(m_hwnd, visible ? SW_SHOWNA : SW_HIDE); }
    bool Visible() const override { return (::GetWindowLongW(m_hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }
    void SetEnabled(bool enabled) override { ::EnableWindow(m_hwnd, enabled ? TRUE : FALSE); }
    bool Enabled() const override { return ::IsWindowEnabled(m_hwnd) != FALSE; }
    void SetFont(const forms::Font& font) override
    {
        m_font.design = font;
        m_font.reset(makeFont(font, dpiOf(m_hwnd), crispText()));
        ::SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.handle), TRUE);
    }
    forms::Font GetFont() const override { return m_font.design; }
    void SetFocus() override
    {
        HWND root = ::GetAncestor(m_hwnd, GA_ROOT);
        if (::IsWindowVisible(root)) {
            ::SetFocus(m_hwnd);
        } else {
            focusWhenShown(root, m_hwnd);
        }
    }
    void SetAccessibleName(const std::u16string& name) override { m_accessibleName = name; }
    AccessibleFacts accessibleFacts() const override { return {m_accessibleName, {}, {}}; }

    HWND hwnd() const { return m_hwnd; }
    virtual bool crispText() const { return false; }

protected:
    HWND m_hwnd;
    Font m_font;
    std::u16string m_accessibleName;
};

} // namespace win32
