#pragma once

// The command button of the Qt forms runtime.

#include "platform/qt/QtControl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>

#include <string>

namespace qtforms {

// Enter and the keypad's Enter press the button that has the keyboard, as in a
// Windows form (Qt's own buttons take only Space outside a dialog).
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QPushButton* button)
        : QObject(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || mods != Qt::NoModifier) {
            return false;
        }
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled() && button->isVisible()) {
            button->click();
        }
        return true;
    }
};

class QtButton : public QtControl<forms::CommandButton, QPushButton> {
public:
    QtButton(QPushButton* w, const forms::Font& font)
        : QtControl(w)
    {
        m_font = font;
        new EnterPresses(w);
        QObject::connect(w, &QPushButton::clicked, w, [this] {
            if (Click) {
                Click();
            }
        });
    }
    void SetCaption(const std::u16string& caption) override
    {
        m_w->setText(qs(caption));
        fitCaption();
    }
    void SetFont(const forms::Font& font) override
    {
        QtControl::SetFont(font);
        fitCaption();
    }
    std::u16string Caption() const override { return m_w->text().toStdU16String(); }
    void SetDefault(bool isDefault) override { m_w->setDefault(isDefault); }
    void SetCancel(bool isCancel) override { m_w->setProperty(kCancelProperty, isCancel); }
    /// The property that marks the button Escape presses.
    static constexpr const char* kCancelProperty = "zelnorCancel";

private:
    // A caption wider than the button (a long translation, a six-digit amount)
    // is drawn a size or two smaller rather than clipped; one that fits keeps the
    // window's face as designed.
    void fitCaption()
    {
        QFont font = qfont(m_font);
        const int room = m_w->width() - 6;
        for (int shrink = 0; shrink < 3 && room > 0; ++shrink) {
            if (QFontMetrics(font).horizontalAdvance(m_w->text()) <= room) {
                break;
            }
            if (font.pixelSize() > 0) {
                font.setPixelSize(font.pixelSize() - 1);
            } else {
                font.setPointSizeF(font.pointSizeF() - 0.5);
            }
        }
        m_w->setFont(font);
    }
};

} // namespace qtforms
