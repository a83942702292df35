#pragma once

// Small pieces that every Qt window of the program uses: twips, the Gothic font,
// fitting a text, line breaks, centring.

#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

namespace qtkit {

/// Pixels for a length in twips (1/1440 inch) at the widget's logical DPI.
int twips(double twips, const QWidget* widget);

/// Twips for a length in pixels at the widget's logical DPI.
double pixelsToTwips(double pixels, const QWidget* widget);

/// A rectangle given in twips, in pixels.
QRect twipsRect(double left, double top, double width, double height, const QWidget* widget);

/// "ＭＳ ゴシック" at `points`, falling back to Gothic faces with the same metrics.
QFont gothicFont(double points, bool underline = false);

/// Makes `widget`'s font smaller, in quarter points, until each line of `text`
/// fits its width; a text that fits keeps the font as it is.
void shrinkToFit(QWidget* widget, const QString& text);

/// Text with CR LF line breaks as the controls show it (LF only).
QString lineFeeds(QString text);

/// Moves a top-level window so its frame is centred on its screen (or on `owner`).
void centre(QWidget* window, const QWidget* owner = nullptr);

} // namespace qtkit
