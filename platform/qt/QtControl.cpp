#include "platform/qt/QtControl.h"

#include "platform/qt/QtKit.h"

#include <QLabel>
#include <QPalette>
#include <QStringList>

namespace qtforms {

QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

QFont qfont(const forms::Font& f)
{
    QFont font = qtkit::gothicFont(f.points, f.underline);
    if (f.face != u"ＭＳ ゴシック") {
        QStringList families = font.families();
        // The Gothic families stay behind the named face as fallbacks for glyphs it lacks.
        families.prepend(qs(f.face));
        font.setFamilies(families);
    }
    return font;
}

QRgb resolve(forms::Colour c, const QWidget* w)
{
    if (c == forms::vbWindowBackground) {
        return w->palette().color(QPalette::Base).rgb();
    }
    if (c == forms::vbWindowText) {
        return w->palette().color(QPalette::Text).rgb();
    }
    // Red is the high byte: 0xFF8000 gives red 255, green 128, blue 0.
    return qRgb(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
}

void labelledBy(QWidget* w, const QString& name)
{
    if (w->parentWidget() == nullptr || qobject_cast<QLabel*>(w) != nullptr) {
        return;
    }
    for (QLabel* label : w->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text() == name) {
            label->setBuddy(w);
            return;
        }
    }
}

} // namespace qtforms
