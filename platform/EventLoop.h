#pragma once

// The event-loop seam: message boxes, pending events, work beside the
// user-interface thread, and pauses that keep the windows answering. One
// implementation per toolkit (Qt, Win32), a plain one for runs without a
// display, and a recording fake in the tests.

#include "platform/Platform.h"

#include <functional>
#include <string>

namespace events {

class EventLoop {
public:
    EventLoop() = default;
    virtual ~EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    /// Modal message with the critical-stop icon and an OK button; returns after OK.
    virtual void MsgBoxCritical(const std::u16string& text, const std::u16string& title) = 0;

    /// The same message for a run that nobody may be watching: it also closes
    /// by itself, as if OK were pressed, after `milliseconds` (0: it waits for OK).
    virtual void MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds) = 0;

    /// Modal question with Yes and No (No the default); true for Yes. Where
    /// nobody can answer, No.
    virtual bool MsgBoxQuestion(const std::u16string& text, const std::u16string& title) = 0;

    /// One pass over the queued window events.
    virtual void DoEvents() = 0;

    /// Runs `work` on a worker thread while the calling thread keeps handling
    /// window events (painting, the window manager's pings, close requests), and
    /// returns once `work` has returned, passing on what it threw. Without
    /// windows it may simply call `work`.
    virtual void RunWhileHandlingEvents(const std::function<void()>& work) = 0;

    /// Runs `fn` on the user-interface thread and waits for it; called from the
    /// worker of RunWhileHandlingEvents (or from the user-interface thread itself).
    virtual void OnUiThread(const std::function<void()>& fn) = 0;

    /// Calls `end` should `window` be destroyed from outside, as another client
    /// can do on X11: a copy without a window is useless and would hold the
    /// single-instance lock for good. Nothing where no one else can.
    virtual void EndWithWindow(os::HWND window, std::function<void()> end) = 0;

    /// Waits `milliseconds`; on the user-interface thread the windows keep
    /// painting and answering the desktop meanwhile (a disabled window still
    /// takes no input).
    virtual void Sleep(int milliseconds) = 0;
};

/// The event loop in use; set once at start-up (or by a test).
EventLoop& eventLoop();
void setEventLoop(EventLoop* loop);

/// Runs `work` on a thread of its own while `wait` keeps the window answering,
/// then passes on what the work threw. `finished` is called on that thread when
/// the work is done and must make `wait` return. With no thread to be had, the
/// work runs on the calling thread instead. For the toolkits' RunWhileHandlingEvents.
void RunOnWorkerThread(const std::function<void()>& work, const std::function<void()>& finished,
                       const std::function<void()>& wait);

} // namespace events
