#include "platform/win32/Win32Forms.h"

#include "platform/Translate.h"

#include "platform/win32/Win32Control.h"
#include "platform/win32/Win32Drawing.h"
#include "platform/win32/Win32Form.h"
#include "platform/win32/Win32Label.h"
#include "platform/win32/Win32PictureBox.h"
#include "platform/win32/Win32TrayIcon.h"
#include "platform/win32/WindowsApi.h"

namespace win32 {

namespace {

constexpr wchar_t kCallClass[] = L"ZelnorCall";
constexpr UINT kRunCall = WM_APP + 1;

LRESULT CALLBACK callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is the address of the sender's function object, which stays alive because
    // SendMessageW holds the sender until this returns.
    if (message == kRunCall) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window class of ours; the form's adds the face colour and the icon.
WNDCLASSEXW windowClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = proc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.lpszClassName = name;
    return c;
}

void registerClasses()
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    registerFormClass(windowClass(L"", nullptr));
    registerLabelClass(windowClass(L"", nullptr));
    registerPictureClass(windowClass(L"", nullptr));
    registerTrayClass(windowClass(L"", nullptr));
    const WNDCLASSEXW call = windowClass(kCallClass, callProc);
    ::RegisterClassExW(&call);
}

} // namespace

Win32Runtime::Win32Runtime()
{
    m_uiThread = ::GetCurrentThreadId();
    // The classes must exist before CreateWindowExW names one of them, and the call window must be
    // made on this thread, since Windows runs a window's procedure on the thread that created it.
    registerClasses();
    m_callWindow
        = ::CreateWindowExW(0, kCallClass, L"", 0, 0, 0, 0, 0, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)),
                            nullptr, ::GetModuleHandleW(nullptr), nullptr);
    s_running = this;
    forms::setRuntime(this);
}

Win32Runtime::~Win32Runtime()
{
    forms::setRuntime(nullptr);
    // A runtime made later may have taken the pointer over; only the one it still names clears it.
    if (s_running == this) {
        s_running = nullptr;
    }
    if (m_callWindow != nullptr) {
        ::DestroyWindow(static_cast<HWND>(m_callWindow));
    }
}

std::unique_ptr<forms::TrayIcon> Win32Runtime::NewTrayIcon(const std::u16string& name)
{
    // The task bar holds the notification area; at login it may come later.
    if (::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr) {
        return nullptr;
    }
    return newTrayIcon(name);
}

std::u16string Win32Runtime::NotificationAreaSought() const
{
    return tr(u"タスク バーの通知領域");
}

int Win32Runtime::DoubleClickTime() const
{
    return static_cast<int>(::GetDoubleClickTime());
}

std::unique_ptr<forms::Window> Win32Runtime::NewWindow(const forms::WindowDesign& design)
{
    return newForm(design);
}

forms::HMENU Win32Runtime::GetSystemMenu(forms::HWND hWnd, bool revert)
{
    if (hWnd == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<forms::HMENU>(::GetSystemMenu(native(hWnd), revert ? TRUE : FALSE));
}

bool Win32Runtime::DeleteMenu(forms::HMENU menu, int position, unsigned flags)
{
    // MF_BYCOMMAND is zero, so only the MF_BYPOSITION bit shows that the number is a position. A
    // negative one would turn into a huge unsigned value in the cast below.
    if (menu == nullptr || (flags & MF_BYPOSITION) == 0 || position < 0) {
        return false;
    }
    return ::DeleteMenu(reinterpret_cast<HMENU>(menu), static_cast<UINT>(position), MF_BYPOSITION) != FALSE;
}

int Win32Runtime::GetMenuItemCount(forms::HMENU menu)
{
    return menu == nullptr ? -1 : ::GetMenuItemCount(reinterpret_cast<HMENU>(menu));
}

bool Win32Runtime::DrawMenuBar(forms::HWND hWnd)
{
    if (hWnd == nullptr) {
        return false;
    }
    // The title bar's close button follows the system menu's close entry.
    ::SetWindowPos(native(hWnd), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return ::DrawMenuBar(native(hWnd)) != FALSE;
}

int Win32Runtime::Run()
{
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT, whose wParam is the code passed to PostQuitMessage and
    // becomes the program's status.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        dispatchMessage(msg);
    }
    return static_cast<int>(msg.wParam);
}

void processPending()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW has taken the quit message off the queue; posting it again lets the outer
        // loop in Run see it and end.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        dispatchMessage(msg);
    }
}

void waitDispatching(void* waitable, unsigned milliseconds)
{
    const ULONGLONG start = ::GetTickCount64();
    HANDLE handles[1] = {waitable};
    const DWORD count = waitable != nullptr ? 1 : 0;
    while (true) {
        DWORD timeout = INFINITE;
        if (milliseconds != ~0u) {
            // The limit covers the whole wait, not each round: with 500 ms asked for and 180 gone,
            // the next wait gets 320.
            const ULONGLONG elapsed = ::GetTickCount64() - start;
            if (elapsed >= milliseconds) {
                return;
            }
            timeout = static_cast<DWORD>(milliseconds - elapsed);
        }
        // MWMO_INPUTAVAILABLE also wakes for messages already seen but left in the queue; without
        // it the wait could sleep on them until new input came.
        const DWORD r = ::MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // Without a handle, WAIT_OBJECT_0 means that a message is waiting, hence the test of
        // count.
        if (count == 1 && r == WAIT_OBJECT_0) {
            return;
        }
        if (r == WAIT_TIMEOUT) {
            return;
        }
        processPending();
    }
}

bool Win32Runtime::onUiThreadNow() const
{
    return ::GetCurrentThreadId() == m_uiThread;
}

// A caller on another thread is blocked until the user-interface thread fetches messages, so that
// thread must not sit in a plain wait for the caller; waitDispatching keeps it answering.
void Win32Runtime::onUiThread(const std::function<void()>& fn)
{
    if (onUiThreadNow() || m_callWindow == nullptr) {
        fn();
        return;
    }
    // A sent message runs on the window's thread and returns when done.
    ::SendMessageW(static_cast<HWND>(m_callWindow), kRunCall, 0, reinterpret_cast<LPARAM>(&fn));
}

bool onUiThreadNow()
{
    return Win32Runtime::running() == nullptr || Win32Runtime::running()->onUiThreadNow();
}

void onUiThread(const std::function<void()>& fn)
{
    if (Win32Runtime* runtime = Win32Runtime::running()) {
        runtime->onUiThread(fn);
    } else {
        fn();
    }
}

forms::HWND controlHandle(const forms::Control& control)
{
    const auto* native = dynamic_cast<const Native*>(&control);
    return native != nullptr ? handle(native->nativeWindow()) : nullptr;
}

int twipsToPixels(double twips, forms::HWND window)
{
    return pixels(twips, dpiOf(native(window)));
}

} // namespace win32
