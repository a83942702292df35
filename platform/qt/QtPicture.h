/*
 * Adapts the forms picture box interface to the PictureBox widget, which does the drawing and
 * holds the drawing state. Calls go straight through, with text converted to QString and colours
 * resolved against the widget on the way. Only the two colours are kept here as well, so that the
 * getters return what the caller set.
 */
#pragma once

// The picture box of the Qt forms runtime, over the drawing widget PictureBox.

#include "platform/qt/PictureBox.h"
#include "platform/qt/QtControl.h"

#include <string>

namespace qtforms {

class QtPicture : public QtControl<forms::PictureBox, qtforms::PictureBox> {
public:
    QtPicture(qtforms::PictureBox* w, const forms::Font& font)
        : QtControl(w)
    {
        m_font = font;
    }
    void SetBackColor(forms::Colour c) override
    {
        // The unresolved value is kept for BackColor(); the widget gets the colour it resolves to
        // at the time of this call.
        m_back = c;
        m_w->setBackColor(resolve(c, m_w));
    }
    forms::Colour BackColor() const override { return m_back; }
    void SetForeColor(forms::Colour c) override
    {
        m_fore = c;
        m_w->setForeColor(resolve(c, m_w));
    }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetAutoRedraw(bool on) override { m_w->setAutoRedraw(on); }
    bool AutoRedraw() const override { return m_w->autoRedraw(); }
    void SetDrawMode(int mode) override { m_w->setDrawMode(mode); }
    int DrawMode() const override { return m_w->drawMode(); }
    double ScaleWidth() const override { return m_w->ScaleWidth(); }
    double ScaleHeight() const override { return m_w->ScaleHeight(); }
    void Cls() override { m_w->Cls(); }
    void FillBox(double x1, double y1, double x2, double y2, forms::Colour c) override
    {
        // This colour serves the one box and leaves BackColor() and ForeColor() unchanged.
        m_w->FillBox(x1, y1, x2, y2, resolve(c, m_w));
    }
    double TextWidth(const std::u16string& text) const override { return m_w->TextWidth(qs(text)); }
    double TextHeight(const std::u16string& text) const override { return m_w->TextHeight(qs(text)); }
    // The print position lives in the widget's own fields, so what CurrentX() and CurrentY()
    // return includes any change the widget makes to them.
    void SetCurrentX(double x) override { m_w->CurrentX = x; }
    void SetCurrentY(double y) override { m_w->CurrentY = y; }
    double CurrentX() const override { return m_w->CurrentX; }
    double CurrentY() const override { return m_w->CurrentY; }
    void Print(const std::u16string& text) override { m_w->Print(qs(text)); }
    void Refresh() override { m_w->Refresh(); }
    void SetAccessibleValue(int percent) override { m_w->setAccessibleValue(percent); }

private:
    // What the getters report until a colour is set. The constructor does not pass these values to
    // the widget.
    forms::Colour m_back = forms::kSystemColour | 15;
    forms::Colour m_fore = forms::vbWindowText;
};

} // namespace qtforms
