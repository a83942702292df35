// The operating system on Win32, under Wine: the command line the switch reader
// gets, the memory figures, a claim whose every page is resident, the
// single-instance mutex, and the host's kernel files that Wine passes through.
#include "platform/win32/WindowsApi.h"

#include "platform/procfs/HostFiles.h"
#include "platform/procfs/Meminfo.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Platform.h"

#include "TestText.h"

#include <doctest/doctest.h>
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr uint64_t MiB = uint64_t(1) << 20;

uint64_t workingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    REQUIRE(::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)));
    return counters.WorkingSetSize;
}

bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The names in `folder`, without "." and "..".
std::vector<std::wstring> namesIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    REQUIRE(search != INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") {
            names.emplace_back(found.cFileName);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// A folder of the test's own under the temp folder, made the value of the
// environment variable `variable` (LOCALAPPDATA, APPDATA) for the test; the
// variable is put back and the folder removed (once emptied by the test) after.
class FolderAsVariable {
public:
    FolderAsVariable(const wchar_t* variable, const std::wstring& name)
        : m_variable(variable)
    {
        wchar_t temp[MAX_PATH] = {};
        REQUIRE(::GetTempPathW(MAX_PATH, temp) > 0);
        path = std::wstring(temp) + name + L"-" + std::to_wstring(::GetCurrentProcessId());
        REQUIRE(::CreateDirectoryW(path.c_str(), nullptr));
        m_had = ::GetEnvironmentVariableW(variable, m_saved, MAX_PATH) > 0;
        REQUIRE(::SetEnvironmentVariableW(variable, path.c_str()));
    }
    ~FolderAsVariable()
    {
        ::RemoveDirectoryW(path.c_str());
        ::SetEnvironmentVariableW(m_variable, m_had ? m_saved : nullptr);
    }
    FolderAsVariable(const FolderAsVariable&) = delete;
    FolderAsVariable& operator=(const FolderAsVariable&) = delete;

    std::wstring path;

private:
    const wchar_t* m_variable;
    wchar_t m_saved[MAX_PATH] = {};
    bool m_had = false;
};
} // namespace

TEST_CASE("the command line less the program's own path")
{
    const struct {
        std::u16string line;
        std::u16string tail;
    } cases[] = {
        {u"\"C:\\Program Files\\Zelnor\\Zelnor.exe\" /AUTO=1", u"/AUTO=1"},
        {u"\"C:\\Program Files\\Zelnor\\Zelnor.exe\"/AUTO=1", u"/AUTO=1"},
        {u"C:\\Zelnor\\Zelnor.exe   /AUTO=1  /X", u"/AUTO=1  /X"},
        {u"Zelnor.exe\t/auto=1", u"/auto=1"},
        {u"\"C:\\Program Files\\Zelnor\\Zelnor.exe\"", u""},
        {u"Zelnor.exe", u""},
        {u"\"C:\\an unclosed quote /AUTO=1", u""}, // all of it is the path
        {u"", u""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.line);
        CHECK(win32::Win32Platform::CommandTail(c.line) == c.tail);
    }
}

TEST_CASE("the memory figures agree with each other")
{
    win32::Win32Platform p;
    os::MEMORYSTATUS status{};
    REQUIRE(p.GlobalMemoryStatus(status));
    CHECK(status.dwTotalPhys > int64_t(64 * MiB));
    CHECK(status.dwAvailPhys > 0);
    CHECK(status.dwAvailPhys <= status.dwTotalPhys);

    os::MemoryHeadroom h;
    REQUIRE(p.ReadHeadroom(h));
    CHECK(h.memTotal == status.dwTotalPhys);
    CHECK(h.memAvailable > 0);
    CHECK(h.memAvailable <= h.memTotal);
    CHECK(h.overcommitMode == 2); // Windows commits strictly
    CHECK(h.commitLimit >= h.committedAs);
    CHECK(h.committedAs >= 0);
    CHECK_FALSE(h.swapCounted);
    CHECK(h.swapFree == 0);
}

TEST_CASE("a claim makes every page resident, step by step, and gives it all back")
{
    win32::Win32Platform p;
    constexpr uint64_t size = 96 * MiB;
    const uint64_t before = workingSet();
    {
        auto region = p.ReserveMemory(size);
        REQUIRE(region != nullptr);
        CHECK(region->size() == size);
        CHECK(workingSet() < before + 8 * MiB); // reserved only
        // In steps, as the release claims: the second thread is reused for each.
        for (uint64_t offset = 0; offset < size; offset += 8 * MiB) {
            REQUIRE(p.PopulateMemory(*region, offset, 8 * MiB));
        }
        CHECK(workingSet() >= before + size - 4 * MiB);
        CHECK_FALSE(p.PopulateMemory(*region, size - MiB, 2 * MiB)); // past its end
        CHECK_FALSE(p.PopulateMemory(*region, 16, UINT64_MAX - 8)); // a sum that would wrap round
    }
    CHECK(workingSet() < before + 16 * MiB);
}

// Under Wine the figures are the host kernel's, read when asked: right after a
// claim is given back they show it gone, as the host's own tools do, where
// Wine's cached answer would still count it as used.
TEST_CASE("under Wine the figures are fresh and agree with the host")
{
    if (!underWine()) {
        MESSAGE("not under Wine: the figures are Windows' own");
        return;
    }
    win32::Win32Platform p;
    const auto hostAvailable = [] {
        const auto info = procfs::parseMeminfo(procfs::hostfiles::read("/proc/meminfo").value_or(""));
        const auto st = info ? procfs::memoryStatusFrom(*info) : std::nullopt;
        REQUIRE(st);
        return *st;
    };
    // A gigabyte resident (a tenth of what is free, on a small machine), then
    // given back just before the figures are read.
    const uint64_t claim = std::min<uint64_t>(1024 * MiB, static_cast<uint64_t>(hostAvailable().dwAvailPhys / 10));
    os::MEMORYSTATUS status{};
    {
        auto region = p.ReserveMemory(claim);
        REQUIRE(region != nullptr);
        for (uint64_t offset = 0; offset + 8 * MiB <= claim; offset += 8 * MiB) {
            REQUIRE(p.PopulateMemory(*region, offset, 8 * MiB));
        }
        // The release reads the figures at its last step, with the memory still held.
        REQUIRE(p.GlobalMemoryStatus(status));
    }
    REQUIRE(p.GlobalMemoryStatus(status));
    const os::MEMORYSTATUS host = hostAvailable();
    CHECK(status.dwTotalPhys == host.dwTotalPhys);
    const int64_t onePercent = host.dwTotalPhys / 100;
    INFO("reported " << status.dwAvailPhys / MiB << " MB available, the host " << host.dwAvailPhys / MiB << " MB");
    CHECK(std::llabs(status.dwAvailPhys - host.dwAvailPhys) <= onePercent);
    os::MemoryHeadroom h;
    REQUIRE(p.ReadHeadroom(h));
    CHECK(std::llabs(h.memAvailable - hostAvailable().dwAvailPhys) <= onePercent);
}

TEST_CASE("one copy a session: a second lock on the same name says so")
{
    win32::Win32Platform first;
    win32::Win32Platform second;
    CHECK_FALSE(first.PrevInstance());
    CHECK(first.InstanceLockFailure().empty());
    CHECK(second.PrevInstance());
    CHECK(first.PrevInstance() == false); // asked again: the same answer
}

TEST_CASE("the host's kernel files under Wine")
{
    if (!underWine()) {
        MESSAGE("not under Wine: there are no host files");
        CHECK_FALSE(procfs::hostfiles::read("/proc/meminfo").has_value());
        return;
    }
    const auto meminfo = procfs::hostfiles::read("/proc/meminfo");
    REQUIRE(meminfo.has_value());
    CHECK(meminfo->starts_with("MemTotal:"));
    CHECK(meminfo->size() > 200); // read to its end, though the file says it is empty
    CHECK_FALSE(procfs::hostfiles::read("/proc/no-such-file").has_value());
    CHECK_FALSE(procfs::hostfiles::write("/proc/no-such-file", "1\n"));
}

TEST_CASE("a state file lives in the local application data, written whole and replaced in one step")
{
    // A folder of its own as the local application data for this test.
    const FolderAsVariable base(L"LOCALAPPDATA", L"zelnor-state");
    const std::wstring folder = base.path + L"\\Zelnor";
    const std::wstring file = folder + L"\\last-release";
    {
        win32::Win32Platform platform;
        CHECK(platform.ReadStateFile(u"last-release").status == os::StateFile::Status::Missing);
        REQUIRE(platform.WriteStateFile(u"last-release", "format=1\n") == u"");
        os::StateFile read = platform.ReadStateFile(u"last-release");
        CHECK(read.status == os::StateFile::Status::Read);
        CHECK(read.text == "format=1\n");
        CHECK(read.path == win32::narrow(file));
        REQUIRE(platform.WriteStateFile(u"last-release", "format=1\nended=2\n") == u"");
        CHECK(platform.ReadStateFile(u"last-release").text == "format=1\nended=2\n");

        // Only the file itself is left: no temporary beside it.
        CHECK(namesIn(folder) == std::vector<std::wstring>{L"last-release"});

        // Too long to be ours, or a folder in its place: not read.
        HANDLE big = ::CreateFileW((folder + L"\\big").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        REQUIRE(big != INVALID_HANDLE_VALUE);
        const std::string text(4097, 'x');
        DWORD written = 0;
        ::WriteFile(big, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(big);
        CHECK(platform.ReadStateFile(u"big").status == os::StateFile::Status::Unreadable);
        REQUIRE(::CreateDirectoryW((folder + L"\\dir").c_str(), nullptr));
        CHECK(platform.ReadStateFile(u"dir").status == os::StateFile::Status::Unreadable);
        // A folder in the file's place cannot be replaced: told with the path.
        CHECK(platform.WriteStateFile(u"dir", "x").starts_with(win32::narrow(folder + L"\\dir")));
        ::RemoveDirectoryW((folder + L"\\dir").c_str());
        ::DeleteFileW((folder + L"\\big").c_str());

        // Local application data that is a file: the write is told, the read too.
        const std::wstring blocker = base.path + L"\\blocker";
        HANDLE h
            = ::CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        REQUIRE(h != INVALID_HANDLE_VALUE);
        ::CloseHandle(h);
        REQUIRE(::SetEnvironmentVariableW(L"LOCALAPPDATA", blocker.c_str()));
        CHECK(platform.WriteStateFile(u"last-release", "x").starts_with(win32::narrow(blocker + L"\\Zelnor")));
        CHECK(platform.ReadStateFile(u"last-release").status != os::StateFile::Status::Read);
        // No local application data at all.
        REQUIRE(::SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
        CHECK(platform.WriteStateFile(u"last-release", "x") == u"LOCALAPPDATA が設定されていません");
        CHECK(platform.ReadStateFile(u"last-release").status == os::StateFile::Status::Unreadable);
        ::DeleteFileW(blocker.c_str());
    }
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

// The metrics file goes to a collector's folder (windows_exporter's textfile
// inputs): written whole there, the folder never made, a trailing separator
// or spaces in the path no matter.
TEST_CASE("a shared file is written whole into a folder that must be there")
{
    const FolderAsVariable base(L"ZELNOR_TEST_SHARED", L"zelnor textfile inputs");
    const std::u16string folder = win32::narrow(base.path);
    {
        win32::Win32Platform platform;
        REQUIRE(platform.WriteSharedFile(folder + u"\\", u"zelnor.prom", "a 1\n") == u"");
        CHECK(platform.ReadSharedFile(folder, u"zelnor.prom").text == "a 1\n");
        REQUIRE(platform.WriteSharedFile(folder, u"zelnor.prom", "a 2\n") == u"");
        os::StateFile read = platform.ReadSharedFile(folder, u"zelnor.prom");
        CHECK(read.status == os::StateFile::Status::Read);
        CHECK(read.text == "a 2\n");
        CHECK(read.path == folder + u"\\zelnor.prom");
        CHECK(namesIn(base.path) == std::vector<std::wstring>{L"zelnor.prom"});

        // A missing folder, or a file in its place: told with the path, nothing made.
        const std::u16string missing = folder + u"\\missing";
        CHECK(platform.WriteSharedFile(missing, u"zelnor.prom", "x").starts_with(missing + u" を開けません"));
        CHECK(::GetFileAttributesW((base.path + L"\\missing").c_str()) == INVALID_FILE_ATTRIBUTES);
        const std::u16string file = folder + u"\\zelnor.prom";
        CHECK(platform.WriteSharedFile(file, u"zelnor.prom", "x").starts_with(file + u" を開けません"));
        CHECK(platform.WriteSharedFile(u"", u"zelnor.prom", "x") == u"フォルダーが指定されていません");

        // A collector reading the file holds it open (without leave to delete
        // it): the replace waits for it a little, and then says why not.
        const std::wstring path = base.path + L"\\zelnor.prom";
        const auto holdFor = [&path](DWORD milliseconds) {
            HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            REQUIRE(held != INVALID_HANDLE_VALUE);
            return std::thread([held, milliseconds] {
                ::Sleep(milliseconds);
                ::CloseHandle(held);
            });
        };
        std::thread reader = holdFor(300);
        CHECK(platform.WriteSharedFile(folder, u"zelnor.prom", "a 3\n") == u"");
        reader.join();
        CHECK(platform.ReadSharedFile(folder, u"zelnor.prom").text == "a 3\n");
        reader = holdFor(3000);
        const std::u16string failure = platform.WriteSharedFile(folder, u"zelnor.prom", "a 4\n");
        reader.join();
        CHECK(failure.starts_with(folder + u"\\zelnor.prom を置き換えられません"));
        CHECK(platform.ReadSharedFile(folder, u"zelnor.prom").text == "a 3\n"); // the file before, whole
        CHECK(namesIn(base.path) == std::vector<std::wstring>{L"zelnor.prom"}); // no temporary file left
    }
    ::DeleteFileW((base.path + L"\\zelnor.prom").c_str());
}

TEST_CASE("settings live in the roaming application data, beside nothing of the state's")
{
    const FolderAsVariable base(L"APPDATA", L"zelnor-settings");
    const std::wstring file = base.path + L"\\Zelnor\\zelnor.conf";
    {
        win32::Win32Platform platform;
        CHECK(platform.ReadSettingsFile(u"zelnor.conf").status == os::StateFile::Status::Missing);
        REQUIRE(platform.WriteSettingsFile(u"zelnor.conf", "format=1\nthreshold=80\n") == u"");
        const os::StateFile read = platform.ReadSettingsFile(u"zelnor.conf");
        CHECK(read.text == "format=1\nthreshold=80\n");
        CHECK(read.path == win32::narrow(file));
        CHECK(platform.ReadStateFile(u"zelnor.conf").status != os::StateFile::Status::Read);
        REQUIRE(::SetEnvironmentVariableW(L"APPDATA", nullptr));
        CHECK(platform.WriteSettingsFile(u"zelnor.conf", "x") == u"APPDATA が設定されていません");
    }
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW((base.path + L"\\Zelnor").c_str());
}

// Start at login is the user's Run value: the quoted path and /TRAY=1, read back
// from the registry, gone again when turned off.
TEST_CASE("start at login is the Run value of the user's registry")
{
    const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const auto value = [&]() -> std::optional<std::wstring> {
        wchar_t text[2048] = {};
        DWORD size = sizeof text;
        if (::RegGetValueW(HKEY_CURRENT_USER, run, L"Zelnor", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(text);
    };
    win32::Win32Desktop platform;
    CHECK(platform.Offers().startAtLogin);
    const bool before = platform.StartsAtLogin().On();
    REQUIRE(platform.SetStartAtLogin(true, {}) == u"");
    CHECK(platform.StartsAtLogin().On());
    wchar_t self[MAX_PATH] = {};
    REQUIRE(::GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
    CHECK(value() == std::optional<std::wstring>(L"\"" + std::wstring(self) + L"\" /TRAY=1"));
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    CHECK(!platform.StartsAtLogin().On());
    CHECK(!value());
    CHECK(platform.SetStartAtLogin(false, {}) == u""); // nothing to remove is no failure
    // With the running copy's switches, a folder with a space quoted.
    REQUIRE(platform.SetStartAtLogin(true, {u"/ABOVE=80", u"--textfile-dir=C:\\text files"}) == u"");
    CHECK(platform.StartsAtLogin().On());
    CHECK(value()
          == std::optional<std::wstring>(L"\"" + std::wstring(self)
                                         + L"\" /ABOVE=80 \"--textfile-dir=C:\\text files\" /TRAY=1"));
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    if (before) {
        platform.SetStartAtLogin(true, {});
    }
}

// Which Run value starts this program resident: "Zelnor" when it does; any
// other name for this program (case and quotes as Windows takes them) with
// "/TRAY=1" is the user's; "Zelnor" for another or a missing program is told
// apart, so that replacing it asks first.
TEST_CASE("the Run values, as they start this program or not")
{
    using E = desktop::LoginStart::Entry;
    const std::wstring self = L"C:\\Program Files\\Zelnor\\Zelnor.exe";
    struct Row {
        const char* name;
        std::vector<win32::RunValue> values;
        E entry;
        const char16_t* where;
    };
    const Row rows[] = {
        {"none", {}, E::None, u""},
        {"this program's own", {{L"Zelnor", L"\"" + self + L"\" /TRAY=1"}}, E::Ours, u""},
        {"its own with switches, other case",
         {{L"zelnor", L"\"c:\\program files\\zelnor\\ZELNOR.EXE\" /ABOVE=80 /TRAY=1"}},
         E::Ours,
         u""},
        {"the user's", {{L"My tray", L"\"" + self + L"\" /TRAY=1"}}, E::Users, u"\\Run\\My tray"},
        {"the user's, not resident", {{L"My tray", L"\"" + self + L"\""}}, E::None, u""},
        {"this name, another program", {{L"Zelnor", L"C:\\Other\\other.exe /TRAY=1"}}, E::Other, u"\\Run\\Zelnor"},
        {"this name, the program moved", {{L"Zelnor", L"\"C:\\Old\\Zelnor.exe\" /TRAY=1"}}, E::Other, u"\\Run\\Zelnor"},
        {"the user's beside another program under this name",
         {{L"Zelnor", L"C:\\Other\\other.exe"}, {L"Mine", L"\"" + self + L"\" /TRAY=1"}},
         E::Users,
         u"\\Run\\Mine"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const desktop::LoginStart start = win32::LoginStartOf(row.values, self);
        CHECK(start.entry == row.entry);
        CHECK(start.where.ends_with(row.where));
    }
}

// The real key: a value the user wrote counts as on; turning off removes every
// value that starts this program and leaves one of its name for another.
TEST_CASE("start at login with a Run value the user wrote")
{
    const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    wchar_t self[MAX_PATH] = {};
    REQUIRE(::GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
    const auto set = [&](const wchar_t* name, const std::wstring& command) {
        REQUIRE(::RegSetKeyValueW(HKEY_CURRENT_USER, run, name, REG_SZ, command.c_str(),
                                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)))
                == ERROR_SUCCESS);
    };
    const auto exists = [&](const wchar_t* name) {
        return ::RegGetValueW(HKEY_CURRENT_USER, run, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    };
    win32::Win32Desktop platform;
    const bool before = platform.StartsAtLogin().On(); // this prefix's own, put back after
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    set(L"Zelnor test mine", L"\"" + std::wstring(self) + L"\" /TRAY=1");
    CHECK(platform.StartsAtLogin().entry == desktop::LoginStart::Entry::Users);
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    CHECK(!exists(L"Zelnor test mine"));
    CHECK(!platform.StartsAtLogin().On());

    set(L"Zelnor", L"C:\\Other\\other.exe /TRAY=1");
    CHECK(platform.StartsAtLogin().entry == desktop::LoginStart::Entry::Other);
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    CHECK(exists(L"Zelnor")); // not this program's: left alone
    REQUIRE(platform.SetStartAtLogin(true, {}) == u""); // replaced once the user said so
    CHECK(platform.StartsAtLogin().entry == desktop::LoginStart::Entry::Ours);
    REQUIRE(platform.SetStartAtLogin(false, {}) == u"");
    CHECK(!exists(L"Zelnor"));
    if (before) {
        platform.SetStartAtLogin(true, {});
    }
}

// A document of a type no program takes (as .html in a fresh prefix without a
// browser association): nothing opens, and the full path tried is what a failure
// names.
TEST_CASE("a document without an association fails naming the file tried")
{
    const FolderAsVariable folder(L"ZELNOR_DOCS", L"zelnor-docs");
    const std::wstring twin = folder.path + L"\\Zelnor.zelnor-unassociated";
    HANDLE h = ::CreateFileW(twin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(h != INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    win32::Win32Platform platform;
    // The type no program takes: the same failure as .html without a browser.
    CHECK(platform.ShellExecute(nullptr, u"Zelnor.zelnor-unassociated", win32::narrow(folder.path)) <= 32);
    CHECK(platform.DocumentTried() == win32::narrow(twin));
    ::DeleteFileW(twin.c_str());
}

// What Windows tells of a release: available memory (as the report has it) and
// the system cache; what went to the page file it does not tell, and that stays
// empty rather than guessed. Under Wine the host kernel's accounting is used.
TEST_CASE("the accounting a release is measured by")
{
    win32::Win32Platform platform;
    const os::MemoryAccounting a = platform.ReadAccounting();
    os::MEMORYSTATUS st;
    REQUIRE(platform.GlobalMemoryStatus(st));
    REQUIRE(a.available);
    // The same figure as the report's, give or take what moved between the reads.
    CHECK(std::llabs(*a.available - st.dwAvailPhys) < (int64_t{256} << 20));
    REQUIRE(a.fileCache);
    CHECK(*a.fileCache >= 0);
    CHECK(*a.fileCache <= st.dwTotalPhys);
    if (procfs::hostfiles::read("/proc/meminfo")) {
        // Under Wine: the host kernel's cache and swap counters.
        CHECK(*a.fileCache > 0);
        CHECK(a.swappedOut);
    } else {
        CHECK(!a.swappedOut); // Windows does not tell
    }
    MESSAGE("available " << (*a.available >> 20) << " MB, file cache " << (*a.fileCache >> 20) << " MB");
}
