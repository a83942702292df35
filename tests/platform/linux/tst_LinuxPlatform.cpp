#include "FakeEventLoop.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/Translate.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/MemoryRegion.h"
#include "platform/linux/OpenRequests.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/StateFolder.h"
#include "platform/linux/XdgDesktop.h"

#include "TestText.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace linuxos;
namespace fs = std::filesystem;

namespace {

// A folder of its own under the temp folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "zelnor-test-XXXXXX").string();
        REQUIRE(::mkdtemp(pattern.data()) != nullptr);
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return m_path.string(); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    /// The folder in the backslash form the program's modules speak.
    std::u16string backslash() const { return fromNativePath(fromUtf8(path())); }

private:
    fs::path m_path;
};

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    REQUIRE(out.good());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

size_t lineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Polls `ready` for up to `ms` milliseconds; whether it came true.
bool waitFor(const std::function<bool()>& ready, int ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Resident bytes of this process.
int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Sets an environment variable (nullopt: unsets it) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A stand-in for xdg-open (or any program) that writes its working directory
// and then each argument it got on a line of its own.
void writeRecorder(const std::string& path, const std::string& log, int exitCode, double seconds = 0)
{
    std::ostringstream script;
    script << "#!/bin/sh\npwd > '" << log << "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log
           << "'; done\nsleep " << seconds << "\nexit " << exitCode << "\n";
    writeFile(path, script.str());
    fs::permissions(path, fs::perms::owner_all);
}

std::string oomScoreAdj()
{
    return trimmed(readFile("/proc/self/oom_score_adj"));
}

} // namespace

// The real claim path: by the last step the whole amount is resident, and it is
// gone again after the return.
TEST_CASE("a real release is resident, and freed afterwards")
{
    FakeEventLoop events;
    TempDir runtime; // the release's guard is this test's own
    ScopedEnv own("XDG_RUNTIME_DIR", runtime.path());
    LinuxPlatform real({});
    os::setPlatform(&real);
    const int64_t before = residentBytes();
    int64_t atLastStep = 0;
    const ReleaseResult r = ReleaseMemory(256 * (int64_t(1) << 20), [&](int16_t p) { // claims 128 MiB
        if (p == 100) {
            atLastStep = residentBytes();
        }
    });
    const int64_t after = residentBytes();
    os::setPlatform(nullptr);
    if (!r.completed) {
        MESSAGE("this machine has no room for 128 MiB: " << toUtf8(StopLine(r)));
        return;
    }
    INFO("resident grew by " << atLastStep - before << " bytes");
    CHECK(atLastStep - before >= 128 * (int64_t(1) << 20));
    CHECK(atLastStep - after >= 120 * (int64_t(1) << 20));
}

TEST_CASE("memory figures from the meminfo file")
{
    TempDir root;
    writeFile(root.file("proc/meminfo"), "MemTotal: 2048 kB\nMemFree: 512 kB\nMemAvailable: 1024 kB\n");
    LinuxPlatform p({}, root.path());
    os::MEMORYSTATUS st;
    REQUIRE(p.GlobalMemoryStatus(st));
    CHECK(st.dwTotalPhys == int64_t{2048} * 1024);
    CHECK(st.dwAvailPhys == int64_t{1024} * 1024);
}

TEST_CASE("unreadable figures are a failure that changes nothing")
{
    struct Row {
        const char* name;
        std::optional<std::string> text; // nullopt: no file
    };
    const Row rows[] = {
        {"missing file", std::nullopt},
        {"malformed", "MemTotal: many kB\n"},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        TempDir root;
        if (row.text) {
            writeFile(root.file("proc/meminfo"), *row.text);
        }
        LinuxPlatform p({}, root.path());
        os::MEMORYSTATUS st;
        st.dwTotalPhys = 42;
        CHECK_FALSE(p.GlobalMemoryStatus(st));
        CHECK(st.dwTotalPhys == 42);
        os::MemoryHeadroom h;
        CHECK_FALSE(p.ReadHeadroom(h));
    }
}

TEST_CASE("the figures agree with free")
{
    std::FILE* free = ::popen("free -b 2>/dev/null", "r");
    REQUIRE(free != nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, free) != nullptr) {
        output += buffer;
    }
    if (::pclose(free) != 0 || output.find("Mem:") == std::string::npos) {
        MESSAGE("free(1) is not available");
        return;
    }
    std::istringstream mem(output.substr(output.find("Mem:") + 4));
    int64_t total = 0, used = 0, freeBytes = 0, shared = 0, cache = 0, available = 0;
    mem >> total >> used >> freeBytes >> shared >> cache >> available;
    LinuxPlatform p({});
    os::MEMORYSTATUS st;
    REQUIRE(p.GlobalMemoryStatus(st));
    CHECK(st.dwTotalPhys == total);
    // "available" moves between the two readings (other tests claim memory
    // meanwhile); it agrees within 256 MiB.
    CHECK(std::llabs(st.dwAvailPhys - available) < (int64_t{256} << 20));
}

TEST_CASE("headroom: the tightest cgroup (v1) and the commit figures")
{
    TempDir root;
    writeFile(root.file("proc/meminfo"),
              "MemTotal: 8388608 kB\nMemFree: 1000 kB\nMemAvailable: 4194304 kB\n"
              "SwapFree: 1024 kB\nCommitLimit: 100 kB\nCommitted_AS: 50 kB\n");
    writeFile(root.file("proc/sys/vm/overcommit_memory"), "2\n");
    writeFile(root.file("proc/self/cgroup"), "4:memory:/jobs/a\n0::/\n");
    const std::string cg = root.file("sys/fs/cgroup/memory");
    writeFile(cg + "/memory.limit_in_bytes", "9223372036854771712\n");
    writeFile(cg + "/memory.usage_in_bytes", "5000000\n");
    writeFile(cg + "/jobs/memory.limit_in_bytes", "1073741824\n"); // 1 GiB, 900 MiB used
    writeFile(cg + "/jobs/memory.usage_in_bytes", "943718400\n");
    writeFile(cg + "/jobs/a/memory.limit_in_bytes", "2147483648\n"); // 2 GiB, 100 MiB used
    writeFile(cg + "/jobs/a/memory.usage_in_bytes", "104857600\n");
    LinuxPlatform p({}, root.path());
    os::MemoryHeadroom h;
    REQUIRE(p.ReadHeadroom(h));
    CHECK(h.memTotal == int64_t{8388608} * 1024);
    CHECK(h.memAvailable == int64_t{4194304} * 1024);
    CHECK(h.swapFree == int64_t{1024} * 1024);
    CHECK(h.overcommitMode == 2);
    CHECK(h.commitLimit - h.committedAs == int64_t{50} * 1024);
    REQUIRE(h.cgroupLimit);
    CHECK(*h.cgroupLimit == int64_t{1073741824});
    CHECK(h.cgroupUsage == int64_t{943718400});
}

TEST_CASE("headroom: a cgroup v2 limit set and lifted")
{
    TempDir root;
    writeFile(root.file("proc/meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n");
    writeFile(root.file("proc/self/cgroup"), "0::/app.scope\n");
    writeFile(root.file("sys/fs/cgroup/app.scope/memory.max"), "max\n");
    writeFile(root.file("sys/fs/cgroup/app.scope/memory.current"), "1000\n");
    LinuxPlatform p({}, root.path());
    os::MemoryHeadroom h;
    REQUIRE(p.ReadHeadroom(h));
    CHECK_FALSE(h.cgroupLimit);
    writeFile(root.file("sys/fs/cgroup/app.scope/memory.max"), "536870912\n");
    REQUIRE(p.ReadHeadroom(h));
    REQUIRE(h.cgroupLimit);
    CHECK(*h.cgroupLimit == int64_t{536870912});
    CHECK(h.cgroupUsage == int64_t{1000});
}

TEST_CASE("a second copy is refused, and nothing stale is left")
{
    TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    {
        LinuxPlatform first({});
        CHECK_FALSE(first.PrevInstance());
        CHECK_FALSE(first.PrevInstance()); // asking again keeps the lock
        LinuxPlatform second({});
        CHECK(second.PrevInstance());
    }
    LinuxPlatform afterwards({}); // the first copy has gone
    CHECK_FALSE(afterwards.PrevInstance());
}

TEST_CASE("a runtime folder others may write to is not used")
{
    // It could hold a planted lock.
    TempDir shared;
    fs::permissions(shared.path(), fs::perms::owner_all | fs::perms::others_all);
    ScopedEnv env("XDG_RUNTIME_DIR", shared.path());
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    LinuxPlatform p({});
    p.PrevInstance();
    CHECK_FALSE(fs::exists(shared.file("zelnor.lock")));
}

// Without a runtime folder the lock lives in a private folder of ours in the
// temp folder. Whatever another user planted there, the lock is not taken, the
// user hears why and where, and nothing planted is followed or touched.
TEST_CASE("the lock in the temp folder withstands what others plant")
{
    TempDir machine; // a root without run/user: no usual runtime folder
    struct Row {
        const char* name;
        std::string planted;
        bool taken;
    };
    const Row rows[] = {
        {"nothing planted: a private folder is made", "", true},
        {"our own private folder from an earlier run", "own-folder", true},
        {"a link where the folder goes", "folder-link", false},
        {"a file where the folder goes", "folder-file", false},
        {"a folder others may write to", "open-folder", false},
        {"a folder of another user", "foreign-folder", false},
        {"a link where the lock file goes", "lock-link", false},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        if (row.planted == "foreign-folder" && ::getuid() != 0) {
            MESSAGE("handing a folder to another user needs root");
            continue;
        }
        TempDir tmp;
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedEnv tmpdir("TMPDIR", tmp.path());
        const std::string folder = tmp.file("zelnor-" + std::to_string(::getuid()));
        const std::string victim = tmp.file("victim");
        writeFile(victim + "/keep", "keep");
        const auto privateFolder = [&] { REQUIRE(::mkdir(folder.c_str(), 0700) == 0); };
        const std::map<std::string, std::function<void()>> plant = {
            {"", [] {}},
            {"own-folder", privateFolder},
            {"folder-link", [&] { fs::create_directory_symlink(victim, folder); }},
            {"folder-file", [&] { writeFile(folder, "planted"); }},
            {"open-folder",
             [&] {
                 REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
                 REQUIRE(::chmod(folder.c_str(), 07777) == 0);
             }},
            {"foreign-folder",
             [&] {
                 privateFolder();
                 REQUIRE(::chown(folder.c_str(), 65534, 65534) == 0);
             }},
            {"lock-link",
             [&] {
                 privateFolder();
                 fs::create_symlink(victim + "/keep", folder + "/zelnor.lock");
             }},
        };
        plant.at(row.planted)();
        LinuxPlatform p({}, machine.path());
        CHECK(p.PrevInstance() == !row.taken);
        const std::string failure = toUtf8(p.InstanceLockFailure());
        if (row.taken) {
            CHECK(failure.empty());
            CHECK(fs::is_directory(fs::symlink_status(folder)));
            CHECK((fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all))
                  == fs::perms::none);
            CHECK(fs::is_regular_file(folder + "/zelnor.lock"));
            LinuxPlatform second({}, machine.path()); // and it really is the lock of the running copy
            CHECK(second.PrevInstance());
            CHECK(second.InstanceLockFailure().empty());
        } else {
            INFO(failure);
            CHECK(failure.starts_with("２重起動を防ぐためのロックを取れませんでした。"));
            CHECK(failure.find(folder) != std::string::npos); // says where
            CHECK(failure.find("２重起動は駄目です") == std::string::npos);
        }
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(victim)) {
            entries.push_back(entry.path().filename().string());
        }
        CHECK(entries == std::vector<std::string>{"keep"});
        CHECK(readFile(victim + "/keep") == "keep");
    }
}

// Without XDG_RUNTIME_DIR (cron, a remote shell) the lock is in the runtime
// folder the user's session usually has, so both meet on one lock; only a
// folder of this user's alone is used, else the temp folder's private one.
TEST_CASE("without XDG_RUNTIME_DIR the usual runtime folder holds the lock")
{
    struct Row {
        const char* name;
        std::optional<fs::perms> usual; // the folder run/user/<uid> under the machine's root
        bool usedUsual;
    };
    const Row rows[] = {
        {"a private usual folder", fs::perms::owner_all, true},
        {"a usual folder others may write to", fs::perms::owner_all | fs::perms::others_all, false},
        {"no usual folder", std::nullopt, false},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        TempDir machine;
        TempDir tmp;
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedEnv tmpdir("TMPDIR", tmp.path());
        const std::string usual = machine.file("run/user/" + std::to_string(::getuid()));
        if (row.usual) {
            fs::create_directories(usual);
            fs::permissions(usual, *row.usual);
        }
        const std::string fallback = tmp.file("zelnor-" + std::to_string(::getuid()));
        LinuxPlatform first({}, machine.path());
        CHECK_FALSE(first.PrevInstance());
        CHECK(first.InstanceLockFailure().empty());
        CHECK(fs::is_regular_file(usual + "/zelnor.lock") == row.usedUsual);
        CHECK(fs::is_regular_file(fallback + "/zelnor.lock") == !row.usedUsual);
        LinuxPlatform second({}, machine.path()); // the same lock for the next copy
        CHECK(second.PrevInstance());
        CHECK(second.InstanceLockFailure().empty());
    }
}

TEST_CASE("programs are looked up in PATH only")
{
    TempDir tmp;
    writeRecorder(tmp.file("here/tool"), tmp.file("log"), 0);
    writeRecorder(tmp.file("bin/tool"), tmp.file("log"), 0);
    const std::string here = tmp.file("here");
    const std::string bin = tmp.file("bin");
    const fs::path cwd = fs::current_path();
    fs::current_path(here);
    struct Row {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {"found in PATH", ":" + bin, bin + "/tool"},
        {"an empty entry is not the current folder", ":", ""},
        {"nor is '.'", ".:here", ""},
        {"a relative entry is skipped", "here:" + bin, bin + "/tool"},
        {"empty PATH: the usual folders", "", ""},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(findProgram("tool", row.path.c_str()) == row.expected);
    }
    CHECK(findProgram("tool", nullptr).empty()); // unset: the usual folders, not here
    CHECK_FALSE(findProgram("sh", "").empty()); // found in the usual folders
    CHECK(findProgram(here + "/tool", "") == here + "/tool"); // a path is used as given
    {
        ScopedEnv emptyPath("PATH", "");
        LinuxPlatform p({});
        CHECK(p.Shell(u"tool") == 0); // never started from the current folder
    }
    fs::current_path(cwd);
}

TEST_CASE("ended children are reaped")
{
    LinuxPlatform p({});
    const int64_t pid = p.Shell(u"/bin/true");
    REQUIRE(pid > 0);
    // Gone from the process table, not left a zombie until the next start.
    CHECK(waitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    CHECK(pollChild(static_cast<pid_t>(pid)) == ChildState::Exited);
}

TEST_CASE("the program's folder and file lookup")
{
    LinuxPlatform p({});
    const std::u16string dir = p.AppPath();
    CHECK(dir == fromNativePath(fromUtf8(fs::canonical("/proc/self/exe").parent_path().string())));
    CHECK_FALSE(dir.ends_with(u'\\'));
    TempDir tmp;
    writeFile(tmp.file("Zelnor.hlp"), "x");
    const std::u16string back = tmp.backslash();
    CHECK(p.Dir(back + u"\\Zelnor.hlp") == u"Zelnor.hlp"s);
    CHECK(p.Dir(back + u"\\missing.hlp").empty());
    CHECK(p.Dir(back).empty()); // a folder is not a file
    CHECK(p.Dir(u"").empty());
}

TEST_CASE("the command line from argv")
{
    char prog[] = "/usr/bin/zelnor";
    char a1[] = "/AUTO=1";
    char a2[] = "\xff\xfe/X";
    char a3[] = "\xe6\x97\xa5";
    char* argv[] = {prog, a1, a2, a3, nullptr};
    LinuxPlatform p(LinuxPlatform::argumentsFrom(4, argv));
    CHECK(p.Command() == u"/AUTO=1 \uFFFD\uFFFD/X 日"s);
    CHECK(LinuxPlatform({}).Command().empty());
    // An option whose value holds a space stays one word of the line, quoted.
    CHECK(LinuxPlatform({u"/AUTO=1", u"--textfile-dir=/srv/my folder", u"/x y"}).Command()
          == u"/AUTO=1 \"--textfile-dir=/srv/my folder\" /x y"s);
}

// Every page holds a byte that is not zero: a huge page of zeroes alone is one a
// kernel may split and drop the pages of under pressure, unswapped.
TEST_CASE("populated memory is resident, every page written, and freed with its region")
{
    constexpr uint64_t size = uint64_t{96} << 20;
    LinuxPlatform p({});
    auto region = p.ReserveMemory(size);
    REQUIRE(region);
    CHECK(region->size() == size);
    const int64_t before = residentBytes();
    CHECK(p.PopulateMemory(*region, 0, size / 2));
    CHECK(p.PopulateMemory(*region, size / 2, size / 2));
    const int64_t after = residentBytes();
    INFO("resident grew by " << after - before << " bytes");
    CHECK(after - before >= int64_t(size) - (int64_t{2} << 20));
    const auto* bytes = static_cast<LinuxMemoryRegion&>(*region).data();
    uint64_t pagesOfZeroes = 0;
    for (uint64_t page = 0; page < size; page += 4096) {
        bool zeroes = true;
        for (uint64_t i = page; i < page + 4096 && zeroes; ++i) {
            zeroes = bytes[i] == std::byte{0};
        }
        pagesOfZeroes += zeroes ? 1 : 0;
    }
    CHECK(pagesOfZeroes == 0);
    CHECK_FALSE(p.PopulateMemory(*region, size - 10, 20)); // past the end
    CHECK_FALSE(p.PopulateMemory(*region, 16, UINT64_MAX - 8)); // a sum that would wrap round
    region.reset();
    CHECK(residentBytes() < after - int64_t(size) / 2); // freed on destruction
}

TEST_CASE("the page-touch fallback makes memory resident")
{
    constexpr uint64_t size = uint64_t{32} << 20;
    auto region = LinuxMemoryRegion::reserve(size);
    REQUIRE(region);
    const int64_t before = residentBytes();
    CHECK(populateRange(region->data(), size, false));
    CHECK(residentBytes() - before >= int64_t(size) - (int64_t{2} << 20));
}

TEST_CASE("the program prefers itself for the OOM killer only meanwhile")
{
    const std::string before = oomScoreAdj();
    LinuxPlatform p({});
    p.PreferOomKill(true);
    CHECK(oomScoreAdj() == "1000");
    p.PreferOomKill(false);
    CHECK(oomScoreAdj() == before);
}

// A browser started while the release holds memory, or after it, keeps the
// preference this program started with: it is never the kernel's first victim.
TEST_CASE("started programs never inherit the preference")
{
    FakeEventLoop events;
    const std::string before = oomScoreAdj();
    TempDir tmp;
    const std::string recorder = tmp.file("browser");
    writeFile(recorder, "#!/bin/sh\ncat /proc/self/oom_score_adj >> \"$0.log\"\n");
    fs::permissions(recorder, fs::perms::owner_all);
    writeFile(tmp.file("Zelnor.hlp"), "<html></html>");
    writeFile(tmp.file("Zelnor.html"), "<html></html>");
    ScopedEnv browser("BROWSER", recorder);
    ScopedEnv own("XDG_RUNTIME_DIR", tmp.path()); // the release's guard is this test's own
    LinuxPlatform p({});
    os::setPlatform(&p);
    std::string during;
    int64_t started = 0;
    const ReleaseResult r = ReleaseMemory(64 << 20, [&](int16_t percent) { // a 32 MiB release
        if (percent == 50) {
            during = oomScoreAdj();
            started = p.Shell(fromUtf8(recorder));
        }
    });
    os::setPlatform(nullptr);
    if (!r.completed) {
        MESSAGE("no room for 32 MiB here: " << toUtf8(StopLine(r)));
        return;
    }
    CHECK(started > 0);
    CHECK(during == "1000");
    CHECK(oomScoreAdj() == before);
    CHECK(p.ShellExecute(nullptr, tmp.backslash() + u"\\Zelnor.hlp", tmp.backslash()) > 32);
    CHECK(waitFor([&] { return readFile(recorder + ".log") == before + "\n" + before + "\n"; }));
}

TEST_CASE("a document goes to the opener as one argument, untouched")
{
    TempDir tmp;
    const std::string log = tmp.file("opened.log");
    writeRecorder(tmp.file("bin/xdg-open"), log, 0);
    ScopedEnv path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    const std::string name = "a; touch pwned $(touch pwned2) `x` 'q\" &.hlp";
    writeFile(tmp.file(name), "<html></html>");
    LinuxPlatform p({});
    CHECK(p.ShellExecute(nullptr, tmp.backslash() + u'\\' + fromUtf8(name), tmp.backslash()) > 32);
    CHECK(waitFor([&] { return lineCount(readFile(log)) >= 2; }));
    CHECK(lines(readFile(log)) == std::vector<std::string>{tmp.path(), tmp.file(name)});
    CHECK_FALSE(fs::exists(tmp.file("pwned")));
    CHECK_FALSE(fs::exists(tmp.file("pwned2")));
}

TEST_CASE("opening a document: what each outcome returns")
{
    TempDir tmp;
    const std::string log = tmp.file("opened.log");
    ScopedEnv path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    writeFile(tmp.file("doc.txt"), "x");
    LinuxPlatform p({});
    const std::u16string dir = tmp.backslash();
    CHECK(p.ShellExecute(nullptr, dir + u"\\missing.txt", dir) == 2);
    writeRecorder(tmp.file("bin/xdg-open"), log, 3); // xdg-open: no method available
    CHECK(p.ShellExecute(nullptr, dir + u"\\doc.txt", dir) == 31);
    writeRecorder(tmp.file("bin/xdg-open"), log, 0, 3); // still busy after a second: accepted
    CHECK(p.ShellExecute(nullptr, dir + u"\\doc.txt", dir) > 32);
    // A bare name counts from the working directory.
    writeRecorder(tmp.file("bin/xdg-open"), log, 0);
    CHECK(p.ShellExecute(nullptr, u"doc.txt", dir) > 32);
    fs::remove(tmp.file("bin/xdg-open"));
    ScopedEnv onlyOurs("PATH", tmp.file("bin"));
    CHECK(p.ShellExecute(nullptr, dir + u"\\doc.txt", dir) == 31); // no opener at all
}

// An opener or browser that ends with a failure is told, whether it ends at once
// or only after the second the start is given to be accepted.
TEST_CASE("a start that fails, at once or later, is told")
{
    struct Row {
        const char* name;
        bool homePage; // through the browser object, else through ShellExecute
        int exitCode;
        double seconds;
        bool refusedAtOnce; // ShellExecute answers 32 or less
        bool toldLater;
    };
    const Row rows[] = {
        {"document: opener fails at once", false, 4, 0, true, false},
        {"document: opener fails after the acceptance wait", false, 1, 1.3, false, true},
        {"document: opener succeeds after the acceptance wait", false, 0, 1.3, false, false},
        {"home page: browser fails at once", true, 1, 0, false, true},
        {"home page: browser fails later", true, 1, 1.3, false, true},
        {"home page: browser succeeds", true, 0, 0.3, false, false},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        TempDir tmp;
        writeRecorder(tmp.file("bin/xdg-open"), tmp.file("opened.log"), row.exitCode, row.seconds);
        ScopedEnv path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
        ScopedEnv noBrowser("BROWSER", std::nullopt);
        writeFile(tmp.file("doc.txt"), "x");
        LinuxPlatform p({});
        if (row.homePage) {
            auto browser = p.CreateObject(u"InternetExplorer.application");
            REQUIRE(browser);
            CHECK(browser->Invoke(u"Navigate", {os::Variant(u"https://zelnor.example.org/"s)}));
        } else {
            const int r = p.ShellExecute(nullptr, tmp.backslash() + u"\\doc.txt", tmp.backslash());
            CHECK((r <= 32) == row.refusedAtOnce);
            if (row.refusedAtOnce) {
                continue; // the caller tells it and watches nothing
            }
        }
        const auto told = std::make_shared<std::atomic<bool>>(false);
        p.OnLateStartFailure([told] { *told = true; });
        // Long enough for every stand-in to have ended and been seen.
        CHECK(waitFor([&] { return told->load(); }, 3000) == row.toldLater);
    }
}

TEST_CASE("the help document opens its HTML twin, in the browser the user named")
{
    TempDir tmp;
    const std::string log = tmp.file("opened.log");
    writeRecorder(tmp.file("bin/xdg-open"), log, 0);
    ScopedEnv path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    writeFile(tmp.file("Zelnor.hlp"), "<html></html>");
    writeFile(tmp.file("Zelnor.html"), "<html></html>");
    LinuxPlatform p({});
    const std::u16string dir = tmp.backslash();
    {
        ScopedEnv noBrowser("BROWSER", std::nullopt);
        CHECK(p.ShellExecute(nullptr, dir + u"\\Zelnor.hlp", dir) > 32);
        CHECK(waitFor([&] { return readFile(log).find("Zelnor.html\n") != std::string::npos; }));
    }
    // The browser the user named wins over the desktop's HTML association,
    // which may well be an editor.
    const std::string browserLog = tmp.file("browser.log");
    writeRecorder(tmp.file("browser"), browserLog, 0);
    ScopedEnv browser("BROWSER", "no-such-browser:" + tmp.file("browser") + " --new-window %s");
    CHECK(p.ShellExecute(nullptr, dir + u"\\Zelnor.hlp", dir) > 32);
    CHECK(waitFor([&] { return lineCount(readFile(browserLog)) >= 3; }));
    CHECK(lines(readFile(browserLog)) == std::vector<std::string>{tmp.path(), "--new-window", tmp.file("Zelnor.html")});
    // Under an English interface, the English twin.
    SetUiLanguage(UiLanguage::English);
    writeFile(tmp.file("Zelnor.en.html"), "<html lang=en></html>");
    fs::remove(browserLog);
    CHECK(p.ShellExecute(nullptr, dir + u"\\Zelnor.hlp", dir) > 32);
    CHECK(waitFor([&] { return lineCount(readFile(browserLog)) >= 3; }));
    SetUiLanguage(UiLanguage::Japanese);
    CHECK(lines(readFile(browserLog)).back() == tmp.file("Zelnor.en.html"));
    // Without one, the Japanese document rather than nothing.
    fs::remove(tmp.file("Zelnor.en.html"));
    SetUiLanguage(UiLanguage::English);
    fs::remove(browserLog);
    CHECK(p.ShellExecute(nullptr, dir + u"\\Zelnor.hlp", dir) > 32);
    CHECK(waitFor([&] { return lineCount(readFile(browserLog)) >= 3; }));
    SetUiLanguage(UiLanguage::Japanese);
    CHECK(lines(readFile(browserLog)).back() == tmp.file("Zelnor.html"));
}

TEST_CASE("a program starts from an argument vector, never a shell")
{
    TempDir tmp;
    const std::string log = tmp.file("started.log");
    writeRecorder(tmp.file("tool.exe"), log, 0);
    LinuxPlatform p({});
    const std::u16string program = fromNativePath(fromUtf8(tmp.file("tool.exe")));
    CHECK(p.Shell(program + u" /X \"two words\" ;rm") > 0);
    CHECK(waitFor([&] { return lineCount(readFile(log)) >= 4; }));
    const auto got = lines(readFile(log));
    CHECK(std::vector<std::string>(got.begin() + 1, got.end()) == std::vector<std::string>{"/X", "two words", ";rm"});
    CHECK(p.Shell(u"\\no\\such\\program.exe /x") == 0);
    CHECK(p.Shell(u"") == 0);
}

TEST_CASE("the browser object")
{
    TempDir tmp;
    const std::string log = tmp.file("opened.log");
    writeRecorder(tmp.file("bin/xdg-open"), log, 0, 0.5);
    ScopedEnv path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    ScopedEnv noBrowser("BROWSER", std::nullopt);
    LinuxPlatform p({});
    CHECK_FALSE(p.CreateObject(u"Word.Application"));
    auto browser = p.CreateObject(u"InternetExplorer.Application"); // names ignore case
    REQUIRE(browser);
    using V = std::optional<os::Variant>;
    CHECK(browser->Get(u"Busy") == V(os::Variant(false)));
    CHECK_FALSE(browser->Invoke(u"Navigate", {os::Variant(u"--help"s)}));
    CHECK(browser->Invoke(u"Navigate", {os::Variant(u"https://zelnor.example.org/"s)}));
    CHECK(browser->Get(u"busy") == V(os::Variant(true)));
    CHECK(waitFor([&] { return browser->Get(u"Busy") == V(os::Variant(false)); }));
    CHECK(browser->Put(u"Visible", os::Variant(true)));
    CHECK(browser->Get(u"Visible") == V(os::Variant(true)));
    CHECK_FALSE(browser->Put(u"Height", os::Variant(int64_t{5})));
    CHECK_FALSE(browser->Get(u"Document"));
    CHECK_FALSE(browser->Invoke(u"Quit", {}));
    CHECK(readFile(log).find("https://zelnor.example.org/\n") != std::string::npos);
}

// The home-page link opens the browser the user named, as Help does.
TEST_CASE("the browser object honours BROWSER")
{
    TempDir tmp;
    const std::string opener = tmp.file("opened.log");
    writeRecorder(tmp.file("bin/xdg-open"), opener, 0);
    const std::string chosen = tmp.file("browser.log");
    writeRecorder(tmp.file("browser"), chosen, 0);
    ScopedEnv path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    ScopedEnv browser("BROWSER", "no-such-browser:" + tmp.file("browser") + " --new-tab %s");
    LinuxPlatform p({});
    auto object = p.CreateObject(u"InternetExplorer.Application");
    REQUIRE(object);
    CHECK(object->Invoke(u"Navigate", {os::Variant(u"https://zelnor.example.org/"s)}));
    CHECK(waitFor([&] { return lineCount(readFile(chosen)) >= 3; }));
    const auto got = lines(readFile(chosen));
    CHECK(std::vector<std::string>(got.begin() + 1, got.end())
          == std::vector<std::string>{"--new-tab", "https://zelnor.example.org/"});
    CHECK_FALSE(fs::exists(opener)); // the desktop's opener was not asked
}

TEST_CASE("the state and settings folders follow their XDG variables, else the home folder")
{
    struct Kind {
        const char* variable;
        std::string underHome;
        std::function<std::string()> folder;
    };
    const Kind kinds[] = {
        {"XDG_STATE_HOME", "/.local/state/zelnor", stateFolder},
        {"XDG_CONFIG_HOME", "/.config/zelnor", settingsFolder},
    };
    struct Row {
        const char* name;
        std::optional<std::string> base;
        std::optional<std::string> home;
        std::string folder; // "~": the home given + the kind's place; "": the password database's home + it
    };
    const Row rows[] = {
        {"the variable", "/x/base", "/home/u", "/x/base/zelnor"},
        {"a relative value is none", "base", "/home/u", "/home/u~"},
        {"an empty value is none", "", "/home/u", "/home/u~"},
        {"unset", std::nullopt, "/home/u", "/home/u~"},
        {"a home with a slash at the end", std::nullopt, "/home/u/", "/home/u~"},
        {"the root as home", std::nullopt, "/", "~"},
        {"no HOME", std::nullopt, std::nullopt, ""},
        {"a relative HOME", std::nullopt, "home", ""},
    };
    const passwd* pw = ::getpwuid(::getuid());
    REQUIRE(pw != nullptr);
    for (const Kind& kind : kinds) {
        for (const Row& row : rows) {
            INFO(kind.variable << ": " << row.name);
            ScopedEnv base(kind.variable, row.base);
            ScopedEnv home("HOME", row.home);
            std::string expected = row.folder;
            if (expected.empty()) {
                expected = (std::string(pw->pw_dir) == "/" ? "" : std::string(pw->pw_dir)) + kind.underHome;
            } else if (expected.ends_with('~')) {
                expected = expected.substr(0, expected.size() - 1) + kind.underHome;
            }
            CHECK(kind.folder() == expected);
        }
    }
}

TEST_CASE("settings files go to the settings folder, with the state files' rules")
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    ScopedEnv state("XDG_STATE_HOME", dir.file("state"));
    LinuxPlatform platform({});
    CHECK(platform.ReadSettingsFile(u"zelnor.conf").status == os::StateFile::Status::Missing);
    REQUIRE(platform.WriteSettingsFile(u"zelnor.conf", "format=1\nthreshold=80\n") == u"");
    const std::string file = dir.file("config/zelnor/zelnor.conf");
    CHECK((fs::status(file).permissions() & fs::perms::all) == (fs::perms::owner_read | fs::perms::owner_write));
    CHECK(platform.ReadSettingsFile(u"zelnor.conf").text == "format=1\nthreshold=80\n");
    CHECK(!fs::exists(dir.file("state"))); // the state folder is another
    // A link in the file's place is not followed.
    fs::remove(file);
    fs::create_symlink("/etc/passwd", file);
    CHECK(platform.ReadSettingsFile(u"zelnor.conf").status == os::StateFile::Status::Unreadable);
}

TEST_CASE("a state file is written whole and private, and read back only when it is a small plain file")
{
    TempDir dir;
    const std::string folder = dir.file("state/deeper/zelnor");
    ScopedEnv state("XDG_STATE_HOME", dir.file("state/deeper"));
    LinuxPlatform platform({});

    // Nothing there yet, not even the folder.
    CHECK(platform.ReadStateFile(u"last-release").status == os::StateFile::Status::Missing);

    // Written: every folder made is private, the file too, no temporary left.
    REQUIRE(platform.WriteStateFile(u"last-release", "format=1\n") == u"");
    for (const std::string& made : {dir.file("state"), dir.file("state/deeper"), folder}) {
        INFO(made);
        CHECK((fs::status(made).permissions() & fs::perms::all) == fs::perms::owner_all);
    }
    CHECK((fs::status(folder + "/last-release").permissions() & fs::perms::all)
          == (fs::perms::owner_read | fs::perms::owner_write));
    CHECK(std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1);
    os::StateFile read = platform.ReadStateFile(u"last-release");
    CHECK(read.status == os::StateFile::Status::Read);
    CHECK(read.text == "format=1\n");
    CHECK(read.path == fromUtf8(folder + "/last-release"));

    // Replaced in one step: a reader holding the old file keeps the old text whole.
    std::ifstream before(folder + "/last-release");
    REQUIRE(platform.WriteStateFile(u"last-release", "format=1\nended=2\n") == u"");
    CHECK(std::string(std::istreambuf_iterator<char>(before), {}) == "format=1\n");
    CHECK(platform.ReadStateFile(u"last-release").text == "format=1\nended=2\n");
    CHECK(std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1);

    // Not a small plain file: told, never followed, never waited on.
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> plant;
        const char16_t* problem;
    };
    const Row rows[] = {
        {"a link", [&](const std::string& p) { fs::create_symlink(dir.file("elsewhere"), p); }, u" はリンクです"},
        {"a FIFO", [](const std::string& p) { REQUIRE(::mkfifo(p.c_str(), 0600) == 0); },
         u" は通常のファイルではありません"},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, u" は通常のファイルではありません"},
        {"over 4 KiB", [](const std::string& p) { writeFile(p, std::string(4097, 'x')); }, u" が大きすぎます"},
    };
    writeFile(dir.file("elsewhere"), "format=1\n");
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        const std::string path = folder + "/planted";
        row.plant(path);
        const os::StateFile f = platform.ReadStateFile(u"planted");
        CHECK(f.status == os::StateFile::Status::Unreadable);
        CHECK(f.problem.starts_with(fromUtf8(path) + row.problem));
        CHECK(f.text.empty());
        fs::remove_all(path);
    }
    // Exactly 4 KiB is still read.
    writeFile(folder + "/full", std::string(4096, 'x'));
    CHECK(platform.ReadStateFile(u"full").text.size() == 4096);

    // A folder in the file's place cannot be replaced: told, no temporary left.
    fs::create_directory(folder + "/blocked");
    const std::u16string blocked = platform.WriteStateFile(u"blocked", "x");
    CHECK(blocked.starts_with(fromUtf8(folder + "/blocked を置き換えられません（")));
    CHECK(std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 3); // last-release, full, blocked
}

// The metrics file goes to a folder a collector reads as another user: written
// whole, readable by everyone whatever the umask, never through a planted link;
// a folder that is missing or not one is told with its path.
TEST_CASE("a shared file is written whole and readable by all, into a folder that must be there")
{
    TempDir dir;
    const std::string folder = dir.file("textfile");
    LinuxPlatform platform({});
    const mode_t umask = ::umask(077);
    const std::u16string missing = platform.WriteSharedFile(fromUtf8(folder), u"zelnor.prom", "a 1\n");
    CHECK(missing.starts_with(fromUtf8(folder) + u" を開けません（"));
    CHECK_FALSE(fs::exists(folder)); // never made

    fs::create_directory(folder);
    REQUIRE(platform.WriteSharedFile(fromUtf8(folder), u"zelnor.prom", "a 1\n") == u"");
    const std::string path = folder + "/zelnor.prom";
    CHECK((fs::status(path).permissions() & fs::perms::all)
          == (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read));
    CHECK(platform.ReadSharedFile(fromUtf8(folder), u"zelnor.prom").text == "a 1\n");

    // Replaced in one step, no temporary left (a collector reads only *.prom).
    std::ifstream before(path);
    REQUIRE(platform.WriteSharedFile(fromUtf8(folder), u"zelnor.prom", "a 2\n") == u"");
    CHECK(std::string(std::istreambuf_iterator<char>(before), {}) == "a 1\n");
    CHECK(std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1);

    // A link planted in the file's place is replaced, its target untouched, and never read through.
    writeFile(dir.file("target"), "secret\n");
    fs::remove(path);
    fs::create_symlink(dir.file("target"), path);
    CHECK(platform.ReadSharedFile(fromUtf8(folder), u"zelnor.prom").status == os::StateFile::Status::Unreadable);
    REQUIRE(platform.WriteSharedFile(fromUtf8(folder), u"zelnor.prom", "a 3\n") == u"");
    CHECK_FALSE(fs::is_symlink(path));
    CHECK(readFile(dir.file("target")) == "secret\n");

    // Over 64 KiB is not read; a file where the folder should be is told.
    writeFile(folder + "/big.prom", std::string(65537, 'x'));
    CHECK(platform.ReadSharedFile(fromUtf8(folder), u"big.prom").status == os::StateFile::Status::Unreadable);
    const std::u16string notFolder = platform.WriteSharedFile(fromUtf8(dir.file("target")), u"zelnor.prom", "x");
    CHECK(notFolder.starts_with(fromUtf8(dir.file("target")) + u" を開けません（"));
    CHECK(platform.WriteSharedFile(u"", u"zelnor.prom", "x") == u"フォルダーが指定されていません");
    ::umask(umask);
}

// The program's state folder is trusted as the lock's is: this user's alone,
// never a link. Another user's or a shared one is neither read nor written: the
// reason is told, the file behind it left as it was.
TEST_CASE("a state folder that is not this user's alone is not used")
{
    struct Row {
        const char* name;
        std::function<void(const std::string& folder, const std::string& elsewhere)> plant;
        const char16_t* problem;
        bool needsRoot;
    };
    const Row rows[] = {
        {"a link to a folder elsewhere",
         [](const std::string& folder, const std::string& elsewhere) {
             fs::create_directory_symlink(elsewhere, folder);
         },
         u" はフォルダーではなく、リンクかファイルです", false},
        {"a folder others may write to",
         [](const std::string& folder, const std::string&) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
         },
         u" に他のユーザーも書き込めます", false},
        {"a folder its group may write to",
         [](const std::string& folder, const std::string&) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);
         },
         u" に他のユーザーも書き込めます", false},
        {"a folder of another user",
         [](const std::string& folder, const std::string&) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all);
             REQUIRE(::chown(folder.c_str(), 65534, 65534) == 0);
         },
         u" の持ち主が別のユーザーです", true},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        if (row.needsRoot && ::getuid() != 0) {
            MESSAGE("handing a folder to another user needs root");
            continue;
        }
        TempDir dir;
        const std::string folder = dir.file("zelnor");
        const std::string elsewhere = dir.file("elsewhere");
        fs::create_directory(elsewhere);
        writeFile(elsewhere + "/last-release", "planted");
        row.plant(folder, elsewhere);
        if (fs::is_directory(fs::symlink_status(folder))) {
            writeFile(folder + "/last-release", "planted");
        }
        ScopedEnv state("XDG_STATE_HOME", dir.path());
        LinuxPlatform platform({});
        const os::StateFile read = platform.ReadStateFile(u"last-release");
        CHECK(read.status == os::StateFile::Status::Unreadable);
        CHECK(read.problem == fromUtf8(folder) + row.problem);
        CHECK(read.text.empty());
        CHECK(platform.WriteStateFile(u"last-release", "format=1\n") == fromUtf8(folder) + row.problem);
        CHECK(readFile(folder + "/last-release") == "planted");
        CHECK(readFile(elsewhere + "/last-release") == "planted");
        CHECK(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()) == 1);
    }
}

TEST_CASE("a state folder that cannot be made is told with its path")
{
    TempDir dir;
    writeFile(dir.file("file"), "a file where the folder should be");
    ScopedEnv state("XDG_STATE_HOME", dir.file("file"));
    LinuxPlatform platform({});
    const std::u16string failure = platform.WriteStateFile(u"last-release", "format=1\n");
    CHECK(failure.starts_with(fromUtf8(dir.file("file/zelnor") + " を作れません（")));
    const os::StateFile f = platform.ReadStateFile(u"last-release");
    CHECK(f.status == os::StateFile::Status::Unreadable); // ENOTDIR: something is in the way
    CHECK_FALSE(f.problem.empty());
}

// A second start's request reaches the copy that serves it and is answered; a
// process of another user is not heard, even where it can reach the socket; with
// nobody serving, the request fails at once.
TEST_CASE("requests to open the resident copy's window")
{
    char folderTemplate[] = "/tmp/zelnor-open-XXXXXX";
    REQUIRE(::mkdtemp(folderTemplate) != nullptr);
    const std::string folder = folderTemplate;
    const std::string path = linuxos::openRequestPath(folder + "/zelnor.lock");
    CHECK(path == folder + "/zelnor.sock");
    CHECK(linuxos::askToOpen(path) == os::OpenAnswer::NotResident); // nobody serves yet

    std::atomic<int> opened = 0;
    auto server = linuxos::serveOpenRequests(path, [&] { ++opened; });
    REQUIRE(server);
    struct stat st { };
    REQUIRE(::stat(path.c_str(), &st) == 0);
    CHECK((st.st_mode & 077) == 0); // this user's alone
    CHECK(linuxos::askToOpen(path) == os::OpenAnswer::Opened);
    CHECK(linuxos::askToOpen(path) == os::OpenAnswer::Opened);
    for (int i = 0; i < 100 && opened < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CHECK(opened == 2);

    if (::geteuid() == 0) {
        // Another user who could reach the socket: no answer, nothing opened.
        ::chmod(folder.c_str(), 0755);
        ::chmod(path.c_str(), 0777);
        const pid_t child = ::fork();
        if (child == 0) {
            _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && linuxos::askToOpen(path) != os::OpenAnswer::Opened
                      ? 0
                      : 1);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        CHECK((WIFEXITED(status) && WEXITSTATUS(status) == 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CHECK(opened == 2);
    } else {
        MESSAGE("not root: another user's request is not tried");
    }
    // Asked whether it serves, the copy answers and opens nothing.
    CHECK(linuxos::runningCopyServes(path));
    // Peers that connect and say nothing hold nobody else up.
    std::vector<int> idle;
    for (int i = 0; i < 6; ++i) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        REQUIRE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        idle.push_back(fd);
    }
    CHECK(linuxos::askToOpen(path) == os::OpenAnswer::Opened); // answered within its two seconds
    for (int i = 0; i < 100 && opened < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CHECK(opened == 3);
    for (const int fd : idle) {
        ::close(fd);
    }
    // A second server at the same path while this one serves is refused, and
    // the live socket is left alone.
    CHECK(!linuxos::serveOpenRequests(path, [] {}));
    CHECK(linuxos::runningCopyServes(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CHECK(opened == 3); // asked whether it serves, it opened nothing
    // Once the server is gone its thread has ended: nothing is opened any more,
    // and a request is refused at once.
    server.reset();
    CHECK(!linuxos::runningCopyServes(path));
    CHECK(linuxos::askToOpen(path) == os::OpenAnswer::NotResident);
    CHECK(opened == 3);

    // A copy that took the socket and answers nothing (hung, or busy beyond the
    // two seconds) is told apart from no copy at all.
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int mute = ::socket(AF_UNIX, SOCK_STREAM, 0);
    REQUIRE(::bind(mute, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    REQUIRE(::listen(mute, 4) == 0);
    CHECK(linuxos::askToOpen(path) == os::OpenAnswer::NoAnswer);
    CHECK(!linuxos::runningCopyServes(path));
    ::close(mute);
    std::filesystem::remove_all(folder);
}

namespace {
// desktop-file-validate's verdict on `entry` (written to a file of its own), or
// nullopt when the validator is not installed.
std::optional<std::string> validated(const TempDir& dir, const std::string& entry)
{
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    const std::string file = dir.file("check/zelnor.desktop");
    fs::create_directories(dir.file("check"));
    std::ofstream(file) << entry;
    std::string said;
    if (std::FILE* out = ::popen(("desktop-file-validate " + file + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
            said += buffer;
        }
        said += ::pclose(out) == 0 ? "" : "(failed)";
    }
    return said;
}
} // namespace

// The autostart entry's Exec line names the program as one argument whatever its
// path holds (quoted, with the key's escapes), and a path no line can hold gets
// no entry.
TEST_CASE("the autostart entry names the program as one argument, whatever its path")
{
    TempDir dir;
    const struct {
        std::string program;
        std::string exec;
    } rows[] = {
        {"/usr/bin/zelnor", "Exec=/usr/bin/zelnor /TRAY=1\n"},
        {"/opt/My Apps/zelnor", "Exec=\"/opt/My Apps/zelnor\" /TRAY=1\n"},
        {"/opt/100%/zelnor", "Exec=/opt/100%%/zelnor /TRAY=1\n"},
        {"/opt/a\"b$c`d\\e/zelnor", "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/zelnor\" /TRAY=1\n"},
        {"/opt/it's;here/zelnor", "Exec=\"/opt/it's;here/zelnor\" /TRAY=1\n"},
        {"/opt/ぜるのあ/zelnor", "Exec=/opt/ぜるのあ/zelnor /TRAY=1\n"},
    };
    for (const auto& row : rows) {
        INFO(row.program);
        const std::string entry = AutostartEntry(row.program);
        CHECK(entry.find("\n" + row.exec) != std::string::npos);
        CHECK(entry.starts_with("[Desktop Entry]\nType=Application\n"));
        if (const auto verdict = validated(dir, entry)) {
            CHECK(*verdict == "");
        }
    }
    CHECK(AutostartEntry("/opt/two\nlines/zelnor").empty());
    // The running copy's own switches go before "/TRAY=1", each one argument.
    const std::string withArguments
        = AutostartEntry("/usr/bin/zelnor", {"/ABOVE=80", "--textfile-dir=/srv/text files"});
    CHECK(withArguments.find("\nExec=/usr/bin/zelnor /ABOVE=80 \"--textfile-dir=/srv/text files\" /TRAY=1\n")
          != std::string::npos);
    if (const auto verdict = validated(dir, withArguments)) {
        CHECK(*verdict == "");
    }
    CHECK(AutostartEntry("/usr/bin/zelnor", {"--textfile-dir=/a\nb"}).empty());
}

TEST_CASE("start at login writes, reads back and removes the XDG autostart entry")
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    linuxos::XdgDesktop platform;
    CHECK(platform.Offers().startAtLogin);
    const std::string entry = dir.file("config/autostart/zelnor.desktop");
    CHECK(!platform.StartsAtLogin().On());
    REQUIRE(platform.SetStartAtLogin(true, {}) == u"");
    REQUIRE(fs::is_regular_file(entry));
    CHECK(platform.StartsAtLogin().On());
    std::ifstream in(entry);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string self = fs::canonical("/proc/self/exe").string();
    CHECK(text.find("\nExec=" + self + " /TRAY=1\n") != std::string::npos);
    if (const auto verdict = validated(dir, text)) {
        CHECK(*verdict == "");
    }
    // Turned off by the desktop's own settings: no longer starts.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    CHECK(!platform.StartsAtLogin().On());
    // Someone else's entry of the same name that starts something else is not ours.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    CHECK(!platform.StartsAtLogin().On());
    REQUIRE(platform.SetStartAtLogin(true, {}) == u"");
    CHECK(platform.StartsAtLogin().On());
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    CHECK(!fs::exists(entry));
    CHECK(!platform.StartsAtLogin().On());
    CHECK(platform.SetStartAtLogin(false, {}) == u""); // nothing to remove is no failure
    // With the running copy's switches: still ours, read back as on.
    REQUIRE(platform.SetStartAtLogin(true, {u"/ABOVE=80", u"--textfile-dir=/srv/x"}) == u"");
    CHECK(platform.StartsAtLogin().On());
    {
        std::ifstream with(entry);
        const std::string written{std::istreambuf_iterator<char>(with), {}};
        CHECK(written.find(" /ABOVE=80 --textfile-dir=/srv/x /TRAY=1\n") != std::string::npos);
    }
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    // A folder that cannot be written: told with its path.
    fs::permissions(dir.file("config/autostart"), fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        const std::u16string failure = platform.SetStartAtLogin(true, {});
        CHECK(failure.find(fromUtf8(dir.file("config/autostart"))) != std::u16string::npos);
        CHECK(!platform.StartsAtLogin().On());
    }
}

// An Exec value read back as the session reads it: what this program writes
// comes back word for word; the value's escapes, quoting and field codes are
// undone; what no session could run is not guessed at.
TEST_CASE("an autostart entry's Exec value read back")
{
    using Words = std::vector<std::string>;
    const Words tricky = {"/ABOVE=80", "--textfile-dir=/srv/text files", "a\"b", "50%", "$HOME", "back\\slash"};
    const std::string entry = AutostartEntry("/opt/my apps/zelnor", tricky);
    const size_t exec = entry.find("\nExec=") + 6;
    const std::string value = entry.substr(exec, entry.find('\n', exec) - exec);
    Words expected = {"/opt/my apps/zelnor"};
    expected.insert(expected.end(), tricky.begin(), tricky.end());
    expected.push_back("/TRAY=1");
    CHECK(ExecArguments(value) == std::optional<Words>(expected));
    // TryExec is a plain value: the path as it is, never quoted.
    CHECK(entry.find("\nTryExec=/opt/my apps/zelnor\n") != std::string::npos);

    struct Row {
        const char* value;
        std::optional<Words> words;
    };
    const Row rows[] = {
        {"zelnor /TRAY=1", Words{"zelnor", "/TRAY=1"}},
        {"  zelnor\t/TRAY=1  ", Words{"zelnor", "/TRAY=1"}},
        // "\\s" is a space before the quoting is read: a separator unless quoted.
        {"/opt/my\\sapps/zelnor /TRAY=1", Words{"/opt/my", "apps/zelnor", "/TRAY=1"}},
        {"\"/opt/my\\sapps/zelnor\" /TRAY=1", Words{"/opt/my apps/zelnor", "/TRAY=1"}},
        {"zelnor %U /TRAY=1", Words{"zelnor", "/TRAY=1"}},
        {"zelnor 100%% /TRAY=1", Words{"zelnor", "100%", "/TRAY=1"}},
        {"\"/opt/a b/zelnor\" /TRAY=1", Words{"/opt/a b/zelnor", "/TRAY=1"}},
        {"\"/opt/a b/zelnor /TRAY=1", std::nullopt}, // a quote left open
        {"zelnor /TRAY=1 | tee x", std::nullopt}, // reserved outside quotes
        {"", Words{}},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.value));
        CHECK(ExecArguments(row.value) == row.words);
    }
}

// Which entry of the autostart folder starts this program resident: this
// program's own (its name and its mark), one the user wrote (any name, the
// program by name or path), or none; an entry of this program's name for a
// missing or another program is told apart, so that it is replaced only when
// the user says so.
TEST_CASE("the autostart folder's entries, as they start this program or not")
{
    const std::string self = "/usr/lib/zelnor/zelnor";
    const auto resolve = [&](const std::string& program) -> std::string {
        if (program == "zelnor" || program == "/usr/bin/zelnor" || program == self
            || program == "/opt/my apps/zelnor") {
            return self;
        }
        return program == "other" || program == "/usr/bin/other" ? "/usr/bin/other" : "";
    };
    using E = desktop::LoginStart::Entry;
    const std::string ours = AutostartEntry(self, {"/ABOVE=80"});
    const auto user = [](const std::string& exec, const std::string& more = {}) {
        return "[Desktop Entry]\nType=Application\nName=Mine\nExec=" + exec + "\n" + more;
    };
    struct Row {
        const char* name;
        std::vector<AutostartFile> files;
        E entry;
        const char* where; // the end of the path told
    };
    const Row rows[] = {
        {"none", {}, E::None, ""},
        {"this program's own", {{"zelnor.desktop", ours}}, E::Ours, ""},
        {"its own, turned off by the desktop",
         {{"zelnor.desktop", ours + "Hidden=true\n"}},
         E::Other,
         "zelnor.desktop"},
        {"its own, turned off by GNOME's switch",
         {{"zelnor.desktop", std::string(ours).replace(ours.find("enabled=true"), 12, "enabled=false")}},
         E::Other,
         "zelnor.desktop"},
        {"the user's, by name", {{"my-tray.desktop", user("zelnor /TRAY=1")}}, E::Users, "/my-tray.desktop"},
        {"the user's, by a quoted path with a space",
         {{"a.desktop", user("\"/opt/my apps/zelnor\" /ABOVE=75 /TRAY=1")}},
         E::Users,
         "/a.desktop"},
        {"the user's, under this program's name without its mark",
         {{"zelnor.desktop", user("zelnor /TRAY=1")}},
         E::Users,
         "/zelnor.desktop"},
        {"the user's, not resident", {{"a.desktop", user("zelnor")}}, E::None, ""},
        {"the user's, turned off", {{"a.desktop", user("zelnor /TRAY=1", "Hidden=true\n")}}, E::None, ""},
        {"a missing program", {{"a.desktop", user("/opt/gone/zelnor /TRAY=1")}}, E::None, ""},
        {"this program's name, another program",
         {{"zelnor.desktop", user("other /TRAY=1")}},
         E::Other,
         "/zelnor.desktop"},
        {"this program's name, the program removed",
         {{"zelnor.desktop", AutostartEntry("/opt/old/zelnor", {})}},
         E::Other,
         "/zelnor.desktop"},
        {"this program's name, unreadable", {{"zelnor.desktop", ""}}, E::Other, "/zelnor.desktop"},
        {"Exec in an action's group only",
         {{"a.desktop", "[Desktop Entry]\nName=A\nExec=other\n[Desktop Action x]\nExec=zelnor /TRAY=1\n"}},
         E::None,
         ""},
        {"its own beside the user's", {{"a.desktop", user("zelnor /TRAY=1")}, {"zelnor.desktop", ours}}, E::Ours, ""},
        {"the user's beside another program under this name",
         {{"a.desktop", user("zelnor /TRAY=1")}, {"zelnor.desktop", user("other")}},
         E::Users,
         "/a.desktop"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const desktop::LoginStart start = ReadLoginStart(row.files, self, resolve);
        CHECK(start.entry == row.entry);
        CHECK(toUtf8(start.where).ends_with(row.where));
        CHECK(start.On() == (row.entry == E::Ours || row.entry == E::Users));
    }
}

// Turned off as the autostart rules have it: "Hidden=true" in the main group,
// whatever else the entry holds kept.
TEST_CASE("an entry turned off keeps everything else")
{
    CHECK(HiddenEntry("[Desktop Entry]\nName=A\nExec=zelnor /TRAY=1\n")
          == "[Desktop Entry]\nName=A\nExec=zelnor /TRAY=1\nHidden=true\n");
    CHECK(HiddenEntry("[Desktop Entry]\nHidden=false\nExec=z\n[Desktop Action a]\nName=B\n")
          == "[Desktop Entry]\nExec=z\nHidden=true\n[Desktop Action a]\nName=B\n");
    CHECK(HiddenEntry("# mine\n[Desktop Entry]\nExec=z") == "# mine\n[Desktop Entry]\nExec=z\nHidden=true\n");
}

// The real folder: an entry the user wrote counts as on; turning off hides it
// (the file kept) and removes this program's own; turning on writes this
// program's own entry, which starts nothing once the program is gone (TryExec).
TEST_CASE("start at login with an entry the user wrote")
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    fs::create_directories(dir.file("config/autostart"));
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string mine = dir.file("config/autostart/my-zelnor.desktop");
    std::ofstream(mine) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=\"" << self << "\" /ABOVE=70 /TRAY=1\n";
    linuxos::XdgDesktop platform;
    desktop::LoginStart start = platform.StartsAtLogin();
    CHECK(start.entry == desktop::LoginStart::Entry::Users);
    CHECK(toUtf8(start.where) == mine);
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    CHECK(!platform.StartsAtLogin().On());
    REQUIRE(fs::exists(mine));
    std::ifstream in(mine);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    CHECK(text.find("Exec=\"" + self + "\" /ABOVE=70 /TRAY=1\n") != std::string::npos);
    CHECK(text.ends_with("Hidden=true\n"));

    REQUIRE(platform.SetStartAtLogin(true, {}) == u"");
    CHECK(platform.StartsAtLogin().entry == desktop::LoginStart::Entry::Ours);
    std::ifstream written(dir.file("config/autostart/zelnor.desktop"));
    const std::string ours{std::istreambuf_iterator<char>(written), {}};
    CHECK(ours.find("\nTryExec=" + self + "\n") != std::string::npos);
}

// One release at a time in the session: the guard is a lock file of its own
// beside the single instance's; a second one is refused while the first is held
// (as another copy's would be), and had again once it is given back.
TEST_CASE("the release's guard is held by one release at a time")
{
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    LinuxPlatform first({});
    LinuxPlatform second({});
    auto held = first.GuardRelease();
    REQUIRE(held);
    CHECK(fs::exists(dir.file("zelnor-release.lock")));
    CHECK(!second.GuardRelease());
    held.reset();
    auto again = second.GuardRelease();
    CHECK(again);
    // The single instance's lock is another: a release does not hold it.
    CHECK(!first.PrevInstance());
}

// The lock's file removed under the resident copy (a cleaner of old files, a
// runtime folder made anew): at its next reading it takes the lock again, so a
// second copy is still refused, and serves requests at the socket made anew.
TEST_CASE("the single instance's lock, removed under the copy, is taken again")
{
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    LinuxPlatform first({});
    REQUIRE(!first.PrevInstance());
    std::atomic<int> opened = 0;
    REQUIRE(first.ServeOpenRequests([&] { ++opened; }));
    first.KeepSingleInstance(); // all in place: nothing to do
    CHECK(fs::exists(dir.file("zelnor.lock")));

    fs::remove(dir.file("zelnor.lock"));
    fs::remove(dir.file("zelnor.sock"));
    first.KeepSingleInstance();
    CHECK(fs::exists(dir.file("zelnor.lock")));
    LinuxPlatform second({});
    CHECK(second.PrevInstance()); // refused, as before the file went
    CHECK(second.AskRunningCopyToOpen() == os::OpenAnswer::Opened);
    for (int i = 0; i < 100 && opened < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CHECK(opened == 1);
    first.StopServingOpenRequests();
}
