#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/BrowserObject.h"
#include "platform/linux/HostFiles.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/Meminfo.h"
#include "platform/linux/MemoryRegion.h"
#include "platform/linux/Spawn.h"

#include "platform/Text.h"
#include "platform/linux/OomScore.h"
#include "platform/qt/QtServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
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

// Whether Qt's platform `entry` ("xcb", "wayland:option", "offscreen"...) can start.
bool platformUsable(const std::string& entry)
{
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
        return xReachable();
    }
    if (name.rfind("wayland", 0) == 0) {
        return qtforms::waylandPluginInstalled() && waylandReachable();
    }
    return !name.empty(); // offscreen, vnc, eglfs...: the user's choice, taken as given
}

} // namespace

std::optional<std::string> LinuxPlatform::displayPlatform()
{
    // Qt takes a ';'-separated list and tries each in turn.
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    std::vector<std::string> candidates;
    if (asked != nullptr && asked[0] != '\0') {
        const std::string list = asked;
        for (size_t from = 0; from <= list.size();) {
            const size_t semicolon = std::min(list.find(';', from), list.size());
            candidates.push_back(list.substr(from, semicolon - from));
            from = semicolon + 1;
        }
    } else {
        if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && wayland[0] != '\0') {
            candidates.emplace_back("wayland");
        }
        candidates.emplace_back("xcb");
    }
    // Every one that answers, in order: Qt falls back along the list should a
    // plugin still fail to start (a Wayland socket that answers but no compositor).
    std::string usable;
    for (const std::string& entry : candidates) {
        if (platformUsable(entry)) {
            usable += (usable.empty() ? "" : ";") + entry;
        }
    }
    if (usable.empty()) {
        return std::nullopt;
    }
    return usable;
}

void LinuxPlatform::installFatalHandler()
{
    qtforms::installFatalHandler();
}

std::optional<std::string> LinuxPlatform::readFile(const std::string& relative) const
{
    return hostfiles::read(m_root + relative);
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
    if (const auto cg = tightestCgroupLimit([this](const std::string& file) { return readFile(file); })) {
        h.cgroupLimit = cg->limit;
        h.cgroupUsage = cg->usage;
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
    qtforms::runWithEvents(work);
}

void LinuxPlatform::OnUiThread(const std::function<void()>& fn)
{
    qtforms::onUiThread(fn);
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

void LinuxPlatform::EndWithWindow(HWND window)
{
    // A copy without a window is useless and would hold the single-instance lock for good.
    qtforms::endWhenDestroyed(window, [this] { End(0); });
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
namespace fs = std::filesystem;

// The native path of a backslash-form path, as the file system's bytes.
fs::path nativePath(const std::u16string& backslashPath)
{
    return fs::path(toUtf8(toNativePath(backslashPath)));
}
} // namespace

std::u16string LinuxPlatform::AppPath()
{
    std::error_code error;
    std::string dir = fs::canonical("/proc/self/exe", error).parent_path().string();
    if (error || dir == "/") {
        dir.clear();
    }
    return fromNativePath(fromUtf8(dir));
}

std::u16string LinuxPlatform::Dir(const std::u16string& path)
{
    if (path.empty()) {
        return {};
    }
    std::error_code error;
    const fs::path file = nativePath(path);
    return fs::is_regular_file(file, error) ? fromUtf8(file.filename().string()) : std::u16string();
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
    if (qtforms::messageBox(text, title)) {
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
    std::error_code error;
    const fs::path workDir = directory.empty() ? fs::path() : nativePath(directory);
    const bool workDirOk = !workDir.empty() && fs::is_directory(workDir, error);
    // Relative names count from the working directory; the opener always gets an
    // absolute path, so a name starting with "-" is never taken for an option.
    const fs::path base = workDirOk ? workDir : fs::current_path(error);
    fs::path target = base / nativePath(file);
    if (file.empty() || !fs::exists(target, error)) {
        return fileNotFound;
    }
    // A help document of ours is HTML; its ".html" twin opens in the browser:
    // the one named in $BROWSER, else whatever the desktop opens HTML with.
    const std::string cwd = workDirOk ? workDir.string() : std::string();
    pid_t pid = -1;
    if (strcasecmp(target.extension().c_str(), ".hlp") == 0) {
        const fs::path twin = fs::path(target).replace_extension(".html");
        if (fs::is_regular_file(twin, error)) {
            target = twin;
            pid = startUserBrowser(target.string(), cwd);
        }
    }
    if (pid < 0) {
        pid = spawnProcess({"xdg-open", target.string()}, cwd);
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
    std::vector<std::string> args = splitCommand(commandLine);
    if (args.empty()) {
        return 0;
    }
    std::replace(args.front().begin(), args.front().end(), '\\', '/');
    const pid_t pid = spawnProcess(args, std::string());
    return pid > 0 ? pid : 0;
}

std::unique_ptr<AutomationObject> LinuxPlatform::CreateObject(const std::u16string& progId)
{
    if (strcasecmp(toUtf8(progId).c_str(), "InternetExplorer.application") == 0) {
        return std::make_unique<BrowserObject>();
    }
    return nullptr;
}

void LinuxPlatform::DoEvents()
{
    qtforms::processEvents();
}

void LinuxPlatform::Sleep(int milliseconds)
{
    // On the user-interface thread the windows keep painting and answering the
    // window manager meanwhile.
    if (qtforms::waitWithEvents(milliseconds)) {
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
