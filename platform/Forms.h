#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

// Small pieces of the forms runtime that every window uses.
namespace forms {

/// Pixels for a length in twips (1/1440 inch) at the widget's logical DPI.
int twips(double twips, const QWidget* widget);

/// Twips for a length in pixels at the widget's logical DPI.
double pixelsToTwips(double pixels, const QWidget* widget);

/// A rectangle given in twips, in pixels.
QRect twipsRect(double left, double top, double width, double height, const QWidget* widget);

/// "ＭＳ ゴシック" at `points`, falling back to Gothic faces with the same metrics.
QFont gothicFont(double points, bool underline = false);

/// Text with CR LF line breaks as the controls show it (LF only).
QString lineFeeds(QString text);

/// Moves a top-level window so its frame is centred on its screen (or on `owner`).
void centre(QWidget* window, const QWidget* owner = nullptr);

} // namespace forms
