/*
 * Keeps the text it was given beside the widget that displays it, so reading it back does not go
 * through QPlainTextEdit.
 */
#pragma once

// The text box of the Qt forms runtime: read-only, no wrapping, no scroll bars.

#include "platform/qt/QtControl.h"
#include "platform/qt/QtKit.h"

#include <QPlainTextEdit>

#include <string>

namespace qtforms {

class QtTextBox : public QtControl<forms::TextBox, QPlainTextEdit> {
public:
    QtTextBox(QPlainTextEdit* w, const forms::Font& font)
        : QtControl(w)
    {
        m_font = font;
        w->setReadOnly(true);
        w->setLineWrapMode(QPlainTextEdit::NoWrap);
        w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w->document()->setDocumentMargin(2);
    }
    void SetText(const std::u16string& text) override
    {
        // The original is kept because the widget gets a version passed through lineFeeds; Text()
        // must return what was set, unchanged.
        m_text = text;
        m_w->setPlainText(qtkit::lineFeeds(qs(text)));
    }
    std::u16string Text() const override { return m_text; }

private:
    std::u16string m_text;
};

} // namespace qtforms
