#pragma once

// The command button of the Win32 forms runtime.

#include "platform/win32/Win32Control.h"

namespace win32 {

// A push button, the standard control.

class CommandButton : public Control<forms::CommandButton> {
public:
    CommandButton(HWND hwnd, const forms::Font& font)
        : Control(hwnd, font)
        , m_designed(font)
    {
    }
    void SetCaption(const std::u16string& caption) override
    {
        ::SetWindowTextW(m_hwnd, wide(caption).c_str());
        fitCaption();
    }
    void SetFont(const forms::Font& font) override
    {
        m_designed = font;
        fitCaption();
    }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetDefault(bool isDefault) override
    {
        m_default = isDefault;
        ::SendMessageW(m_hwnd, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
    bool isDefault() const { return m_default; }
    void SetCancel(bool isCancel) override { m_cancel = isCancel; }
    bool isCancel() const { return m_cancel; }
    AccessibleFacts accessibleFacts() const override { return {m_accessibleName, ROLE_SYSTEM_PUSHBUTTON, {}}; }
    void command(unsigned code) override
    {
        if (code == BN_CLICKED) {
            clicked();
        }
    }
    void clicked()
    {
        if (Click) {
            Click();
        }
    }

private:
    // A caption wider than the button (a long translation, a six-digit amount)
    // is drawn a little smaller rather than clipped; one that fits keeps the
    // designed size.
    void fitCaption()
    {
        RECT client{};
        ::GetClientRect(m_hwnd, &client);
        const std::u16string caption = Caption();
        forms::Font f = m_designed;
        while (f.points > m_designed.points - 1.5) {
            Font trial;
            trial.reset(makeFont(f, dpiOf(m_hwnd), crispText()));
            if (client.right <= 0 || textExtent(m_hwnd, caption, trial.handle).cx <= client.right - 8) {
                break;
            }
            f.points -= 0.25;
        }
        Control::SetFont(f);
    }

    forms::Font m_designed;
    bool m_default = false;
    bool m_cancel = false;
};

} // namespace win32
