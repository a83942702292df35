#pragma once

// The desktop seam on Windows: the Run value of the user's registry for the
// start with the session.

#include "platform/Desktop.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

class Win32Desktop final : public desktop::Desktop {
public:
    desktop::Features Offers() override;
    desktop::LoginStart StartsAtLogin() override;
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override;
    /// schtasks /Create /XML with the definition written beside the program
    /// (UTF-16); the scheduler started and tried again when it does not answer.
    std::u16string ScheduleMachineTask(const std::u16string& name, const std::u16string& definition) override;
    std::u16string UnscheduleMachineTask(const std::vector<std::u16string>& names) override;
    /// RegisterHotKey on a message-only window of its own, whose WM_HOTKEY
    /// the UI thread's message loop hands to `pressed`.
    std::u16string SetHotkey(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed) override;

    Win32Desktop() = default;
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

private:
    void* m_hotkeyWindow = nullptr; // HWND
    bool m_hotkeyHeld = false;
    std::function<void()> m_pressed;
};

/// A value of the user's Run key: its name and its command line.
struct RunValue {
    std::wstring name;
    std::wstring command;
};

/// How the Run values start this program (`self`, its full path): "Zelnor" is
/// this program's own value; any value whose program is this one, with
/// "/TRAY=1", starts it.
desktop::LoginStart LoginStartOf(const std::vector<RunValue>& values, const std::wstring& self);

} // namespace win32
