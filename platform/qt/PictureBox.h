#pragma once

// The picture box of the forms runtime, with raster modes, on Qt.

#include <QFrame>
#include <QImage>
#include <QString>
#include <QtGlobal>

namespace qtforms {

// A picture box of the forms runtime: a sunken box that keeps what is drawn into
// it in an image of its own and paints that image. Coordinates are twips from the
// top left of the drawing area (inside the border).
class PictureBox : public QFrame {
    Q_OBJECT
public:
    /// Raster modes: 13 copies the pen colour, 10 makes NOT (pixel XOR pen).
    static constexpr int vbCopyPen = 13;
    static constexpr int vbNotXorPen = 10;

    explicit PictureBox(QWidget* parent = nullptr);

    void setBackColor(QRgb color);
    QRgb backColor() const { return m_backColor; }
    void setForeColor(QRgb color) { m_foreColor = color; }
    QRgb foreColor() const { return m_foreColor; }
    /// Persistent drawing. Drawings always go to the box's own image here, so
    /// the flag changes nothing; it is kept because the drawing routines set it
    /// as the forms runtime expects.
    void setAutoRedraw(bool on) { m_autoRedraw = on; }
    bool autoRedraw() const { return m_autoRedraw; }
    void setDrawMode(int mode) { m_drawMode = mode; }
    int drawMode() const { return m_drawMode; }

    /// Width and height of the drawing area in twips.
    double ScaleWidth() const;
    double ScaleHeight() const;

    /// Clears the drawing to the background colour and homes the print position.
    void Cls();

    /// Filled box from (x1, y1) to (x2, y2) in `color` under the current raster mode.
    void FillBox(double x1, double y1, double x2, double y2, QRgb color);

    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;

    double CurrentX = 0.0;
    double CurrentY = 0.0;

    /// Prints `text` in the fore colour at the current position, under the current
    /// raster mode, then moves to the start of the next line.
    void Print(const QString& text);

    /// Puts the drawing on screen now, without waiting for the event loop.
    void Refresh();

    /// The figure a screen reader reads for the box, which here always shows
    /// progress: percent done, 0 until the first step.
    void setAccessibleValue(int percent);
    int accessibleValue() const { return m_accessibleValue; }

    /// What the box holds, one pixel per device pixel of the drawing area.
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int toPixels(double twips) const;
    // An image of `size` (logical pixels) at the screen's pixel ratio, cleared.
    QImage blank(const QSize& size) const;
    bool fits(const QSize& size) const;
    QFont drawingFont() const;

    QImage m_image;
    QRgb m_backColor;
    QRgb m_foreColor;
    bool m_autoRedraw = false;
    int m_drawMode = vbCopyPen;
    int m_accessibleValue = 0;
};

} // namespace qtforms
