#pragma once

// The desktop seam: what the program asks of the user's desktop besides windows,
// memory and files (start with the session now; a global hotkey next). One
// implementation per system, and one that offers nothing, for tests and for
// desktops that have none of it. Each feature is asked for before it is shown.

#include <string>
#include <vector>

namespace desktop {

/// What a desktop offers.
struct Features {
    bool startAtLogin = false; // the resident copy can start with the session
};

class Desktop {
public:
    Desktop() = default;
    virtual ~Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    /// What this desktop offers.
    virtual Features Offers() = 0;

    /// Whether the resident copy starts with the user's session, as the system
    /// has it now (the XDG autostart entry; the Run value of the user's
    /// registry): read back each time, never remembered.
    virtual bool StartsAtLogin() = 0;
    /// Makes the resident copy start with the user's session ("/TRAY=1", after
    /// `arguments`: the running copy's own threshold and metrics folder), or no
    /// longer. Empty when done; else why not, in the interface's language.
    virtual std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) = 0;
};

/// A desktop that offers nothing: the resident copy never starts with the
/// session, and asking for it says so.
class NoDesktop final : public Desktop {
public:
    Features Offers() override { return {}; }
    bool StartsAtLogin() override { return false; }
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override;
};

/// The desktop in use: NoDesktop until start-up (or a test) sets another.
Desktop& desktop();
void setDesktop(Desktop* d);

} // namespace desktop
