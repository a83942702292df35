/*
 * Converts lengths between twips and pixels and fits fonts, text and window positions to the
 * widgets they serve. The conversions in both directions, and the rectangles built from them, take
 * their scale from dpiOf(), so they agree for the same widget. The horizontal DPI is used for
 * heights as well as widths.
 */
#include "platform/qt/QtKit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qtkit {

namespace {
double dpiOf(const QWidget* widget)
{
    // The widget's own DPI comes first, then the primary screen's; 96 stands in when there is
    // neither.
    if (widget != nullptr) {
        return widget->logicalDpiX();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->logicalDotsPerInchX();
    }
    return 96.0;
}
} // namespace

int twips(double twips, const QWidget* widget)
{
    // At 96 DPI 15 twips make one pixel, so 100 twips are 6.67 and round to 7.
    return static_cast<int>(std::lround(twips * dpiOf(widget) / 1440.0));
}

double pixelsToTwips(double pixels, const QWidget* widget)
{
    return pixels * 1440.0 / dpiOf(widget);
}

QRect twipsRect(double left, double top, double width, double height, const QWidget* widget)
{
    // Position and size are rounded separately: at 96 DPI, left 100 and width 100 give 7 + 7 = 14,
    // while 200 twips alone give 13.
    return QRect(twips(left, widget), twips(top, widget), twips(width, widget), twips(height, widget));
}

QFont gothicFont(double points, bool underline)
{
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans Mono CJK JP")});
    font.setPointSizeF(points);
    font.setUnderline(underline);
    return font;
}

void shrinkToFit(QWidget* widget, const QString& text)
{
    QFont font = widget->font();
    const int room = widget->contentsRect().width();
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto widest = [&lines](const QFont& f) {
        int w = 0;
        for (const QString& line : lines) {
            w = std::max(w, QFontMetrics(f).horizontalAdvance(line));
        }
        return w;
    };
    // The loop also ends at 6 points, so a very long line can stay wider than the room.
    while (widest(font) > room && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
    }
    widget->setFont(font);
}

QString lineFeeds(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void centre(QWidget* window, const QWidget* owner)
{
    QRect area;
    // A hidden owner is passed over in favour of the screen.
    if (owner != nullptr && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace qtkit
