/*
 * Presents a QAction as a forms menu item. State is read from and written to the action itself,
 * with no copy kept here, and a triggered action calls the Click handler if one is set.
 */
#pragma once

// The menu item of the Qt forms runtime: an action in the window's menu bar.

#include "platform/Forms.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include <string>

namespace qtforms {

class QtMenuItem : public forms::MenuItem {
public:
    QtMenuItem(QAction* action, QWidget* window)
        : m_action(action)
        , m_window(window)
    {
        // The lambda holds this item's address, so the item must stay alive for as long as the
        // action can trigger. The connection ends with the action.
        QObject::connect(action, &QAction::triggered, action, [this] {
            if (Click) {
                Click();
            }
        });
    }
    void SetVisible(bool visible) override { m_action->setVisible(visible); }
    bool Visible() const override { return m_action->isVisible(); }
    void SetEnabled(bool enabled) override { m_action->setEnabled(enabled); }
    bool Enabled() const override { return m_action->isEnabled(); }
    void SetCaption(const std::u16string& caption) override { m_action->setText(QString::fromStdU16String(caption)); }
    std::u16string Caption() const override { return m_action->text().toStdU16String(); }
    // Qt ignores this on an action that is not checkable, and Checked() then stays false.
    void SetChecked(bool checked) override { m_action->setChecked(checked); }
    bool Checked() const override { return m_action->isChecked(); }
    void SetShortcut(forms::Shortcut key) override
    {
        // Any key other than F1 clears the shortcut.
        m_action->setShortcut(key == forms::Shortcut::F1 ? QKeySequence(QKeySequence::HelpContents) : QKeySequence());
        if (m_window != nullptr) {
            m_window->addAction(m_action); // keeps the key working while the menu bar has no focus
        }
    }

private:
    QAction* m_action;
    QWidget* m_window;
};

} // namespace qtforms
