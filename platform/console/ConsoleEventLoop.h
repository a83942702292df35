#pragma once

// The event loop of a run without a display (cron, a remote shell): no windows,
// messages go to standard error.

#include "platform/EventLoop.h"

namespace console {

class ConsoleEventLoop : public events::EventLoop {
public:
    /// Prints "title: text" on standard error.
    void MsgBoxCritical(const std::u16string& text, const std::u16string& title) override;
    void MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds) override;
    bool MsgBoxQuestion(const std::u16string& text, const std::u16string& title) override;
    void DoEvents() override;
    /// Runs `work` here: there are no windows to keep answering.
    void RunWhileHandlingEvents(const std::function<void()>& work) override;
    void OnUiThread(const std::function<void()>& fn) override;
    void EndWithWindow(os::HWND window, std::function<void()> end) override;
    void Sleep(int milliseconds) override;
};

} // namespace console
