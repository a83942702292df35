#pragma once

// The browser automation object on Linux, and starting the user's browser.

#include "platform/Platform.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace linuxos {

/// Starts the browser the user named in $BROWSER (a colon-separated list, "%s"
/// standing for the address) on `target`; -1 when none is named or none starts.
pid_t startUserBrowser(const std::string& target, const std::string& workDir);

/// The last opener or browser started for the user, and when.
struct StartRecord {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point at;
    void started(pid_t p)
    {
        pid = p;
        at = std::chrono::steady_clock::now();
    }
};

// The browser automation object: "Navigate" starts the browser named in $BROWSER,
// else the desktop's default browser (xdg-open), on the address; "Busy" is true
// while that start is still under way, "Visible" is accepted.
class BrowserObject : public os::AutomationObject {
public:
    /// `lastStart` learns of every browser this object starts.
    explicit BrowserObject(std::shared_ptr<StartRecord> lastStart)
        : m_lastStart(std::move(lastStart))
    {
    }

    bool Invoke(const std::u16string& method, const std::vector<os::Variant>& arguments) override;
    std::optional<os::Variant> Get(const std::u16string& property) override;
    bool Put(const std::u16string& property, const os::Variant& value) override;

private:
    std::shared_ptr<StartRecord> m_lastStart;
    pid_t m_opener = -1;
    bool m_visible = false;
};

} // namespace linuxos
