#include "platform/linux/XdgDesktop.h"

#include "ZelnorVersion.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/linux/StateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace linuxos {

desktop::Features XdgDesktop::Offers()
{
    desktop::Features features;
    features.startAtLogin = !autostartFolder().empty();
    features.hotkey = m_hotkeys != nullptr;
    return features;
}

void XdgDesktop::OnHotkeyRefused(std::function<void(const std::u16string& why)> refused)
{
    m_refused = std::move(refused);
    if (m_hotkeys != nullptr) {
        m_hotkeys->Refused = m_refused;
    }
}

void XdgDesktop::SetHotkeyGrabber(desktop::HotkeyGrabber* grabber)
{
    m_hotkeys = grabber;
    if (m_hotkeys != nullptr) {
        m_hotkeys->Refused = m_refused;
    }
}

std::u16string XdgDesktop::SetHotkey(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed)
{
    if (m_hotkeys == nullptr) {
        return hotkey ? desktop::NoHotkeyText() : std::u16string();
    }
    return m_hotkeys->Set(hotkey, std::move(pressed));
}

namespace {

constexpr const char* kAutostartEntry = "zelnor.desktop";
// Marks the entry this program wrote: one of the same name without it is
// somebody else's, and is replaced only when the user says so.
constexpr const char* kWrittenKey = "X-Zelnor-Written";

// `argument` as one argument of a desktop entry's Exec key: quoted when it holds
// a reserved character, with the string escapes of the key's value on top.
std::optional<std::string> execArgument(const std::string& argument)
{
    // Holds the argument with the quoting backslashes already in. The characters that get one are
    // also in the reserved set, so text returned without quotes has no backslash left to double.
    std::string quoted;
    bool reserved = argument.empty();
    for (const char c : argument) {
        if (c == '\n' || c == '\r' || c == '\0') {
            return std::nullopt; // no line of the file can hold it
        }
        if (std::strchr(" \t\"'\\><~|&;$*?#()`", c) != nullptr) {
            reserved = true;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        // A percent sign starts a field code in Exec, so it is doubled: "100%" becomes 100%% and
        // needs no quotes.
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    if (!reserved) {
        return quoted;
    }
    // Inside quotes a backslash escapes; the value's own escapes double it.
    std::string escaped;
    // Second layer of escapes: a$b is a\$b after the loop above and "a\\$b" in the file, and one
    // backslash in the argument ends up as four.
    for (const char c : quoted) {
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return "\"" + escaped + "\"";
}

// `text` as a plain value of a desktop entry: its backslashes escaped.
std::string valueText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out;
}

} // namespace

std::string AutostartEntry(const std::string& program, const std::vector<std::string>& arguments)
{
    // An empty result means that the program's path or an argument holds a line break or a null
    // character; SetStartAtLogin reports that as a failure instead of writing an entry.
    auto exec = execArgument(program);
    if (!exec) {
        return {};
    }
    for (const std::string& argument : arguments) {
        const auto word = execArgument(argument);
        if (!word) {
            return {};
        }
        *exec += " " + *word;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zelnor\n"
           "Comment=Memory usage in the notification area\n"
           "Comment[ja]=通知領域にメモリ使用量を表示します\n"
           "Exec="
        + *exec
        + " /TRAY=1\n"
          // Once the program is removed, the entry starts nothing. A plain
          // value: only its backslashes escaped, no quoting.
          "TryExec="
        + valueText(program)
        + "\n"
          "Icon=" ZELNOR_APP_ID "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n"
        + kWrittenKey + "=true\n";
}

// Undoes execArgument in two passes, in the reverse order of its layers: "a\\$b" in the file
// becomes "a\$b", then a$b. An unclosed quote or a reserved character outside quotes gives
// nullopt, while an empty value gives an empty list.
std::optional<std::vector<std::string>> ExecArguments(std::string_view value)
{
    // The value's own escapes first ("\s", "\\"...), then the Exec key's quoting.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            // An unknown escape keeps its backslash for the second pass, so a hand-written "\$"
            // with a single backslash still reads as $ inside quotes.
            text += '\\';
            text += next;
            break;
        }
    }
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            // A word that is still empty is not stored, so in "zelnor %U /TRAY=1" the field code
            // leaves no gap and the list has two words.
            if (inWord && !word.empty()) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        // Quotes may open in the middle of a word and do not end it: /opt/"a b"/c is one argument.
        if (c == '"') {
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    closed = true;
                    break;
                }
                // Only these four characters lose the backslash before them; in front of another
                // one it stays as part of the word.
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1]) != nullptr) {
                    ++i;
                }
                word += text[i];
            }
            if (!closed) {
                return std::nullopt;
            }
        } else if (c == '%' && i + 1 < text.size()) {
            // "%%" is a percent sign; a field code (%f, %u...) stands for nothing here.
            if (text[++i] == '%') {
                word += '%';
            }
        } else if (std::strchr("'\\><~|&;$*?#()`", c) != nullptr) {
            return std::nullopt; // reserved: only inside quotes
        } else {
            // A percent sign that ends the text also lands here and is kept.
            word += c;
        }
    }
    if (inWord && !word.empty()) {
        words.push_back(word);
    }
    return words;
}

namespace {

// The keys of an entry's main group ("[Desktop Entry]"), localised ones left out.
std::vector<std::pair<std::string, std::string>> mainGroup(std::string_view text)
{
    // Kept in file order with duplicates, so keyOf finds the first of two equal keys. A localised
    // key such as Comment[ja] goes in under its full name and is not found as Comment.
    std::vector<std::pair<std::string, std::string>> keys;
    bool inMain = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Past the last line this is beyond the text's size, which ends the loop even without a
        // final line break.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.starts_with('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inMain || line.starts_with('#') || equals == std::string_view::npos) {
            continue;
        }
        std::string_view key = line.substr(0, equals);
        // Spaces around the equals sign are dropped, so "Hidden = true" reads like "Hidden=true".
        while (!key.empty() && key.back() == ' ') {
            key.remove_suffix(1);
        }
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        keys.emplace_back(std::string(key), std::string(value));
    }
    return keys;
}

std::string keyOf(const std::vector<std::pair<std::string, std::string>>& keys, std::string_view name)
{
    for (const auto& [key, value] : keys) {
        if (key == name) {
            return value;
        }
    }
    // A missing key and an empty value look the same to the caller; without Exec the word list is
    // empty and the entry starts nothing.
    return {};
}

} // namespace

desktop::LoginStart ReadLoginStart(const std::vector<AutostartFile>& files, const std::string& self,
                                   const std::function<std::string(const std::string&)>& resolve)
{
    // Order of strength: Ours returns at once, the first Users entry stays and replaces an Other,
    // and Other is set only while nothing has been found.
    desktop::LoginStart found;
    const auto folderPath = [](const std::string& name) { return fromUtf8(autostartFolder() + "/" + name); };
    for (const AutostartFile& file : files) {
        const auto keys = mainGroup(file.text);
        const auto words = ExecArguments(keyOf(keys, "Exec"));
        // Turned off by the desktop's own settings, or not this program resident.
        const bool off = keyOf(keys, "Hidden") == "true" || keyOf(keys, "X-GNOME-Autostart-enabled") == "false";
        // The checks run in this order for a reason: `words->front()` and `begin() + 1` need a
        // word to be there, and an empty `self` would equal the empty result of a program that
        // cannot be resolved.
        const bool startsUs = !off && words && !words->empty() && !self.empty() && resolve(words->front()) == self
            && std::find(words->begin() + 1, words->end(), "/TRAY=1") != words->end();
        // Name and marker must both fit. An entry of ours that is turned off does not start us, so
        // it is reported as Other, like a stranger's file of that name.
        const bool ours = file.name == kAutostartEntry && keyOf(keys, kWrittenKey) == "true";
        if (startsUs && ours) {
            return {desktop::LoginStart::Entry::Ours, {}};
        }
        if (startsUs && found.entry != desktop::LoginStart::Entry::Users) {
            found = {desktop::LoginStart::Entry::Users, folderPath(file.name)};
        } else if (file.name == kAutostartEntry && found.entry == desktop::LoginStart::Entry::None) {
            found = {desktop::LoginStart::Entry::Other, folderPath(file.name)};
        }
    }
    return found;
}

std::string HiddenEntry(std::string_view text)
{
    // Copies the entry line by line without its old Hidden lines and puts one Hidden=true at the
    // end of the main group. With an action group following, it goes just before that group's
    // header, since after it the key would belong to the action.
    std::string out;
    bool inMain = false;
    bool done = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with('[')) {
            if (inMain && !done) {
                out += "Hidden=true\n";
                done = true;
            }
            // Compares only the beginning, as the line may still end in a carriage return, which
            // mainGroup strips and this copy keeps.
            inMain = line.starts_with("[Desktop Entry]");
        } else if (inMain && (line.starts_with("Hidden=") || line.starts_with("Hidden "))) {
            continue; // replaced below
        }
        out += line;
        out += '\n';
    }
    // The main group ran to the end of the text, so no later header triggered the insertion.
    if (!done) {
        out += "Hidden=true\n";
    }
    return out;
}

namespace {

// This program's real path, empty when it cannot be had.
std::string ownProgram()
{
    std::error_code error;
    // Links are resolved here and in resolveProgram alike, so an entry that names a link to the
    // program still compares equal.
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

// An Exec program's real path: a name is looked up in PATH as the session
// would; empty when there is no such program.
std::string resolveProgram(const std::string& program)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (program.find('/') != std::string::npos) {
        const fs::path real = fs::canonical(program, error);
        return error ? std::string() : real.string();
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        const std::string folder(folders.substr(0, colon));
        // Empty parts of PATH, which a shell takes as the current folder, are skipped:
        // "/usr/bin::/bin" tries two folders.
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) {
                const fs::path real = fs::canonical(candidate, error);
                if (!error) {
                    return real.string();
                }
            }
        }
        if (colon == std::string_view::npos) {
            // Reached after the last folder, and at once when PATH is set but empty; the default
            // list stands in only for an unset PATH.
            return {};
        }
        folders.remove_prefix(colon + 1);
    }
}

// The entries of the autostart folder (regular files named *.desktop), in name order.
std::vector<AutostartFile> autostartFiles(const std::string& folder)
{
    std::vector<AutostartFile> files;
    std::error_code error;
    // With the error code given, a missing folder yields an empty list instead of an exception.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.ends_with(".desktop")) {
            continue;
        }
        // readStateFile refuses links, files over kStateFileCap and a folder that others may write
        // to. Such entries are left out here, except the one with our file name, whose empty text
        // makes ReadLoginStart answer Other.
        const os::StateFile file = readStateFile(folder, name);
        if (file.status == os::StateFile::Status::Read) {
            files.push_back({name, file.text});
        } else if (name == kAutostartEntry && file.status != os::StateFile::Status::Missing) {
            files.push_back({name, {}}); // ours in name, unreadable: not to be replaced unasked
        }
    }
    // Directory order is not defined; sorting makes the first Users entry, and so the path
    // reported, the same on each call.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

} // namespace

desktop::LoginStart XdgDesktop::StartsAtLogin()
{
    const std::string folder = autostartFolder();
    if (folder.empty()) {
        return {};
    }
    return ReadLoginStart(autostartFiles(folder), ownProgram(), resolveProgram);
}

std::u16string XdgDesktop::ScheduleMachineTask(const std::u16string&, const std::u16string&)
{
    return tr(u"このシステムでは systemd のタイマーを使ってください: sudo systemctl enable --now zelnor-release.timer");
}

std::u16string XdgDesktop::SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments)
{
    const std::string folder = autostartFolder();
    if (folder.empty()) {
        return tr(u"ホームフォルダーが分かりません");
    }
    const std::string path = folder + "/" + kAutostartEntry;
    const std::string program = ownProgram();
    if (!on) {
        // Every entry that starts this program: this program's own removed,
        // anybody else's turned off as the desktop's settings do, kept otherwise.
        for (const AutostartFile& file : autostartFiles(folder)) {
            // Judged alone, because a call with the whole list gives a single answer and would
            // hide further entries that start the program.
            const desktop::LoginStart start = ReadLoginStart({file}, program, resolveProgram);
            if (start.entry == desktop::LoginStart::Entry::Ours) {
                // `path` is the right file, since Ours requires that name. One that has vanished
                // meanwhile counts as removed.
                if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                    return tr(u"%1 を消せません（%2）", {fromUtf8(path), fromUtf8(std::strerror(errno))});
                }
            } else if (start.entry == desktop::LoginStart::Entry::Users) {
                if (std::u16string failure = writeStateFile(folder, file.name, HiddenEntry(file.text));
                    !failure.empty()) {
                    // Stops at the first failure: entries already handled stay changed, later ones
                    // stay as they were.
                    return failure;
                }
            }
        }
        return {};
    }
    std::vector<std::string> words;
    for (const std::u16string& argument : arguments) {
        words.push_back(toUtf8(argument));
    }
    // An unknown program path and text that Exec cannot hold both come out empty and share one
    // message.
    const std::string entry = program.empty() ? std::string() : AutostartEntry(program, words);
    if (entry.empty()) {
        return tr(u"このプログラムの場所を書き表せません");
    }
    // Replaces a file of this name without checking who wrote it, so a caller that must not
    // overwrite a stranger's entry has to ask StartsAtLogin first.
    return writeStateFile(folder, kAutostartEntry, entry);
}

} // namespace linuxos
