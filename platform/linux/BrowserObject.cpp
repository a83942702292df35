#include "platform/linux/BrowserObject.h"

#include "platform/linux/Spawn.h"

namespace {
bool is(const QString& name, const char* expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}
} // namespace

bool BrowserObject::Invoke(const QString& method, const QVariantList& arguments)
{
    if (!is(method, "Navigate") || arguments.isEmpty()) {
        return false;
    }
    const QString address = arguments.first().toString();
    // An address is one argument of the opener, and never one of its options.
    if (address.isEmpty() || address.startsWith(QLatin1Char('-'))) {
        return false;
    }
    m_opener = spawnProcess({"xdg-open", address.toStdString()}, std::string());
    return m_opener > 0;
}

std::optional<QVariant> BrowserObject::Get(const QString& property)
{
    if (is(property, "Busy")) {
        return QVariant(m_opener > 0 && pollChild(m_opener) == ChildState::Running);
    }
    if (is(property, "Visible")) {
        return QVariant(m_visible);
    }
    return std::nullopt;
}

bool BrowserObject::Put(const QString& property, const QVariant& value)
{
    if (!is(property, "Visible")) {
        return false;
    }
    m_visible = value.toBool();
    return true;
}
