#include "platform/qt/PictureBox.h"

#include "platform/qt/QtKit.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qtforms {

namespace {

// Screen readers see a picture box as the progress bar it is, with its percent.
class PictureBoxAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PictureBoxAccessible(PictureBox* box)
        : QAccessibleWidget(box, QAccessible::ProgressBar)
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) {
            // The result travels as void*, so the cast must pick the value interface's own base
            // first; with two bases, a plain `this` could point at the wrong one.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return QString::number(box()->accessibleValue()) + QLatin1Char('%');
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return box()->accessibleValue(); }
    void setCurrentValue(const QVariant&) override { } // shows progress; not set from outside
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 10; }

private:
    PictureBox* box() const { return static_cast<PictureBox*>(widget()); }
};

QAccessibleInterface* pictureBoxAccessible(const QString& className, QObject* object)
{
    // Qt offers the factory objects of other classes too; returning null leaves those to other
    // factories.
    if (className == QLatin1String(PictureBox::staticMetaObject.className()) && object != nullptr
        && object->isWidgetType()) {
        return new PictureBoxAccessible(static_cast<PictureBox*>(object));
    }
    return nullptr;
}

} // namespace

void PictureBox::setAccessibleValue(int percent)
{
    if (percent == m_accessibleValue) {
        return;
    }
    // Stored before the event goes out, so a screen reader that asks back on receiving it gets the
    // new percent. An unchanged value sends nothing.
    m_accessibleValue = percent;
    QAccessibleValueChangeEvent event(this, percent);
    QAccessible::updateAccessibility(&event);
}

PictureBox::PictureBox(QWidget* parent)
    : QFrame(parent)
    , m_backColor(palette().color(QPalette::Window).rgb())
    , m_foreColor(palette().color(QPalette::WindowText).rgb())
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // Promises Qt that painting covers the whole widget, so it skips erasing the background first;
    // the frame and the image do the covering.
    setAttribute(Qt::WA_OpaquePaintEvent);
    static std::once_flag factoryInstalled;
    // The factory is registered for the whole process, so the first box installs it and later ones
    // skip this.
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(pictureBoxAccessible); });
}

void PictureBox::setBackColor(QRgb color)
{
    m_backColor = color;
    Cls();
}

double PictureBox::ScaleWidth() const
{
    return qtkit::pixelsToTwips(contentsRect().width(), this);
}

double PictureBox::ScaleHeight() const
{
    return qtkit::pixelsToTwips(contentsRect().height(), this);
}

int PictureBox::toPixels(double twips) const
{
    return qtkit::twips(twips, this);
}

QFont PictureBox::drawingFont() const
{
    // Raster operations on smoothed glyph edges would leave coloured fringes.
    QFont f = font();
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

QImage PictureBox::blank(const QSize& size) const
{
    // At the screen's own pixels: drawn at twice the size on a 200 % screen,
    // not drawn small and blown up.
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(m_backColor);
    return image;
}

bool PictureBox::fits(const QSize& size) const
{
    return !m_image.isNull() && m_image.deviceIndependentSize().toSize() == size
        && m_image.devicePixelRatio() == devicePixelRatioF();
}

void PictureBox::Cls()
{
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    if (!fits(size)) {
        m_image = blank(size);
    }
    m_image.fill(m_backColor);
    CurrentX = 0.0;
    CurrentY = 0.0;
    update();
}

void PictureBox::FillBox(double x1, double y1, double x2, double y2, QRgb color)
{
    // Corners may come in either order; sorting them keeps the width and height from turning
    // negative.
    const int left = toPixels(std::min(x1, x2));
    const int right = toPixels(std::max(x1, x2));
    const int top = toPixels(std::min(y1, y2));
    const int bottom = toPixels(std::max(y1, y2));
    QPainter p(&m_image);
    // In the XOR mode, drawing the same shape twice restores what was there; the other mode simply
    // overwrites.
    p.setCompositionMode(m_drawMode == vbNotXorPen ? QPainter::RasterOp_NotSourceXorDestination
                                                   : QPainter::CompositionMode_Source);
    // QRect's second corner is inclusive, hence the -1: edges at 10 and 20 fill pixels 10 to 19,
    // and boxes that share an edge do not overlap.
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), QColor::fromRgb(color));
}

double PictureBox::TextWidth(const QString& text) const
{
    // Measured with the font Print draws with, so that callers can place text by this width.
    return qtkit::pixelsToTwips(QFontMetricsF(drawingFont(), this).horizontalAdvance(text), this);
}

double PictureBox::TextHeight(const QString& /*text*/) const
{
    return qtkit::pixelsToTwips(QFontMetricsF(drawingFont(), this).height(), this);
}

void PictureBox::Print(const QString& text)
{
    QPainter p(&m_image);
    p.setCompositionMode(m_drawMode == vbNotXorPen ? QPainter::RasterOp_NotSourceXorDestination
                                                   : QPainter::CompositionMode_Source);
    const QFont f = drawingFont();
    p.setFont(f);
    p.setPen(QColor::fromRgb(m_foreColor));
    const QFontMetricsF metrics(f, this);
    // drawText places the baseline, while CurrentY is the top of the line; adding the ascent moves
    // from one to the other.
    const QPointF baseline(toPixels(CurrentX), toPixels(CurrentY) + metrics.ascent());
    p.drawText(baseline, text);
    // Ends the line: the next Print starts at the left edge, one font height lower.
    CurrentX = 0.0;
    CurrentY += TextHeight(text);
}

void PictureBox::Refresh()
{
    repaint();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event); // the border
    QPainter p(this);
    p.drawImage(contentsRect().topLeft(), m_image);
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    if (!fits(size)) {
        QImage grown = blank(size);
        if (!m_image.isNull()) {
            QPainter p(&grown);
            p.drawImage(0, 0, m_image);
        }
        m_image = grown;
    }
}

} // namespace qtforms
