#pragma once

// The desktop seam: what the program asks of the user's desktop besides windows,
// memory and files: start with the session, a global hotkey. One
// implementation per system, and one that offers nothing, for tests and for
// desktops that have none of it. Each feature is asked for before it is shown.

#include "platform/Hotkey.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

/// What a desktop offers.
struct Features {
    bool startAtLogin = false; // the resident copy can start with the session
    bool hotkey = false; // a key can be taken for the whole session
};

/// Takes a key for the whole session, whichever program has the keyboard.
class HotkeyGrabber {
public:
    HotkeyGrabber() = default;
    virtual ~HotkeyGrabber() = default;
    HotkeyGrabber(const HotkeyGrabber&) = delete;
    HotkeyGrabber& operator=(const HotkeyGrabber&) = delete;

    /// Takes `hotkey` (nullopt: none), giving back the one taken before:
    /// `pressed` then runs on the UI thread at each press. Empty when taken, or
    /// when none was asked for; else why not, in the interface's language
    /// (another program holds it; the desktop does not allow it).
    virtual std::u16string Set(const std::optional<Hotkey>& hotkey, std::function<void()> pressed) = 0;

    /// Where the desktop answers later (the user confirms the key in a dialog
    /// of its own), a refusal then: why, in the interface's language.
    std::function<void(const std::u16string& why)> Refused;
};

/// How the session starts the resident copy, as the system has it now.
struct LoginStart {
    enum class Entry {
        None, // nothing starts it
        Ours, // the entry this program writes starts it
        Users, // an entry written by someone else (the user, by hand) starts it
        Other, // nothing starts it, but an entry of this program's name is there
               // for a missing or another program: writing ours would replace it
    };
    Entry entry = Entry::None;
    std::u16string where; // the file or the registry value of Users and Other
    bool On() const { return entry == Entry::Ours || entry == Entry::Users; }
};

class Desktop {
public:
    Desktop() = default;
    virtual ~Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    /// What this desktop offers.
    virtual Features Offers() = 0;

    /// Whether and by which entry the resident copy starts with the user's
    /// session, as the system has it now (the XDG autostart entries; the Run
    /// values of the user's registry): read back each time, never remembered.
    /// An entry counts when it starts this very program with "/TRAY=1".
    virtual LoginStart StartsAtLogin() = 0;
    /// On: writes this program's own entry ("/TRAY=1", after `arguments`: the
    /// running copy's own threshold and metrics folder), replacing one of its
    /// name (ask first: Entry::Other). Off: removes this program's entry and
    /// turns off every other that starts it (ask first: Entry::Users). Empty
    /// when done; else why not, in the interface's language.
    virtual std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) = 0;

    /// Registers the machine's hourly task `name` with the system's scheduler
    /// from `definition` (a Task Scheduler document), kept beside the program as
    /// well (Zelnor-task.xml), replacing a task of that name. Empty when done;
    /// else why not. (Linux brings its systemd timer in the package instead.)
    virtual std::u16string ScheduleMachineTask(const std::u16string& name, const std::u16string& definition) = 0;
    /// Removes each of the tasks `names` that is there, and the kept definition
    /// (without which there is nothing to remove). Best effort: empty, or why not.
    virtual std::u16string UnscheduleMachineTask(const std::vector<std::u16string>& names) = 0;

    /// The global hotkey, as HotkeyGrabber::Set.
    virtual std::u16string SetHotkey(const std::optional<Hotkey>& hotkey, std::function<void()> pressed) = 0;
    /// A refusal of the hotkey that comes after SetHotkey returned (see
    /// HotkeyGrabber::Refused); nullptr: none told. Desktops that answer at
    /// once never call it.
    virtual void OnHotkeyRefused(std::function<void(const std::u16string& why)> refused) { (void)refused; }
};

/// Why a hotkey cannot be taken where the desktop has no way to.
std::u16string NoHotkeyText();
/// Why `hotkey` cannot be taken while another program holds it.
std::u16string HotkeyHeldText(const Hotkey& hotkey);

/// A desktop that offers nothing: the resident copy never starts with the
/// session, and asking for it says so.
class NoDesktop final : public Desktop {
public:
    Features Offers() override { return {}; }
    LoginStart StartsAtLogin() override { return {}; }
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override;
    std::u16string ScheduleMachineTask(const std::u16string& name, const std::u16string& definition) override;
    std::u16string UnscheduleMachineTask(const std::vector<std::u16string>& names) override;
    std::u16string SetHotkey(const std::optional<Hotkey>& hotkey, std::function<void()>) override
    {
        return hotkey ? NoHotkeyText() : std::u16string();
    }
};

/// The desktop in use: NoDesktop until start-up (or a test) sets another.
Desktop& desktop();
void setDesktop(Desktop* d);

} // namespace desktop
