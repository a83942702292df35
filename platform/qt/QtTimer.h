/*
 * Turns a QTimer's timeouts into calls of Tick and its running state into Enabled, without
 * deleting the timer.
 */
#pragma once

// The timer of the Qt forms runtime.

#include "platform/Forms.h"

#include <QTimer>

namespace qtforms {

class QtTimer : public forms::Timer {
public:
    explicit QtTimer(QTimer* timer)
        : m_timer(timer)
    {
        QObject::connect(timer, &QTimer::timeout, timer, [this] {
            // Tick is looked up at each timeout, so it may be empty or be assigned after
            // construction.
            if (Tick) {
                Tick();
            }
        });
    }
    void SetInterval(int ms) override { m_timer->setInterval(ms); }
    int Interval() const override { return m_timer->interval(); }
    void SetEnabled(bool enabled) override
    {
        if (enabled) {
            m_timer->start();
        } else {
            m_timer->stop();
        }
    }
    bool Enabled() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

} // namespace qtforms
