#pragma once

// The controls of the Win32 forms runtime that take a choice: the check box, the
// drop-down list, the number box (an edit with an up-down control as its buddy)
// and the key box (the common controls' hot-key control).

#include "platform/win32/Win32Control.h"

#include <commctrl.h>
#include <string>

namespace win32 {

class CheckBox : public Control<forms::CheckBox> {
public:
    using Control::Control;
    void SetCaption(const std::u16string& caption) override { ::SetWindowTextW(m_hwnd, wide(caption).c_str()); }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetValue(bool checked) override
    {
        ::SendMessageW(m_hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    bool Value() const override { return ::SendMessageW(m_hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void command(unsigned code) override
    {
        if (code == BN_CLICKED && Click) {
            Click();
        }
    }
};

class ComboBox : public Control<forms::ComboBox> {
public:
    using Control::Control;
    void AddItem(const std::u16string& text) override
    {
        ::SendMessageW(m_hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text).c_str()));
    }
    void SetListIndex(int index) override { ::SendMessageW(m_hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
    int ListIndex() const override { return static_cast<int>(::SendMessageW(m_hwnd, CB_GETCURSEL, 0, 0)); }
    void command(unsigned code) override
    {
        // Sent for the user's choices only, not for CB_SETCURSEL.
        if (code == CBN_SELCHANGE && Change) {
            Change();
        }
    }
    /// Its list is open: Enter and Escape are the list's.
    bool dropped() const { return ::SendMessageW(m_hwnd, CB_GETDROPPEDSTATE, 0, 0) != FALSE; }
};

class NumberBox : public Control<forms::NumberBox> {
public:
    NumberBox(HWND hwnd, const forms::Font& font);
    ~NumberBox() override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    void SetRange(int least, int most) override;
    void SetValue(int value) override;
    int Value() const override;
    void command(unsigned code) override;

private:
    HWND m_arrows = nullptr;
    int m_least = 0;
    int m_most = 100;
    bool m_setting = false;
};

class KeyBox : public Control<forms::KeyBox> {
public:
    using Control::Control;
    void SetKeys(const std::string& keys) override;
    std::string Keys() const override;
    void command(unsigned code) override
    {
        if (code == EN_CHANGE && !m_setting && Change) {
            Change();
        }
    }

private:
    bool m_setting = false;
};

} // namespace win32
