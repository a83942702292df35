#pragma once

// The desktop seam on Linux: the freedesktop.org ways (XDG autostart), whatever
// the toolkit.

#include "platform/Desktop.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linuxos {

class XdgDesktop final : public desktop::Desktop {
public:
    desktop::Features Offers() override;
    desktop::LoginStart StartsAtLogin() override;
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override;
    /// Not here: the packages bring the machine's systemd timer (zelnor-release.timer).
    std::u16string ScheduleMachineTask(const std::u16string& name, const std::u16string& definition) override;
    std::u16string UnscheduleMachineTask(const std::vector<std::u16string>&) override { return {}; }
    /// Through the grabber the display has (an X display's; none on a desktop
    /// that offers no way: then told so).
    std::u16string SetHotkey(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed) override;
    void OnHotkeyRefused(std::function<void(const std::u16string& why)> refused) override;
    void SetHotkeyGrabber(desktop::HotkeyGrabber* grabber);

private:
    desktop::HotkeyGrabber* m_hotkeys = nullptr;
    std::function<void(const std::u16string& why)> m_refused;
};

/// The XDG autostart entry that starts `program` resident ("/TRAY=1", after
/// `arguments`) with the session; empty when the path or an argument cannot
/// be written in one (a line end in it).
std::string AutostartEntry(const std::string& program, const std::vector<std::string>& arguments = {});

/// The arguments of a desktop entry's Exec value (its escapes and quoting
/// undone, field codes left out); nullopt when it cannot be read (a quote left
/// open, a reserved character outside quotes).
std::optional<std::vector<std::string>> ExecArguments(std::string_view value);

/// An autostart entry's file: its name in the folder and its text.
struct AutostartFile {
    std::string name;
    std::string text;
};

/// How the entries in the autostart folder start this program (`self`, the
/// real path of the running program): `resolve` turns an Exec program (a name
/// looked up in PATH, or a path) into its real path, empty when missing.
desktop::LoginStart ReadLoginStart(const std::vector<AutostartFile>& files, const std::string& self,
                                   const std::function<std::string(const std::string&)>& resolve);

/// The entry turned off as the autostart rules have it ("Hidden=true" in its
/// main group), everything else in it kept.
std::string HiddenEntry(std::string_view text);

} // namespace linuxos
