/*
 * Puts the forms label interface on top of a LineLabel widget, translating text, colours and twips
 * into what the widget takes. Caption and colour are also kept here as they were given, because
 * the widget holds only converted forms of them. Mouse input does not pass through these methods:
 * the relay made in the constructor calls the handlers directly.
 */
#pragma once

// The label of the Qt forms runtime: a line label with the design's alignment,
// border, colour, line pitch and pointer, and mouse handlers.

#include "platform/qt/LineLabel.h"
#include "platform/qt/QtControl.h"
#include "platform/qt/QtKit.h"

#include <functional>
#include <string>

namespace qtforms {

class MouseRelay;

class QtLabel : public QtControl<forms::Label, LineLabel> {
public:
    QtLabel(LineLabel* w, const forms::Font& font);
    void SetCaption(const std::u16string& caption) override
    {
        // Keeps the CR LF breaks for Caption(), while the widget gets LF only.
        m_caption = caption;
        m_w->setText(qtkit::lineFeeds(qs(caption)));
    }
    std::u16string Caption() const override { return m_caption; }
    void SetAlignment(forms::Alignment a) override
    {
        switch (a) {
        case forms::Alignment::Left:
            m_w->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case forms::Alignment::TopLeft:
            m_w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
        case forms::Alignment::Centre:
            m_w->setAlignment(Qt::AlignCenter);
            break;
        }
    }
    void SetBorder(bool border) override
    {
        m_w->setFrameStyle(border ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        m_w->setLineWidth(1);
    }
    void SetForeColor(forms::Colour colour) override
    {
        // ForeColor() returns this unresolved value, so a system colour stays a system colour.
        m_fore = colour;
        QPalette pal = m_w->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgb(resolve(colour, m_w)));
        m_w->setPalette(pal);
    }
    forms::Colour ForeColor() const override { return m_fore; }
    // Zero or less passes a pitch of 0; 240 twips at 96 DPI pass 16 pixels.
    void SetLineHeight(double twips) override { m_w->setLinePitch(twips > 0 ? qtkit::twips(twips, m_w) : 0); }
    void AutoSize() override { m_w->adjustSize(); }
    // Starts from the current font and only reduces it, so a shorter caption set later does not
    // bring the larger size back.
    void ShrinkToFit() override { qtkit::shrinkToFit(m_w, m_w->text()); }
    void SetMousePointer(forms::MousePointer pointer) override;
    void SetToolTip(const std::u16string& text) override { m_w->setToolTip(qs(text)); }

private:
    // Child of the widget, which deletes it.
    MouseRelay* m_relay;
    std::u16string m_caption;
    forms::Colour m_fore = forms::vbWindowText;
};

} // namespace qtforms
