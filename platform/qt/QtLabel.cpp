/*
 * Sets up the label's mouse handling, starting alignment and pointer. The label creates a relay
 * that filters its widget's events and calls MouseMove or Click when they are set.
 */
#include "platform/qt/QtLabel.h"

#include "platform/qt/QtKit.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPixmap>

#include "resources/cursor/pointing_hand.xpm"

namespace qtforms {

// Hands a widget's mouse movements and clicks to the control's handlers.
class MouseRelay : public QObject {
public:
    MouseRelay(QWidget* target, std::function<void()>& move, std::function<void()>& click)
        : QObject(target)
        , m_move(move)
        , m_click(click)
    {
        // Without tracking, Qt reports movement only while a button is held down.
        target->setMouseTracking(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseMove && m_move) {
            m_move();
        } else if (event->type() == QEvent::MouseButtonRelease && m_click) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The pressed widget also gets a release made elsewhere, so the position is checked:
            // dragging off the label cancels the click.
            if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint())) {
                m_click();
            }
        }
        // The event goes on to the widget as usual.
        return false;
    }

private:
    // References, so handlers assigned after construction are seen.
    std::function<void()>& m_move;
    std::function<void()>& m_click;
};

QtLabel::QtLabel(LineLabel* w, const forms::Font& font)
    : QtControl(w)
    , m_relay(new MouseRelay(w, MouseMove, Click))
{
    m_font = font;
    w->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void QtLabel::SetMousePointer(forms::MousePointer pointer)
{
    if (pointer == forms::MousePointer::PointingHand) {
        m_w->setCursor(QCursor(QPixmap(pointing_hand_xpm), 6, 0));
    } else {
        m_w->unsetCursor();
    }
}

} // namespace qtforms
