#include "platform/linux/LinuxPlatform.h"

#include "platform/Meminfo.h"
#include "platform/linux/BrowserObject.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/MemoryRegion.h"
#include "platform/linux/Spawn.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

LinuxPlatform::LinuxPlatform(QStringList arguments, std::string rootDir)
    : m_arguments(std::move(arguments))
    , m_root(std::move(rootDir))
{
    if (m_root.empty() || m_root.back() != '/') {
        m_root += '/';
    }
}

LinuxPlatform::~LinuxPlatform() = default;

QStringList LinuxPlatform::argumentsFrom(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromUtf8(argv[i]);
    }
    return args;
}

bool LinuxPlatform::displayAvailable()
{
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa != nullptr && qpa[0] != '\0') {
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') {
        return true;
    }
    const char* x11 = std::getenv("DISPLAY");
    if (x11 == nullptr || x11[0] == '\0') {
        return false;
    }
    // Ask the X server itself, local or forwarded; Qt would abort if it cannot.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

std::optional<std::string> LinuxPlatform::readFile(const std::string& relative) const
{
    std::ifstream in(m_root + relative, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
}

std::optional<std::pair<Meminfo, MEMORYSTATUS>> LinuxPlatform::readMeminfo() const
{
    const auto text = readFile("proc/meminfo");
    const auto info = text ? parseMeminfo(*text) : std::nullopt;
    const auto st = info ? memoryStatusFrom(*info) : std::nullopt;
    if (!st) {
        return std::nullopt;
    }
    return std::pair{*info, *st};
}

bool LinuxPlatform::GlobalMemoryStatus(MEMORYSTATUS& status)
{
    const auto memory = readMeminfo();
    if (!memory) {
        return false;
    }
    status = memory->second;
    return true;
}

bool LinuxPlatform::ReadHeadroom(MemoryHeadroom& headroom)
{
    const auto memory = readMeminfo();
    if (!memory) {
        return false;
    }
    const auto& [info, st] = *memory;
    MemoryHeadroom h;
    h.memTotal = st.dwTotalPhys;
    h.memAvailable = st.dwAvailPhys;
    h.swapFree = info.swapFree.value_or(0);
    h.commitLimit = info.commitLimit.value_or(0);
    h.committedAs = info.committedAs.value_or(0);
    if (const auto mode = readFile("proc/sys/vm/overcommit_memory")) {
        h.overcommitMode = static_cast<int>(parseCgroupNumber(*mode).value_or(0));
    }

    // The tightest memory cgroup from ours up to the root of the hierarchy.
    if (const auto cg = readFile("proc/self/cgroup"); cg) {
        if (const auto path = parseProcCgroup(*cg)) {
            const std::string mount = path->v1 ? "sys/fs/cgroup/memory" : "sys/fs/cgroup";
            const char* limitFile = path->v1 ? "/memory.limit_in_bytes" : "/memory.max";
            const char* usageFile = path->v1 ? "/memory.usage_in_bytes" : "/memory.current";
            std::string dir = path->path;
            while (true) {
                const auto limit = readFile(mount + dir + limitFile);
                const auto usage = readFile(mount + dir + usageFile);
                const auto l = limit ? parseCgroupLimit(*limit) : std::nullopt;
                const auto u = usage ? parseCgroupNumber(*usage) : std::nullopt;
                if (l && u && (!h.cgroupLimit || *l - *u < *h.cgroupLimit - h.cgroupUsage)) {
                    h.cgroupLimit = l;
                    h.cgroupUsage = *u;
                }
                if (dir.empty() || dir == "/") {
                    break;
                }
                const size_t slash = dir.find_last_of('/');
                dir = slash == std::string::npos || slash == 0 ? std::string("/") : dir.substr(0, slash);
            }
        }
    }
    headroom = h;
    return true;
}

std::unique_ptr<MemoryRegion> LinuxPlatform::ReserveMemory(uint64_t bytes)
{
    return LinuxMemoryRegion::reserve(bytes);
}

bool LinuxPlatform::PopulateMemory(MemoryRegion& region, uint64_t offset, uint64_t bytes)
{
    auto* linuxRegion = dynamic_cast<LinuxMemoryRegion*>(&region);
    if (linuxRegion == nullptr) {
        return false;
    }
    return linuxRegion->populate(offset, bytes, std::max(1u, std::min(2u, std::thread::hardware_concurrency())));
}

void LinuxPlatform::PreferOomKill()
{
    std::ofstream out("/proc/self/oom_score_adj");
    out << "1000\n";
}

bool LinuxPlatform::PrevInstance()
{
    if (!m_lock) {
        m_lock = std::make_unique<InstanceLock>("zelnor");
    }
    // A lock that cannot be taken at all counts as another copy running.
    return m_lock->state() != InstanceLock::State::Acquired;
}

QString toNativePath(const QString& backslashPath)
{
    QString p = backslashPath;
    return p.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString fromNativePath(const QString& nativePath)
{
    QString p = nativePath;
    return p.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString LinuxPlatform::AppPath()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString dir = QFileInfo(exe.canonicalFilePath()).absolutePath();
    if (dir == QLatin1String("/")) {
        dir.clear();
    }
    return fromNativePath(dir);
}

QString LinuxPlatform::Dir(const QString& path)
{
    if (path.isEmpty()) {
        return QString();
    }
    const QFileInfo fi(toNativePath(path));
    return fi.isFile() ? fi.fileName() : QString();
}

QString LinuxPlatform::Command()
{
    return m_arguments.join(QLatin1Char(' '));
}

void LinuxPlatform::MsgBoxCritical(const QString& text, const QString& title)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
        box.exec();
        return;
    }
    // No display: the message goes to the terminal or the cron mail.
    std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
}

namespace {

std::vector<std::string> toArgv(const QStringList& args)
{
    std::vector<std::string> argv;
    argv.reserve(static_cast<size_t>(args.size()));
    for (const QString& a : args) {
        argv.push_back(a.toStdString());
    }
    return argv;
}

// Starts the browser the user named in $BROWSER (a colon-separated list, "%s"
// standing for the address) on `target`; -1 when none of them starts.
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

} // namespace

int LinuxPlatform::ShellExecute(HWND /*owner*/, const QString& file, const QString& directory)
{
    constexpr int fileNotFound = 2;
    constexpr int noAssociation = 31;
    constexpr int accepted = 42;
    reapChildren();
    const QString workDir = directory.isEmpty() ? QString() : toNativePath(directory);
    const bool workDirOk = !workDir.isEmpty() && QFileInfo(workDir).isDir();
    // Relative names count from the working directory; the opener always gets an
    // absolute path, so a name starting with "-" is never taken for an option.
    const QDir base(workDirOk ? workDir : QDir::currentPath());
    QFileInfo target(base.absoluteFilePath(toNativePath(file)));
    if (file.isEmpty() || !target.exists()) {
        return fileNotFound;
    }
    // A help document of ours is HTML; its ".html" twin opens in the browser:
    // the one named in $BROWSER, else whatever the desktop opens HTML with.
    const std::string cwd = workDirOk ? workDir.toStdString() : std::string();
    pid_t pid = -1;
    if (target.suffix().compare(QLatin1String("hlp"), Qt::CaseInsensitive) == 0) {
        const QFileInfo twin(target.dir().filePath(target.completeBaseName() + QStringLiteral(".html")));
        if (twin.isFile()) {
            target = twin;
            pid = startUserBrowser(target.absoluteFilePath(), cwd);
        }
    }
    if (pid < 0) {
        pid = spawnProcess({"xdg-open", target.absoluteFilePath().toStdString()}, cwd);
    }
    if (pid < 0) {
        return noAssociation;
    }
    // xdg-open may stay to run the browser itself; a start that is still going
    // after a second has been accepted.
    int status = 0;
    if (waitChild(pid, 1000, &status) == ChildState::Exited && status != 0) {
        return status == 2 ? fileNotFound : noAssociation;
    }
    return accepted;
}

int64_t LinuxPlatform::Shell(const QString& commandLine)
{
    reapChildren();
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty()) {
        return 0;
    }
    args.first() = toNativePath(args.first());
    const pid_t pid = spawnProcess(toArgv(args), std::string());
    return pid > 0 ? pid : 0;
}

std::unique_ptr<AutomationObject> LinuxPlatform::CreateObject(const QString& progId)
{
    if (progId.compare(QLatin1String("InternetExplorer.application"), Qt::CaseInsensitive) == 0) {
        return std::make_unique<BrowserObject>();
    }
    return nullptr;
}

void LinuxPlatform::DoEvents()
{
    reapChildren();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

void LinuxPlatform::Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void LinuxPlatform::End(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // An immediate stop: no handler runs any more; the kernel frees memory and the lock.
    ::_exit(status);
}
