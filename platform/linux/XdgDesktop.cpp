#include "platform/linux/XdgDesktop.h"

#include "ZelnorVersion.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/linux/StateFolder.h"

#include <cerrno>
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
    return features;
}

namespace {

constexpr const char* kAutostartEntry = "zelnor.desktop";

// `argument` as one argument of a desktop entry's Exec key: quoted when it holds
// a reserved character, with the string escapes of the key's value on top.
std::optional<std::string> execArgument(const std::string& argument)
{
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
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    if (!reserved) {
        return quoted;
    }
    // Inside quotes a backslash escapes; the value's own escapes double it.
    std::string escaped;
    for (const char c : quoted) {
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return "\"" + escaped + "\"";
}

} // namespace

std::string AutostartEntry(const std::string& program, const std::vector<std::string>& arguments)
{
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
          "Icon=" ZELNOR_APP_ID "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool XdgDesktop::StartsAtLogin()
{
    // Ours, and not turned off by the desktop's own settings (Hidden=true).
    const os::StateFile entry = readStateFile(autostartFolder(), kAutostartEntry);
    const std::string& text = entry.text;
    return entry.status == os::StateFile::Status::Read && text.find("\nExec=") != std::string::npos
        && text.find(" /TRAY=1\n") != std::string::npos && text.find("\nHidden=true") == std::string::npos;
}

std::u16string XdgDesktop::SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments)
{
    const std::string folder = autostartFolder();
    if (folder.empty()) {
        return tr(u"ホームフォルダーが分かりません");
    }
    const std::string path = folder + "/" + kAutostartEntry;
    if (!on) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return tr(u"%1 を消せません（%2）", {fromUtf8(path), fromUtf8(std::strerror(errno))});
        }
        return {};
    }
    std::error_code error;
    const std::string program = std::filesystem::canonical("/proc/self/exe", error).string();
    std::vector<std::string> words;
    for (const std::u16string& argument : arguments) {
        words.push_back(toUtf8(argument));
    }
    const std::string entry = error ? std::string() : AutostartEntry(program, words);
    if (entry.empty()) {
        return tr(u"このプログラムの場所を書き表せません");
    }
    return writeStateFile(folder, kAutostartEntry, entry);
}

} // namespace linuxos
