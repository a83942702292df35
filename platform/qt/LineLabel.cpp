/*
 * Draws plain text line by line at a set pitch, leaving the painting to QLabel while the pitch is
 * zero or negative.
 */
#include "platform/qt/LineLabel.h"

#include <QPainter>

namespace qtforms {

LineLabel::LineLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void LineLabel::setLinePitch(int pixels)
{
    m_pitch = pixels;
    update();
}

void LineLabel::paintEvent(QPaintEvent* event)
{
    if (m_pitch <= 0) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QStringList lines = text().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // With a pitch of 20, the third line's box starts 40 pixels down; its text sits at the
        // bottom of the box.
        const QRect line(area.left(), area.top() + static_cast<int>(i) * m_pitch, area.width(), m_pitch);
        p.drawText(line, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, lines[i]);
    }
}

} // namespace qtforms
