/*
 * Keeps a menu item's caption and flags beside the native menu, because a hidden item is taken off
 * the bar and its text goes with it. Changes are noted here first, then passed to the menu, where
 * the id finds the item.
 */
#pragma once

// A menu bar's item of the Win32 forms runtime.

#include "platform/Forms.h"
#include "platform/win32/WindowsApi.h"

#include <string>
#include <vector>

namespace win32 {

class MenuItem : public forms::MenuItem {
public:
    MenuItem(HWND window, HMENU menuBar, UINT id, std::u16string caption)
        : m_window(window)
        , m_bar(menuBar)
        , m_id(id)
        , m_caption(std::move(caption))
    {
    }
    void SetVisible(bool visible) override;
    bool Visible() const override { return m_visible; }
    void SetEnabled(bool enabled) override
    {
        m_enabled = enabled;
        apply();
    }
    bool Enabled() const override { return m_enabled; }
    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override { return m_caption; }
    void SetShortcut(forms::Shortcut key) override { m_shortcut = key; }
    void SetChecked(bool checked) override
    {
        m_checked = checked;
        ::CheckMenuItem(m_bar, m_id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
    bool Checked() const override { return m_checked; }

    UINT id() const { return m_id; }
    forms::Shortcut shortcut() const { return m_shortcut; }
    void chosen()
    {
        // Tests the flags itself, so a choice that reaches a hidden, disabled or held item does
        // nothing.
        if (m_visible && m_enabled && !m_held && Click) {
            Click();
        }
    }
    /// Greyed, whatever its own state, while its window takes no input.
    void hold(bool held)
    {
        // A flag apart from m_enabled, so that ending the hold brings back the item's own state.
        m_held = held;
        apply();
    }
    // SetVisible counts the visible items before this one to find its place: with the first hidden
    // and the second visible, the third goes in at 1. Must be set before a hidden item is shown
    // again.
    std::vector<MenuItem*>* siblings = nullptr;

private:
    HWND m_window;
    HMENU m_bar;
    UINT m_id;
    std::u16string m_caption;
    void apply()
    {
        ::EnableMenuItem(m_bar, m_id, MF_BYCOMMAND | (m_enabled && !m_held ? MF_ENABLED : MF_GRAYED));
        ::DrawMenuBar(m_window);
    }

    bool m_visible = true;
    bool m_enabled = true;
    bool m_held = false;
    bool m_checked = false;
    forms::Shortcut m_shortcut = forms::Shortcut::None;
};

} // namespace win32
