/*
 * Stands in for an event loop where there are no windows: messages are written at once, and work
 * handed over runs to its end on the calling thread before the call returns. Nothing is queued for
 * later.
 */
#include "platform/console/ConsoleEventLoop.h"

#include "platform/Text.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace console {

void ConsoleEventLoop::MsgBoxCritical(const std::u16string& text, const std::u16string& title)
{
    // The terminal or the cron mail gets the message.
    std::fprintf(stderr, "%s: %s\n", toUtf8(title).c_str(), toUtf8(text).c_str());
    // Pushes the message out even if standard error has been given a buffer.
    std::fflush(stderr);
}

void ConsoleEventLoop::MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int)
{
    MsgBoxCritical(text, title); // nothing waits for an answer here
}

bool ConsoleEventLoop::MsgBoxQuestion(const std::u16string& text, const std::u16string& title)
{
    MsgBoxCritical(text, title); // nobody to answer: No
    return false;
}

void ConsoleEventLoop::DoEvents() { }

void ConsoleEventLoop::RunWhileHandlingEvents(const std::function<void()>& work)
{
    work();
}

void ConsoleEventLoop::OnUiThread(const std::function<void()>& fn)
{
    fn();
}

// With no window to wait for, the callback is dropped without being called.
void ConsoleEventLoop::EndWithWindow(os::HWND, std::function<void()>) { }

void ConsoleEventLoop::Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace console
