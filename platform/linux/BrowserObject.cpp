/*
 * Starts a browser on an address and reports on it as an automation object whose names match in
 * any letter case. Navigate tries the $BROWSER entries in order, then xdg-open, and keeps the
 * process id, which a later Get of "Busy" polls. A successful start is also noted in the shared
 * record, if there is one.
 */
#include "platform/linux/BrowserObject.h"

#include "platform/Text.h"
#include "platform/linux/Spawn.h"

#include <cstdlib>
#include <strings.h>

namespace linuxos {

pid_t startUserBrowser(const std::string& target, const std::string& workDir)
{
    const char* browsers = std::getenv("BROWSER");
    std::string list = browsers != nullptr ? browsers : "";
    size_t from = 0;
    while (from <= list.size()) {
        const size_t colon = std::min(list.find(':', from), list.size());
        const std::string entry = list.substr(from, colon - from);
        // Moved on before the skip below, or an empty entry would be read again forever.
        from = colon + 1;
        std::vector<std::string> argv = splitCommand(fromUtf8(entry));
        if (argv.empty()) {
            continue;
        }
        if (entry.find("%s") != std::string::npos) {
            for (std::string& a : argv) {
                // Replaced after the split, so an address with spaces stays one argument. Stepping
                // over the inserted text keeps a "%s" inside the address from being replaced
                // again.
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

bool BrowserObject::Invoke(const std::u16string& method, const std::vector<os::Variant>& arguments)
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
    if (m_opener > 0 && m_lastStart) {
        m_lastStart->started(m_opener);
    }
    return m_opener > 0;
}

std::optional<os::Variant> BrowserObject::Get(const std::u16string& property)
{
    if (is(property, "Busy")) {
        // Without a successful start there is no process to poll, and the answer is false.
        return os::Variant(m_opener > 0 && pollChild(m_opener) == ChildState::Running);
    }
    if (is(property, "Visible")) {
        return os::Variant(m_visible);
    }
    return std::nullopt;
}

bool BrowserObject::Put(const std::u16string& property, const os::Variant& value)
{
    if (!is(property, "Visible") || !std::holds_alternative<bool>(value)) {
        return false;
    }
    // Only remembered for Get; no window is shown or hidden.
    m_visible = std::get<bool>(value);
    return true;
}

} // namespace linuxos
