/*
 * Paints a percentage bar in a picture box: a plain copy lays the background, then not-xor drawing
 * adds the text and the bar, in that order.
 */
#include "windows/MPRO_BAR.h"

#include "platform/Text.h"

#include <cmath>

namespace {
// To nearest, ties to even, as a 32-bit integer.
int32_t roundEven(double v)
{
    return static_cast<int32_t>(std::nearbyint(v));
}
} // namespace

void ShowProgress(forms::PictureBox& target, int16_t percent)
{
    // A named variable, because DrawProgressBar may lower it through the reference: 150 gives 1.5,
    // cut to 1 there, while the label still reads 150%.
    float fraction = static_cast<float>(percent) / 100.0F;
    DrawProgressBar(target, fraction, number(percent) + u'%', forms::rgb(255, 255, 255), forms::rgb(0, 0, 128));
    target.SetAccessibleValue(percent);
}

void DrawProgressBar(forms::PictureBox& target, float& fraction, const std::u16string& text, forms::Colour backColor,
                     forms::Colour barColor)
{
    if (fraction > 1.0F) {
        fraction = 1.0F;
    }
    const int32_t w = roundEven(target.ScaleWidth());
    const int32_t h = roundEven(target.ScaleHeight());
    const int32_t f = roundEven(static_cast<double>(fraction) * target.ScaleWidth());

    target.SetAutoRedraw(true);
    target.Cls();

    target.SetDrawMode(forms::PictureBox::vbCopyPen);
    target.FillBox(0, 0, w, h, backColor);

    // Not-xor-pen from here on: the bar inverts whatever text lies under it.
    target.SetDrawMode(forms::PictureBox::vbNotXorPen);
    target.SetForeColor(barColor);
    target.SetCurrentX((w - target.TextWidth(text)) / 2.0);
    target.SetCurrentY((h - target.TextHeight(text)) / 2.0);
    target.Print(text);

    // Navy not-xor white gives navy, and navy not-xor navy gives white, so the text must be
    // printed before this fill.
    target.FillBox(0, 0, f, h, barColor);

    const double h2 = target.ScaleHeight();
    // With white as backColor, not-xor leaves the pixels right of the bar as they were.
    target.FillBox(f, 0, w, h2, backColor);

    target.Refresh();
    target.SetAutoRedraw(false);
}
