#pragma once

// The browser automation object on Linux, and starting the user's browser.

#include "platform/Platform.h"

#include <string>
#include <sys/types.h>
#include <vector>

/// Starts the browser the user named in $BROWSER (a colon-separated list, "%s"
/// standing for the address) on `target`; -1 when none is named or none starts.
pid_t startUserBrowser(const QString& target, const std::string& workDir);

/// Each argument as UTF-8, for spawnProcess.
std::vector<std::string> toArgv(const QStringList& args);

// The browser automation object: "Navigate" starts the browser named in $BROWSER,
// else the desktop's default browser (xdg-open), on the address; "Busy" is true
// while that start is still under way, "Visible" is accepted.
class BrowserObject : public AutomationObject {
public:
    bool Invoke(const QString& method, const QVariantList& arguments) override;
    std::optional<QVariant> Get(const QString& property) override;
    bool Put(const QString& property, const QVariant& value) override;

private:
    pid_t m_opener = -1;
    bool m_visible = false;
};
