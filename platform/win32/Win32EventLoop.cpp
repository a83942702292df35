#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32EventLoop.h"

#include "platform/win32/Win32Forms.h"

#include <algorithm>

namespace win32 {

void Win32EventLoop::MsgBoxCritical(const std::u16string& text, const std::u16string& title)
{
    ::MessageBoxW(::GetActiveWindow(), wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONSTOP);
}

void Win32EventLoop::DoEvents()
{
    processPending();
}

void Win32EventLoop::RunWhileHandlingEvents(const std::function<void()>& work)
{
    if (!onUiThreadNow()) {
        work();
        return;
    }
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    events::RunOnWorkerThread(
        work, [&] { ::SetEvent(done); }, [&] { waitDispatching(done, ~0u); });
    ::CloseHandle(done);
}

void Win32EventLoop::OnUiThread(const std::function<void()>& fn)
{
    onUiThread(fn);
}

void Win32EventLoop::EndWithWindow(os::HWND, std::function<void()>) { }

void Win32EventLoop::Sleep(int milliseconds)
{
    if (onUiThreadNow()) {
        waitDispatching(nullptr, static_cast<unsigned>(std::max(milliseconds, 0)));
    } else {
        ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0)));
    }
}

} // namespace win32
