#pragma once

// The event loop on Qt: message boxes, pending events, work beside the
// user-interface thread, pauses that keep the windows painting.

#include "platform/EventLoop.h"

namespace qtforms {

/// Needs a QApplication for its windows; made after it on the user-interface thread.
class QtEventLoop : public events::EventLoop {
public:
    void MsgBoxCritical(const std::u16string& text, const std::u16string& title) override;
    void MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds) override;
    bool MsgBoxQuestion(const std::u16string& text, const std::u16string& title) override;
    void DoEvents() override;
    /// Off the user-interface thread `work` simply runs where it was called.
    void RunWhileHandlingEvents(const std::function<void()>& work) override;
    void OnUiThread(const std::function<void()>& fn) override;
    /// On X11 only: no other display lets another client destroy our window.
    void EndWithWindow(os::HWND window, std::function<void()> end) override;
    void Sleep(int milliseconds) override;
};

} // namespace qtforms
