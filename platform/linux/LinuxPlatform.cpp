#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/BrowserObject.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/Meminfo.h"
#include "platform/linux/MemoryRegion.h"
#include "platform/linux/Spawn.h"

#include "platform/Text.h"
#include "platform/linux/OomScore.h"
#include "platform/qt/Forms.h"
#include "platform/qt/QtForms.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

LinuxPlatform::LinuxPlatform(std::vector<std::u16string> arguments, std::string rootDir)
    : m_arguments(std::move(arguments))
    , m_root(std::move(rootDir))
{
    if (m_root.empty() || m_root.back() != '/') {
        m_root += '/';
    }
}

LinuxPlatform::~LinuxPlatform() = default;

std::vector<std::u16string> LinuxPlatform::argumentsFrom(int argc, char** argv)
{
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(fromUtf8(argv[i]));
    }
    return args;
}

namespace {

bool xReachable()
{
    // Ask the X server itself, local or forwarded; Qt would abort if it cannot.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

bool waylandReachable()
{
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd != nullptr && fd[0] != '\0') {
        return true; // handed an open connection
    }
    // Where libwayland looks: WAYLAND_DISPLAY ("wayland-0" when unset), relative
    // names inside XDG_RUNTIME_DIR.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::string path = (name != nullptr && name[0] != '\0') ? name : "wayland-0";
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] == '\0') {
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

bool waylandPluginInstalled()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/");
    return QFileInfo::exists(dir + QStringLiteral("libqwayland-generic.so"))
        || QFileInfo::exists(dir + QStringLiteral("libqwayland-egl.so"));
}

// Whether Qt's platform `entry` ("xcb", "wayland:option", "offscreen"...) can start.
bool platformUsable(const std::string& entry)
{
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
        return xReachable();
    }
    if (name.rfind("wayland", 0) == 0) {
        return waylandPluginInstalled() && waylandReachable();
    }
    return !name.empty(); // offscreen, vnc, eglfs...: the user's choice, taken as given
}

} // namespace

std::optional<std::string> LinuxPlatform::displayPlatform()
{
    // Qt takes a ';'-separated list and tries each in turn.
    QList<QByteArray> candidates = qgetenv("QT_QPA_PLATFORM").split(';');
    if (candidates == QList<QByteArray>{QByteArray()}) {
        candidates = {QByteArrayLiteral("xcb")};
        if (!qgetenv("WAYLAND_DISPLAY").isEmpty()) {
            candidates.prepend(QByteArrayLiteral("wayland"));
        }
    }
    // Every one that answers, in order: Qt falls back along the list should a
    // plugin still fail to start (a Wayland socket that answers but no compositor).
    QList<QByteArray> usable;
    for (const QByteArray& entry : candidates) {
        if (platformUsable(entry.toStdString())) {
            usable << entry;
        }
    }
    if (usable.isEmpty()) {
        return std::nullopt;
    }
    return usable.join(';').toStdString();
}

namespace {
QtMessageHandler previousHandler = nullptr;

void fatalToMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler != nullptr) {
            previousHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
        return;
    }
    std::fprintf(stderr,
                 "Zelnor: 画面（ディスプレイ）を使えなくなったため終了します。\n"
                 "Zelnor: the display could not be used: %s\n",
                 message.toUtf8().constData());
    std::fflush(stderr);
    ::_exit(2);
}
} // namespace

void LinuxPlatform::installFatalHandler()
{
    previousHandler = qInstallMessageHandler(fatalToMessage);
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

void LinuxPlatform::PreferOomKill(bool on)
{
    if (on) {
        oomscore::raise();
    } else {
        oomscore::restore();
    }
}

void LinuxPlatform::RunWhileHandlingEvents(const std::function<void()>& work)
{
    forms::runWithEvents(work);
}

void LinuxPlatform::OnUiThread(const std::function<void()>& fn)
{
    forms::onUiThread(fn);
}

bool LinuxPlatform::PrevInstance()
{
    if (!m_lock) {
        m_lock = std::make_unique<InstanceLock>("zelnor");
    }
    // A lock that cannot be taken at all counts as another copy running; the
    // caller tells that case apart through InstanceLockFailure.
    return m_lock->state() != InstanceLock::State::Acquired;
}

std::u16string LinuxPlatform::InstanceLockFailure()
{
    if (!m_lock || m_lock->state() != InstanceLock::State::Failed) {
        return {};
    }
    return u"２重起動を防ぐためのロックを取れませんでした。\n" + fromUtf8(m_lock->failure()) + u"：\n"
        + fromUtf8(m_lock->path());
}

namespace {
// Ends the program when X tells that the watched window has been destroyed by
// another client: a copy without a window is useless and would hold the
// single-instance lock for good.
class WindowDestroyedWatch : public QAbstractNativeEventFilter {
public:
    explicit WindowDestroyedWatch(QWidget* window)
        : m_window(window)
    {
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || m_window == nullptr
            || !m_window->testAttribute(Qt::WA_WState_Created)) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
            && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window
                == static_cast<xcb_window_t>(m_window->winId())) {
            platform().End(0);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};
} // namespace

void LinuxPlatform::EndWithWindow(HWND window)
{
    // Only X lets another client destroy our window.
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    // Owned by the application for the rest of the program's life.
    static WindowDestroyedWatch* filter = nullptr;
    if (filter == nullptr) {
        filter = new WindowDestroyedWatch(qtforms::widget(window));
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

std::u16string toNativePath(const std::u16string& backslashPath)
{
    std::u16string p = backslashPath;
    std::replace(p.begin(), p.end(), u'\\', u'/');
    return p;
}

std::u16string fromNativePath(const std::u16string& nativePath)
{
    std::u16string p = nativePath;
    std::replace(p.begin(), p.end(), u'/', u'\\');
    return p;
}

namespace {
QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}
QString qNative(const std::u16string& backslashPath)
{
    return qs(toNativePath(backslashPath));
}
} // namespace

std::u16string LinuxPlatform::AppPath()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString dir = QFileInfo(exe.canonicalFilePath()).absolutePath();
    if (dir == QLatin1String("/")) {
        dir.clear();
    }
    return fromNativePath(dir.toStdU16String());
}

std::u16string LinuxPlatform::Dir(const std::u16string& path)
{
    if (path.empty()) {
        return {};
    }
    const QFileInfo fi(qNative(path));
    return fi.isFile() ? fi.fileName().toStdU16String() : std::u16string();
}

std::u16string LinuxPlatform::Command()
{
    std::u16string line;
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        line += (i == 0 ? u"" : u" ") + m_arguments[i];
    }
    return line;
}

void LinuxPlatform::MsgBoxCritical(const std::u16string& text, const std::u16string& title)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QMessageBox box(QMessageBox::Critical, qs(title), qs(text), QMessageBox::Ok);
        box.exec();
        return;
    }
    // No display: the message goes to the terminal or the cron mail.
    std::fprintf(stderr, "%s: %s\n", toUtf8(title).c_str(), toUtf8(text).c_str());
}

int LinuxPlatform::ShellExecute(HWND /*owner*/, const std::u16string& file, const std::u16string& directory)
{
    constexpr int fileNotFound = 2;
    constexpr int noAssociation = 31;
    constexpr int accepted = 42;
    const QString workDir = directory.empty() ? QString() : qNative(directory);
    const bool workDirOk = !workDir.isEmpty() && QFileInfo(workDir).isDir();
    // Relative names count from the working directory; the opener always gets an
    // absolute path, so a name starting with "-" is never taken for an option.
    const QDir base(workDirOk ? workDir : QDir::currentPath());
    QFileInfo target(base.absoluteFilePath(qNative(file)));
    if (file.empty() || !target.exists()) {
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
            pid = startUserBrowser(target.absoluteFilePath().toStdString(), cwd);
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

int64_t LinuxPlatform::Shell(const std::u16string& commandLine)
{
    std::vector<std::string> args = splitCommand(toUtf8(commandLine));
    if (args.empty()) {
        return 0;
    }
    std::replace(args.front().begin(), args.front().end(), '\\', '/');
    const pid_t pid = spawnProcess(args, std::string());
    return pid > 0 ? pid : 0;
}

std::unique_ptr<AutomationObject> LinuxPlatform::CreateObject(const std::u16string& progId)
{
    if (QString::fromStdU16String(progId).compare(QLatin1String("InternetExplorer.application"), Qt::CaseInsensitive)
        == 0) {
        return std::make_unique<BrowserObject>();
    }
    return nullptr;
}

void LinuxPlatform::DoEvents()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

void LinuxPlatform::Sleep(int milliseconds)
{
    // On the user-interface thread the windows keep painting and answering the
    // window manager meanwhile; a disabled window still takes no input.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void LinuxPlatform::End(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // An immediate stop: no handler runs any more; the kernel frees memory and the lock.
    ::_exit(status);
}
