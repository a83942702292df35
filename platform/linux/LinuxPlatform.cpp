#include "platform/linux/LinuxPlatform.h"

#include "ZelnorVersion.h"

#include "platform/linux/BrowserObject.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/MemoryRegion.h"
#include "platform/linux/OpenRequests.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/StateFolder.h"
#include "platform/procfs/HostFiles.h"
#include "platform/procfs/Meminfo.h"

#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/linux/OomScore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace linuxos {

LinuxPlatform::LinuxPlatform(std::vector<std::u16string> arguments, std::string rootDir)
    : m_arguments(std::move(arguments))
    , m_root(std::move(rootDir))
    , m_lastStart(std::make_shared<StartRecord>())
{
    if (m_root.empty() || m_root.back() != '/') {
        m_root += '/';
    }
    // A reader of standard output that goes away ("zelnor /TRAY=1 | logger",
    // a closed terminal) is no reason to end: the write fails and the program
    // goes on. Programs started from here get the default back (Spawn).
    std::signal(SIGPIPE, SIG_IGN);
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

UiLanguage LinuxPlatform::uiLanguage()
{
    return LanguageFromLocale([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    });
}

std::optional<std::string> LinuxPlatform::readFile(const std::string& relative) const
{
    return procfs::hostfiles::read(m_root + relative);
}

std::optional<std::pair<procfs::Meminfo, os::MEMORYSTATUS>> LinuxPlatform::readMeminfo() const
{
    const auto text = readFile("proc/meminfo");
    const auto info = text ? procfs::parseMeminfo(*text) : std::nullopt;
    const auto st = info ? procfs::memoryStatusFrom(*info) : std::nullopt;
    if (!st) {
        return std::nullopt;
    }
    return std::pair{*info, *st};
}

bool LinuxPlatform::GlobalMemoryStatus(os::MEMORYSTATUS& status)
{
    const auto memory = readMeminfo();
    if (!memory) {
        return false;
    }
    status = memory->second;
    return true;
}

os::MemoryAccounting LinuxPlatform::ReadAccounting()
{
    return procfs::accountingFrom(readFile("proc/meminfo"), readFile("proc/vmstat"), ::sysconf(_SC_PAGESIZE))
        .value_or(os::MemoryAccounting{});
}

bool LinuxPlatform::ReadHeadroom(os::MemoryHeadroom& headroom)
{
    const auto memory = readMeminfo();
    if (!memory) {
        return false;
    }
    const auto& [info, st] = *memory;
    os::MemoryHeadroom h;
    h.memTotal = st.dwTotalPhys;
    h.memAvailable = st.dwAvailPhys;
    h.swapFree = info.swapFree.value_or(0);
    h.commitLimit = info.commitLimit.value_or(0);
    h.committedAs = info.committedAs.value_or(0);
    if (const auto mode = readFile("proc/sys/vm/overcommit_memory")) {
        h.overcommitMode = static_cast<int>(procfs::parseProcNumber(*mode).value_or(0));
    }

    // zswap keeps what moves to swap in memory first, compressed, in a pool of
    // at most max_pool_percent of memory.
    if (const auto enabled = readFile("sys/module/zswap/parameters/enabled"); enabled && enabled->starts_with("Y")) {
        h.zswap = true;
        const auto percent = readFile("sys/module/zswap/parameters/max_pool_percent");
        const int64_t share
            = std::clamp<int64_t>(percent ? procfs::parseProcNumber(*percent).value_or(20) : 20, 0, 100);
        h.zswapPoolLimit = h.memTotal / 100 * share;
    }
    // The tightest memory cgroup from ours up to the root of the hierarchy.
    if (const auto cg = procfs::tightestCgroupLimit([this](const std::string& file) { return readFile(file); })) {
        h.cgroupLimit = cg->limit;
        h.cgroupUsage = cg->usage;
    }
    headroom = h;
    return true;
}

std::unique_ptr<os::MemoryRegion> LinuxPlatform::ReserveMemory(uint64_t bytes)
{
    return LinuxMemoryRegion::reserve(bytes);
}

bool LinuxPlatform::PopulateMemory(os::MemoryRegion& region, uint64_t offset, uint64_t bytes)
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

bool LinuxPlatform::PrevInstance()
{
    if (!m_lock) {
        m_lock = std::make_unique<InstanceLock>("zelnor", m_root);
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
    return tr(u"２重起動を防ぐためのロックを取れませんでした。\n%1：\n%2",
              {fromUtf8(m_lock->failure()), fromUtf8(m_lock->path())});
}

bool LinuxPlatform::ServeOpenRequests(std::function<void()> open)
{
    // Only the copy that holds the lock: the socket's folder is the lock's.
    if (!m_lock || m_lock->state() != InstanceLock::State::Acquired) {
        return false;
    }
    m_openRequests.reset(); // one server at a time
    m_open = std::move(open);
    m_openRequests = serveOpenRequests(openRequestPath(m_lock->path()), m_open);
    return m_openRequests != nullptr;
}

void LinuxPlatform::KeepSingleInstance()
{
    if (!m_lock || m_lock->state() != InstanceLock::State::Acquired || m_lock->stillNamed()) {
        return;
    }
    // Taken again where it is now looked for; the old file's lock goes with it.
    auto again = std::make_unique<InstanceLock>("zelnor", m_root);
    if (again->state() != InstanceLock::State::Acquired) {
        return; // another copy got there first: it has the lock now
    }
    m_lock = std::move(again);
    const std::string socket = openRequestPath(m_lock->path());
    struct stat st { };
    if (m_open && ::lstat(socket.c_str(), &st) != 0) {
        m_openRequests.reset();
        m_openRequests = serveOpenRequests(socket, m_open);
    }
}

void LinuxPlatform::StopServingOpenRequests()
{
    m_openRequests.reset();
}

bool LinuxPlatform::RunningCopyIsResident()
{
    return m_lock && m_lock->state() == InstanceLock::State::HeldElsewhere
        && runningCopyServes(openRequestPath(m_lock->path()));
}

namespace {
// The release's lock: a lock file of its own beside the single instance's.
class ReleaseLock final : public os::ReleaseGuard {
public:
    explicit ReleaseLock(std::unique_ptr<InstanceLock> lock)
        : m_lock(std::move(lock))
    {
    }

private:
    std::unique_ptr<InstanceLock> m_lock;
};
} // namespace

std::unique_ptr<os::ReleaseGuard> LinuxPlatform::GuardRelease()
{
    auto lock = std::make_unique<InstanceLock>("zelnor-release", m_root);
    if (lock->state() == InstanceLock::State::HeldElsewhere) {
        return nullptr;
    }
    return std::make_unique<ReleaseLock>(std::move(lock));
}

os::OpenAnswer LinuxPlatform::AskRunningCopyToOpen()
{
    if (!m_lock || m_lock->state() != InstanceLock::State::HeldElsewhere) {
        return os::OpenAnswer::NotResident;
    }
    return askToOpen(openRequestPath(m_lock->path()));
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
        const std::u16string& argument = m_arguments[i];
        // An option's value may hold spaces ("--textfile-dir=/srv/my folder"):
        // quoted, it stays one word of the line.
        const bool quoted = argument.starts_with(u"--") && argument.find_first_of(u" \t") != std::u16string::npos
            && argument.find(u'"') == std::u16string::npos;
        line += (i == 0 ? u"" : u" ") + (quoted ? u"\"" + argument + u"\"" : argument);
    }
    return line;
}

std::u16string LinuxPlatform::HostName()
{
    utsname name{};
    return ::uname(&name) == 0 ? fromUtf8(name.nodename) : std::u16string();
}

int LinuxPlatform::ShellExecute(os::HWND /*owner*/, const std::u16string& file, const std::u16string& directory)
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
    m_documentTried = fromUtf8(target.string());
    if (file.empty() || !fs::exists(target, error)) {
        return fileNotFound;
    }
    // A help document of ours is HTML; its ".html" twin opens in the browser:
    // the one named in $BROWSER, else whatever the desktop opens HTML with.
    const std::string cwd = workDirOk ? workDir.string() : std::string();
    pid_t pid = -1;
    if (strcasecmp(target.extension().c_str(), ".hlp") == 0) {
        // Under an English interface its English twin, when there is one.
        for (const char* extension : {".en.html", ".html"}) {
            if (extension[1] == 'e' && CurrentUiLanguage() != UiLanguage::English) {
                continue;
            }
            const fs::path twin = fs::path(target).replace_extension(extension);
            if (fs::is_regular_file(twin, error)) {
                target = twin;
                m_documentTried = fromUtf8(target.string());
                pid = startUserBrowser(target.string(), cwd);
                break;
            }
        }
    }
    if (pid < 0) {
        pid = spawnProcess({"xdg-open", target.string()}, cwd);
    }
    if (pid < 0) {
        return noAssociation;
    }
    // xdg-open may stay to run the browser itself; a start that is still going
    // after a second has been accepted (a later failure is told through
    // OnLateStartFailure).
    m_lastStart->started(pid);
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

std::unique_ptr<os::AutomationObject> LinuxPlatform::CreateObject(const std::u16string& progId)
{
    if (strcasecmp(toUtf8(progId).c_str(), "InternetExplorer.application") == 0) {
        return std::make_unique<BrowserObject>(m_lastStart);
    }
    return nullptr;
}

void LinuxPlatform::OnLateStartFailure(std::function<void()> failed)
{
    // A browser that cannot show the document ends within seconds (no display,
    // refusing to run as root, a broken profile); one that ends later was used.
    constexpr auto watched = std::chrono::seconds(15);
    const StartRecord start = *m_lastStart;
    if (start.pid <= 0 || !failed) {
        return;
    }
    std::thread([start, watched, failed = std::move(failed)] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start.at + watched
                                                                                - std::chrono::steady_clock::now());
        int status = 0;
        if (waitChild(start.pid, static_cast<int>(std::max<int64_t>(left.count(), 0)), &status) == ChildState::Exited
            && status != 0) {
            failed();
        }
    }).detach();
}

os::StateFile LinuxPlatform::ReadStateFile(const std::u16string& name, size_t most)
{
    return readStateFile(stateFolder(), toUtf8(name), most);
}

std::u16string LinuxPlatform::WriteStateFile(const std::u16string& name, const std::string& text)
{
    return writeStateFile(stateFolder(), toUtf8(name), text);
}

os::StateFile LinuxPlatform::ReadSettingsFile(const std::u16string& name)
{
    return readStateFile(settingsFolder(), toUtf8(name));
}

std::u16string LinuxPlatform::WriteSettingsFile(const std::u16string& name, const std::string& text)
{
    return writeStateFile(settingsFolder(), toUtf8(name), text);
}

os::StateFile LinuxPlatform::ReadSharedFile(const std::u16string& folder, const std::u16string& name)
{
    return readSharedFile(toUtf8(folder), toUtf8(name));
}

std::u16string LinuxPlatform::WriteSharedFile(const std::u16string& folder, const std::u16string& name,
                                              const std::string& text)
{
    return writeSharedFile(toUtf8(folder), toUtf8(name), text);
}

void LinuxPlatform::End(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // An immediate stop: no handler runs any more; the kernel frees memory and the lock.
    ::_exit(status);
}

} // namespace linuxos
