#include "platform/linux/BrowserObject.h"

#include "platform/Text.h"
#include "platform/linux/Spawn.h"

#include <cstdlib>
#include <strings.h>

namespace {
bool isSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
} // namespace

std::vector<std::string> splitCommand(const std::u16string& commandLine)
{
    std::vector<std::string> args;
    std::u16string current;
    int quotes = 0;
    bool inQuote = false;
    for (const char16_t c : commandLine) {
        if (c == u'"') {
            if (++quotes == 3) {
                quotes = 0;
                current += c; // three in a row: a quote of its own
            }
            continue;
        }
        if (quotes == 1) {
            inQuote = !inQuote;
        }
        quotes = 0;
        if (!inQuote && isSpace(c)) {
            if (!current.empty()) {
                args.push_back(toUtf8(current));
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        args.push_back(toUtf8(current));
    }
    return args;
}

pid_t startUserBrowser(const std::string& target, const std::string& workDir)
{
    const char* browsers = std::getenv("BROWSER");
    std::string list = browsers != nullptr ? browsers : "";
    size_t from = 0;
    while (from <= list.size()) {
        const size_t colon = std::min(list.find(':', from), list.size());
        const std::string entry = list.substr(from, colon - from);
        from = colon + 1;
        std::vector<std::string> argv = splitCommand(fromUtf8(entry));
        if (argv.empty()) {
            continue;
        }
        if (entry.find("%s") != std::string::npos) {
            for (std::string& a : argv) {
                for (size_t at = 0; (at = a.find("%s", at)) != std::string::npos; at += target.size()) {
                    a.replace(at, 2, target);
                }
            }
        } else {
            argv.push_back(target);
        }
        if (const pid_t pid = spawnProcess(argv, workDir); pid > 0) {
            return pid;
        }
    }
    return -1;
}

namespace {
bool is(const std::u16string& name, const char* expected)
{
    return strcasecmp(toUtf8(name).c_str(), expected) == 0;
}
} // namespace

bool BrowserObject::Invoke(const std::u16string& method, const std::vector<Variant>& arguments)
{
    if (!is(method, "Navigate") || arguments.empty() || !std::holds_alternative<std::u16string>(arguments.front())) {
        return false;
    }
    const std::string address = toUtf8(std::get<std::u16string>(arguments.front()));
    // An address is one argument of the opener, and never one of its options.
    if (address.empty() || address.front() == '-') {
        return false;
    }
    m_opener = startUserBrowser(address, std::string());
    if (m_opener < 0) {
        m_opener = spawnProcess({"xdg-open", address}, std::string());
    }
    return m_opener > 0;
}

std::optional<Variant> BrowserObject::Get(const std::u16string& property)
{
    if (is(property, "Busy")) {
        return Variant(m_opener > 0 && pollChild(m_opener) == ChildState::Running);
    }
    if (is(property, "Visible")) {
        return Variant(m_visible);
    }
    return std::nullopt;
}

bool BrowserObject::Put(const std::u16string& property, const Variant& value)
{
    if (!is(property, "Visible") || !std::holds_alternative<bool>(value)) {
        return false;
    }
    m_visible = std::get<bool>(value);
    return true;
}
