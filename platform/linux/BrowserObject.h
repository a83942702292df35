#pragma once

#include "platform/Platform.h"

#include <sys/types.h>

// The browser automation object: "Navigate" starts the desktop's default
// browser on the address (xdg-open, which honours $BROWSER), "Busy" is true while
// that start is still under way, "Visible" is accepted.
class BrowserObject : public AutomationObject {
public:
    bool Invoke(const QString& method, const QVariantList& arguments) override;
    std::optional<QVariant> Get(const QString& property) override;
    bool Put(const QString& property, const QVariant& value) override;

private:
    pid_t m_opener = -1;
    bool m_visible = false;
};
