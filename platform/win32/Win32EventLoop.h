#pragma once

// The event loop on Win32: message boxes, dispatching waiting messages, work
// beside the user-interface thread, pauses that keep the windows painting.

#include "platform/EventLoop.h"

namespace win32 {

/// Made on the user-interface thread, after the forms runtime.
class Win32EventLoop : public events::EventLoop {
public:
    void MsgBoxCritical(const std::u16string& text, const std::u16string& title) override;
    void MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds) override;
    bool MsgBoxQuestion(const std::u16string& text, const std::u16string& title) override;
    void DoEvents() override;
    /// Off the user-interface thread `work` simply runs where it was called.
    void RunWhileHandlingEvents(const std::function<void()>& work) override;
    void OnUiThread(const std::function<void()>& fn) override;
    /// Nothing: another program cannot destroy our window on Windows; closing
    /// it ends the program as usual.
    void EndWithWindow(os::HWND window, std::function<void()> end) override;
    void Sleep(int milliseconds) override;
};

} // namespace win32
