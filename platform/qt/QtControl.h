#pragma once

// What every control of the Qt forms runtime shares: text, fonts and colours
// turned into Qt's, and the properties every control has on any widget.

#include "platform/Forms.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <string>

namespace qtforms {

/// Text for Qt.
QString qs(const std::u16string& s);

/// The design's font: the Gothic family list, or the face named first.
QFont qfont(const forms::Font& f);

/// A colour of the forms runtime (a system colour resolved against `w`'s palette).
QRgb resolve(forms::Colour c, const QWidget* w);

/// The label beside `w` whose caption is `name` (if any) becomes its label:
/// screen readers that name a list by its item hear the label too.
void labelledBy(QWidget* w, const QString& name);

// What every control does the same way on any widget.
template <class Interface, class W> class QtControl : public Interface {
public:
    explicit QtControl(W* w)
        : m_w(w)
    {
    }
    void SetVisible(bool visible) override { m_w->setVisible(visible); }
    bool Visible() const override { return m_w->isVisibleTo(m_w->parentWidget()); }
    void SetEnabled(bool enabled) override { m_w->setEnabled(enabled); }
    bool Enabled() const override { return m_w->isEnabled(); }
    void SetFont(const forms::Font& font) override
    {
        m_font = font;
        m_w->setFont(qfont(font));
    }
    forms::Font GetFont() const override { return m_font; }
    void SetFocus() override { m_w->setFocus(); }
    void SetAccessibleName(const std::u16string& name) override
    {
        m_w->setAccessibleName(qs(name));
        labelledBy(m_w, qs(name));
    }

protected:
    W* m_w;
    forms::Font m_font;
};

} // namespace qtforms
