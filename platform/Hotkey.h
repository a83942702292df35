#pragma once

// A key sequence that starts a release from anywhere in the session, in the
// portable text the settings file keeps ("Ctrl+Alt+F11"), and what each system
// calls its key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

/// The modifiers of a hotkey, one bit each.
enum HotkeyModifier : unsigned {
    kShift = 1,
    kCtrl = 2,
    kAlt = 4,
    kMeta = 8, // the Windows or Super key
};

struct Hotkey {
    unsigned modifiers = 0;
    std::string key; // as the portable text names it: "F11", "A", "5", "Space", "PgUp"
    bool operator==(const Hotkey&) const = default;
};

/// `text` read as a hotkey: modifiers Ctrl, Alt, Shift and Meta (any order,
/// any case) joined by '+' to one key (a letter, a digit, F1-F24, Space, Ins,
/// Del, Home, End, PgUp, PgDown, Left, Up, Right, Down, Pause, Print,
/// ScrollLock). Keys that type or move (letters, digits, Space, the arrows and
/// the rest of those) need Ctrl, Alt or Meta: taken alone, or with Shift alone,
/// they would be lost to every other program. nullopt when it is none of this.
std::optional<Hotkey> ParseHotkey(std::string_view text);

/// The hotkey in the portable text: "Ctrl+Alt+Shift+Meta+" as present, then the key.
std::string HotkeyText(const Hotkey& hotkey);

/// What the systems call the key: its X keysym and its Windows virtual-key code.
struct KeyCodes {
    uint32_t keysym = 0;
    unsigned virtualKey = 0;
};
KeyCodes CodesOf(const Hotkey& hotkey);

/// The portable name of the key with Windows' virtual-key code `virtualKey`
/// ("F11", "A", "PgUp"); empty for a key a hotkey cannot name.
std::string KeyOfVirtualKey(unsigned virtualKey);

} // namespace desktop
