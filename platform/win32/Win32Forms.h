#pragma once

// The forms runtime on Win32: the program's windows as real Windows windows and
// controls.

#include "platform/Forms.h"

#include <functional>
#include <memory>

namespace win32 {

/// Windows, controls and system menus as Win32 objects, made on the calling
/// (user-interface) thread.
class Win32Runtime : public forms::Runtime {
public:
    Win32Runtime();
    ~Win32Runtime() override;

    std::unique_ptr<forms::Window> NewWindow(const forms::WindowDesign& design) override;
    std::unique_ptr<forms::TrayIcon> NewTrayIcon(const std::u16string& name) override;
    std::u16string NotificationAreaSought() const override;
    int DoubleClickTime() const override;
    forms::HMENU GetSystemMenu(forms::HWND hWnd, bool revert) override;
    bool DeleteMenu(forms::HMENU menu, int position, unsigned flags) override;
    int GetMenuItemCount(forms::HMENU menu) override;
    bool DrawMenuBar(forms::HWND hWnd) override;

    /// The message loop, until the program ends; its status.
    int Run();

    /// The runtime made last and not yet gone; nullptr before and after.
    static Win32Runtime* running() { return s_running; }
    /// True on the thread that made the runtime.
    bool onUiThreadNow() const;
    /// Runs `fn` on that thread and waits for it.
    void onUiThread(const std::function<void()>& fn);

private:
    static inline Win32Runtime* s_running = nullptr;
    unsigned long m_uiThread = 0;
    void* m_callWindow = nullptr; // runs work sent from other threads on this one
};

/// Dispatches the messages waiting for this thread, keyboard handling included.
void processPending();

/// Waits until `handle` (a Windows waitable handle; null: none) is signalled
/// or `milliseconds` have passed (~0u: no limit), dispatching messages meanwhile.
void waitDispatching(void* handle, unsigned milliseconds);

/// Runs `fn` on the user-interface thread (the one that made the runtime) and
/// waits for it; on that thread it simply runs.
void onUiThread(const std::function<void()>& fn);

/// True on the thread that made the runtime.
bool onUiThreadNow();

/// The native window of a control made by this runtime; nullptr for any other.
forms::HWND controlHandle(const forms::Control& control);

/// The pixels for `twips` at the window's dots per inch.
int twipsToPixels(double twips, forms::HWND window);

} // namespace win32
