#include "platform/Hotkey.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace desktop {

namespace {

struct NamedKey {
    std::string_view name;
    uint32_t keysym;
    unsigned virtualKey;
    bool standsAlone; // needs no modifier (a key that types nothing)
};

// The keys with names; letters, digits and F1-F24 are worked out below.
constexpr std::array kNamed = {
    NamedKey{"Space", 0x0020, 0x20, false},  NamedKey{"Ins", 0xff63, 0x2D, false},
    NamedKey{"Del", 0xffff, 0x2E, false},    NamedKey{"Home", 0xff50, 0x24, false},
    NamedKey{"End", 0xff57, 0x23, false},    NamedKey{"PgUp", 0xff55, 0x21, false},
    NamedKey{"PgDown", 0xff56, 0x22, false}, NamedKey{"Left", 0xff51, 0x25, false},
    NamedKey{"Up", 0xff52, 0x26, false},     NamedKey{"Right", 0xff53, 0x27, false},
    NamedKey{"Down", 0xff54, 0x28, false},   NamedKey{"Pause", 0xff13, 0x13, true},
    NamedKey{"Print", 0xff61, 0x2C, true},   NamedKey{"ScrollLock", 0xff14, 0x91, true},
};

constexpr std::array<std::pair<std::string_view, unsigned>, 4> kModifiers = {{
    {"Ctrl", kCtrl},
    {"Alt", kAlt},
    {"Shift", kShift},
    {"Meta", kMeta},
}};

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The key's name as written back, its codes, and whether it may stand alone.
std::optional<NamedKey> keyNamed(std::string_view name)
{
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const std::string_view canonical(&letters[letters.find(c)], 1);
        // The keysym of a letter is its small letter; the key code, the capital.
        const uint32_t keysym = std::isalpha(static_cast<unsigned char>(c)) ? uint32_t(c - 'A' + 'a') : uint32_t(c);
        return NamedKey{canonical, keysym, static_cast<unsigned>(c), false};
    }
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') && name[1] != '0') {
        int n = 0;
        for (const char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || n > 24) {
                return std::nullopt;
            }
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 24) {
            return std::nullopt;
        }
        static constexpr std::array<std::string_view, 24> fNames
            = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
               "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        return NamedKey{fNames[static_cast<size_t>(n - 1)], uint32_t(0xffbe + n - 1), unsigned(0x70 + n - 1), true};
    }
    for (const NamedKey& key : kNamed) {
        if (sameLetters(key.name, name)) {
            return key;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Hotkey> ParseHotkey(std::string_view text)
{
    Hotkey hotkey;
    while (true) {
        const size_t plus = text.find('+');
        if (plus == std::string_view::npos) {
            break;
        }
        const std::string_view part = text.substr(0, plus);
        const auto modifier = std::find_if(kModifiers.begin(), kModifiers.end(),
                                           [&](const auto& m) { return sameLetters(m.first, part); });
        if (modifier == kModifiers.end() || (hotkey.modifiers & modifier->second) != 0) {
            return std::nullopt; // not a modifier, or one given twice
        }
        hotkey.modifiers |= modifier->second;
        text.remove_prefix(plus + 1);
    }
    const std::optional<NamedKey> key = keyNamed(text);
    if (!key || (!key->standsAlone && (hotkey.modifiers & (kCtrl | kAlt | kMeta)) == 0)) {
        return std::nullopt;
    }
    hotkey.key = std::string(key->name);
    return hotkey;
}

std::string HotkeyText(const Hotkey& hotkey)
{
    std::string text;
    for (const auto& [name, bit] : kModifiers) {
        if ((hotkey.modifiers & bit) != 0) {
            text.append(name);
            text.push_back('+');
        }
    }
    text.append(hotkey.key);
    return text;
}

KeyCodes CodesOf(const Hotkey& hotkey)
{
    const std::optional<NamedKey> key = keyNamed(hotkey.key);
    return key ? KeyCodes{key->keysym, key->virtualKey} : KeyCodes{};
}

std::string KeyOfVirtualKey(unsigned virtualKey)
{
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        return std::string(1, static_cast<char>(virtualKey));
    }
    if (virtualKey >= 0x70 && virtualKey < 0x70 + 24) {
        std::string name(1, 'F');
        name.append(std::to_string(virtualKey - 0x70 + 1));
        return name;
    }
    for (const NamedKey& key : kNamed) {
        if (key.virtualKey == virtualKey) {
            return std::string(key.name);
        }
    }
    return {};
}

} // namespace desktop
