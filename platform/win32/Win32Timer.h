/*
 * Keeps one window timer's interval and on/off state and mirrors them to SetTimer and KillTimer;
 * tick() passes an expiry on to the Tick callback.
 */
#pragma once

// A window's timer of the Win32 forms runtime.

#include "platform/Forms.h"
#include "platform/win32/WindowsApi.h"

#include <algorithm>

namespace win32 {

class Timer : public forms::Timer {
public:
    Timer(HWND window, UINT_PTR id)
        : m_window(window)
        , m_id(id)
    {
    }
    ~Timer() override { ::KillTimer(m_window, m_id); }
    void SetInterval(int ms) override
    {
        m_interval = ms;
        // Setting the same id again replaces the running timer, so its countdown restarts.
        if (m_enabled) {
            ::SetTimer(m_window, m_id, static_cast<UINT>(std::max(ms, 1)), nullptr);
        }
    }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override
    {
        m_enabled = enabled;
        if (enabled) {
            ::SetTimer(m_window, m_id, static_cast<UINT>(std::max(m_interval, 1)), nullptr);
        } else {
            ::KillTimer(m_window, m_id);
        }
    }
    bool Enabled() const override { return m_enabled; }
    UINT_PTR id() const { return m_id; }
    void tick()
    {
        // KillTimer leaves a WM_TIMER already posted in the queue; the flag drops such a late one.
        if (m_enabled && Tick) {
            Tick();
        }
    }

private:
    HWND m_window;
    UINT_PTR m_id;
    int m_interval = 0;
    bool m_enabled = false;
};

} // namespace win32
