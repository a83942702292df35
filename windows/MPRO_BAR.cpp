#include "windows/MPRO_BAR.h"

#include "platform/qt/PictureBox.h"

#include <cmath>

namespace {
// To nearest, ties to even, as a 32-bit integer.
int32_t roundEven(double v)
{
    return static_cast<int32_t>(std::nearbyint(v));
}
} // namespace

void ShowProgress(PictureBox& target, int16_t percent)
{
    float fraction = static_cast<float>(percent) / 100.0F;
    const QString text = QString::number(percent) + QLatin1Char('%');
    DrawProgressBar(target, fraction, text, qRgb(255, 255, 255), qRgb(0, 0, 128));
    target.setAccessibleValue(percent);
}

void DrawProgressBar(PictureBox& target, float& fraction, const QString& text, QRgb backColor, QRgb barColor)
{
    if (fraction > 1.0F) {
        fraction = 1.0F;
    }
    const int32_t w = roundEven(target.ScaleWidth());
    const int32_t h = roundEven(target.ScaleHeight());
    const int32_t f = roundEven(static_cast<double>(fraction) * target.ScaleWidth());

    target.setAutoRedraw(true);
    target.Cls();

    target.setDrawMode(PictureBox::vbCopyPen);
    target.FillBox(0, 0, w, h, backColor);

    // Not-xor-pen from here on: the bar inverts whatever text lies under it.
    target.setDrawMode(PictureBox::vbNotXorPen);
    target.setForeColor(barColor);
    target.CurrentX = (w - target.TextWidth(text)) / 2.0;
    target.CurrentY = (h - target.TextHeight(text)) / 2.0;
    target.Print(text);

    target.FillBox(0, 0, f, h, barColor);

    const double h2 = target.ScaleHeight();
    target.FillBox(f, 0, w, h2, backColor);

    target.Refresh();
    target.setAutoRedraw(false);
}
