#pragma once

// The command button of the Win32 forms runtime.

#include "platform/win32/Win32Control.h"

namespace win32 {

// A push button, the standard control.

class CommandButton : public Control<forms::CommandButton> {
public:
    using Control::Control;
    void SetCaption(const std::u16string& caption) override { ::SetWindowTextW(m_hwnd, wide(caption).c_str()); }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetDefault(bool isDefault) override
    {
        m_default = isDefault;
        ::SendMessageW(m_hwnd, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
    bool isDefault() const { return m_default; }
    AccessibleFacts accessibleFacts() const override { return {m_accessibleName, ROLE_SYSTEM_PUSHBUTTON, {}}; }
    void clicked()
    {
        if (Click) {
            Click();
        }
    }

private:
    bool m_default = false;
};

} // namespace win32
