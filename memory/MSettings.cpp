#include "memory/MSettings.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr std::string_view kFormat = "format=1";

// A whole number from `least` to `most`, written plainly ("80": no sign, no
// space, no leading zero).
std::optional<int64_t> wholeNumber(std::string_view text, int64_t least, int64_t most)
{
    const std::optional<int64_t> value = integerOf(text);
    if (!value || text[0] == '+' || (text[0] == '0' && text.size() > 1) || *value < least || *value > most) {
        return std::nullopt;
    }
    return value;
}

// What a click does, from its word.
bool clickAction(std::string_view value, ClickAction& action)
{
    if (value != "window" && value != "release" && value != "none") {
        return false;
    }
    action = value == "release" ? ClickAction::Release : value == "none" ? ClickAction::None : ClickAction::Window;
    return true;
}

std::string_view clickWord(ClickAction action)
{
    return action == ClickAction::Release ? "release" : action == ClickAction::None ? "none" : "window";
}

// One key of ours: what its value must be (for the message), its default as
// written, and how a value is taken into the settings (false: not one, and
// the settings left as they were, at the key's default).
struct Key {
    std::string_view name;
    std::u16string_view expected; // a Japanese text, looked up when told
    std::string_view fallback;
    std::function<bool(std::string_view, Settings&)> take;
};

const std::vector<Key>& keys()
{
    static const std::vector<Key> all = {
        {"threshold", trNoop(u"off または 1 から 99 までの整数"), "off",
         [](std::string_view value, Settings& s) {
             const auto percent = wholeNumber(value, 1, 99);
             if (value != "off" && !percent) {
                 return false;
             }
             s.threshold = percent;
             return true;
         }},
        {"sustain", trNoop(u"2 から 3600 までの秒数"), "30",
         [](std::string_view value, Settings& s) {
             const auto seconds = wholeNumber(value, 2, 3600);
             s.sustainSeconds = seconds.value_or(s.sustainSeconds);
             return seconds.has_value();
         }},
        {"gap", trNoop(u"1 から 1440 までの分数"), "10",
         [](std::string_view value, Settings& s) {
             const auto minutes = wholeNumber(value, 1, 1440);
             s.gapMinutes = minutes.value_or(s.gapMinutes);
             return minutes.has_value();
         }},
        {"notify", trNoop(u"on または off"), "on",
         [](std::string_view value, Settings& s) {
             if (value != "on" && value != "off") {
                 return false;
             }
             s.notify = value == "on";
             return true;
         }},
        {"interval", trNoop(u"off または 1 から 1440 までの分数"), "off",
         [](std::string_view value, Settings& s) {
             const auto minutes = wholeNumber(value, 1, 1440);
             if (value != "off" && !minutes) {
                 return false;
             }
             s.intervalMinutes = minutes;
             return true;
         }},
        {"click", trNoop(u"window、release または none"), "window",
         [](std::string_view value, Settings& s) { return clickAction(value, s.click); }},
        {"doubleclick", trNoop(u"window、release または none"), "none",
         [](std::string_view value, Settings& s) { return clickAction(value, s.doubleClick); }},
        {"hotkey", trNoop(u"off、または Ctrl+Alt+F11 のように Ctrl・Alt・Shift・Meta と + でつないだキー"), "off",
         [](std::string_view value, Settings& s) {
             const auto hotkey = desktop::ParseHotkey(value);
             if (value != "off" && !hotkey) {
                 return false;
             }
             s.hotkey = hotkey;
             return true;
         }},
        {"icon", trNoop(u"usage または available"), "usage",
         [](std::string_view value, Settings& s) {
             if (value != "usage" && value != "available") {
                 return false;
             }
             s.icon = value == "available" ? IconFigure::Available : IconFigure::Usage;
             return true;
         }},
    };
    return all;
}

} // namespace

std::string FormatSettings(const Settings& settings)
{
    std::string text = std::string(kFormat)
        + "\nthreshold=" + (settings.threshold ? std::to_string(*settings.threshold) : std::string("off")) + "\n";
    if (settings.sustainSeconds != kDefaultSustainSeconds) {
        text += "sustain=" + std::to_string(settings.sustainSeconds) + "\n";
    }
    if (settings.gapMinutes != kDefaultGapMinutes) {
        text += "gap=" + std::to_string(settings.gapMinutes) + "\n";
    }
    if (!settings.notify) {
        text += "notify=off\n";
    }
    if (settings.intervalMinutes) {
        text += "interval=" + std::to_string(*settings.intervalMinutes) + "\n";
    }
    if (settings.click != ClickAction::Window) {
        text += "click=" + std::string(clickWord(settings.click)) + "\n";
    }
    if (settings.doubleClick != ClickAction::None) {
        text += "doubleclick=" + std::string(clickWord(settings.doubleClick)) + "\n";
    }
    if (settings.hotkey) {
        text += "hotkey=" + desktop::HotkeyText(*settings.hotkey) + "\n";
    }
    if (settings.icon != IconFigure::Usage) {
        text += "icon=available\n";
    }
    for (const std::string& line : settings.otherLines) {
        text += line + "\n";
    }
    return text;
}

std::optional<Settings> ParseSettings(std::string_view text, std::vector<std::u16string>* problems,
                                      std::u16string_view where)
{
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || (lines[0] != kFormat && lines[0] != std::string(kFormat) + "\r")) {
        return std::nullopt;
    }
    const auto tell = [&](const std::u16string& problem) {
        if (problems != nullptr) {
            problems->push_back(problem);
        }
    };
    Settings settings;
    std::vector<std::string_view> seen;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.ends_with('\r')) {
            line.remove_suffix(1); // a file edited where lines end in CR LF
        }
        if (line.empty()) {
            continue;
        }
        const std::u16string number = fromUtf8(std::to_string(i + 1));
        const std::u16string shown = fromUtf8(std::string(line));
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            tell(tr(u"%1 の %2 行目「%3」は「キー=値」の形ではないため、読み飛ばします。", {where, number, shown}));
            continue;
        }
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        const Key* key = nullptr;
        for (const Key& k : keys()) {
            key = k.name == name ? &k : key;
        }
        if (key == nullptr) {
            settings.otherLines.emplace_back(line); // another version's: kept
            continue;
        }
        const std::u16string keyName = fromUtf8(std::string(name));
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            tell(tr(u"%1 の %2 行目「%3」: %4 はすでに指定されているため、最初の値を使います。",
                    {where, number, shown, keyName}));
            continue;
        }
        seen.push_back(name);
        // Taken once (the second of a key is told above), so a value not taken
        // leaves the setting at its default.
        if (!key->take(value, settings)) {
            tell(tr(u"%1 の %2 行目「%3」の値が正しくありません（%4）。%5 は既定の %6 にします。",
                    {where, number, shown, tr(key->expected), keyName, fromUtf8(std::string(key->fallback))}));
        }
    }
    return settings;
}

LoadedSettings LoadSettings(const os::StateFile& file)
{
    LoadedSettings loaded;
    const auto ignored = [&](const std::u16string& why) {
        loaded.warnings.push_back(tr(u"設定を使わずに既定のまま続けます: %1。", {why}));
    };
    switch (file.status) {
    case os::StateFile::Status::Missing:
        break;
    case os::StateFile::Status::Unreadable:
        ignored(file.problem);
        break;
    case os::StateFile::Status::Read:
        if (const auto settings = ParseSettings(file.text, &loaded.warnings, file.path)) {
            loaded.settings = *settings;
        } else {
            ignored(tr(u"%1 の内容が正しくありません", {file.path}));
        }
        break;
    }
    return loaded;
}
