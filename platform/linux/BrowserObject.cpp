#include "platform/linux/BrowserObject.h"

#include "platform/linux/Spawn.h"

#include <QProcess>

std::vector<std::string> toArgv(const QStringList& args)
{
    std::vector<std::string> argv;
    argv.reserve(static_cast<size_t>(args.size()));
    for (const QString& a : args) {
        argv.push_back(a.toStdString());
    }
    return argv;
}

pid_t startUserBrowser(const QString& target, const std::string& workDir)
{
    const QString browsers = qEnvironmentVariable("BROWSER");
    for (const QString& entry : browsers.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QStringList argv = QProcess::splitCommand(entry);
        if (argv.isEmpty()) {
            continue;
        }
        if (entry.contains(QLatin1String("%s"))) {
            for (QString& a : argv) {
                a.replace(QLatin1String("%s"), target);
            }
        } else {
            argv << target;
        }
        if (const pid_t pid = spawnProcess(toArgv(argv), workDir); pid > 0) {
            return pid;
        }
    }
    return -1;
}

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
    m_opener = startUserBrowser(address, std::string());
    if (m_opener < 0) {
        m_opener = spawnProcess({"xdg-open", address.toStdString()}, std::string());
    }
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
