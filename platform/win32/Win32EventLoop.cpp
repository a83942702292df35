/*
 * Shows message boxes and runs work or pauses without stopping the windows. Calls made on the
 * user-interface thread wait by dispatching messages, so painting and input go on; on another
 * thread the work or the pause simply blocks that thread. The timed box is the plain critical box
 * with a thread timer beside it that presses OK.
 */
#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32EventLoop.h"

#include "platform/win32/Win32Forms.h"

#include <algorithm>
#include <string_view>

namespace win32 {

void Win32EventLoop::MsgBoxCritical(const std::u16string& text, const std::u16string& title)
{
    // The box's owner gets the keyboard back as a whole window once it closes; the
    // control that had it gets it again, with its focus cue shown.
    const HWND focus = ::GetFocus();
    const HWND owner = ::GetActiveWindow();
    ::MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONSTOP);
    if (focus != nullptr && ::IsWindow(focus) && ::IsWindowVisible(focus) && ::IsWindowEnabled(focus)
        && ::GetAncestor(focus, GA_ROOT) == owner) {
        ::SetFocus(focus);
        ::SendMessageW(::GetAncestor(focus, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    }
}

bool Win32EventLoop::MsgBoxQuestion(const std::u16string& text, const std::u16string& title)
{
    // The second button, No, is the default, so Enter pressed without reading does not agree.
    return ::MessageBoxW(::GetActiveWindow(), wide(text).c_str(), wide(title).c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        == IDYES;
}

namespace {

// Answers OK for every message box of this thread: the timer of
// MsgBoxCriticalFor, dispatched by the box's own modal loop.
void CALLBACK closeMessageBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            wchar_t name[16] = {};
            // #32770 is the window class of system dialogs, message boxes among them. The command
            // is posted, so the box closes from its own loop and not inside this enumeration.
            if (::GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770") {
                ::PostMessageW(window, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
        },
        0);
}

} // namespace

void Win32EventLoop::MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds)
{
    // A timer without a window belongs to the thread and repeats until killed, so it is stopped
    // once the box has closed. Zero or less sets no timer, and the box waits for the user.
    const UINT_PTR timer
        = milliseconds > 0 ? ::SetTimer(nullptr, 0, static_cast<UINT>(milliseconds), &closeMessageBoxes) : 0;
    MsgBoxCritical(text, title);
    if (timer != 0) {
        ::KillTimer(nullptr, timer);
    }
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
    // Both callbacks use this handle by reference, so it is closed only after RunOnWorkerThread
    // returns.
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
        // A negative pause counts as zero.
        waitDispatching(nullptr, static_cast<unsigned>(std::max(milliseconds, 0)));
    } else {
        ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0)));
    }
}

} // namespace win32
