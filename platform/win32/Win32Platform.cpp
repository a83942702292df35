#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32Platform.h"

#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/procfs/HostFiles.h"
#include "platform/procfs/Meminfo.h"

#include <psapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace win32 {

namespace {

// Address space set aside with VirtualAlloc; committed piece by piece.
class Win32Region : public os::MemoryRegion {
public:
    Win32Region(void* base, uint64_t size)
        : m_base(static_cast<char*>(base))
        , m_size(size)
    {
    }
    ~Win32Region() override { ::VirtualFree(m_base, 0, MEM_RELEASE); }
    uint64_t size() const override { return m_size; }
    char* base() const { return m_base; }

private:
    char* m_base;
    uint64_t m_size;
};

// Writes one byte in every page of [from, to): the page is then really there.
void touch(volatile char* from, volatile char* to, size_t page)
{
    for (volatile char* p = from; p < to; p += page) {
        *p = 0;
    }
}

// The browser object: "Navigate" opens the address in the default browser.
class ShellBrowser : public os::AutomationObject {
public:
    bool Invoke(const std::u16string& method, const std::vector<os::Variant>& arguments) override
    {
        if (_wcsicmp(wide(method).c_str(), L"Navigate") != 0 || arguments.empty()
            || !std::holds_alternative<std::u16string>(arguments.front())) {
            return false;
        }
        const std::u16string& address = std::get<std::u16string>(arguments.front());
        // Only web addresses: this opens pages, it starts no programs.
        if (!address.starts_with(u"http://") && !address.starts_with(u"https://")) {
            return false;
        }
        const auto r = reinterpret_cast<INT_PTR>(
            shellExecute(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return r > 32;
    }
    std::optional<os::Variant> Get(const std::u16string& property) override
    {
        if (_wcsicmp(wide(property).c_str(), L"Busy") == 0) {
            return os::Variant(false); // the shell has handed the address on
        }
        if (_wcsicmp(wide(property).c_str(), L"Visible") == 0) {
            return os::Variant(m_visible);
        }
        return std::nullopt;
    }
    bool Put(const std::u16string& property, const os::Variant& value) override
    {
        if (_wcsicmp(wide(property).c_str(), L"Visible") != 0 || !std::holds_alternative<bool>(value)) {
            return false;
        }
        m_visible = std::get<bool>(value);
        return true;
    }

private:
    bool m_visible = false;
};

} // namespace

// The second thread that writes pages during a claim. It is kept from one step
// to the next: starting a thread for every step costs milliseconds under Wine.
class Win32Platform::PageWriter {
public:
    PageWriter() = default;
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    ~PageWriter()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard guard(m_lock);
                m_quit = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
    }

    /// Hands [from, to) to the thread; false when there is no thread to be had.
    bool start(volatile char* from, volatile char* to, size_t page)
    {
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { loop(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            std::lock_guard guard(m_lock);
            m_from = from;
            m_to = to;
            m_page = page;
            m_pending = true;
        }
        m_changed.notify_all();
        return true;
    }

    /// Returns once the thread has written what it was given (at once when idle).
    void wait()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return !m_pending; });
    }

private:
    void loop()
    {
        std::unique_lock guard(m_lock);
        while (true) {
            m_changed.wait(guard, [this] { return m_pending || m_quit; });
            if (m_quit) {
                return;
            }
            guard.unlock();
            touch(m_from, m_to, m_page);
            guard.lock();
            m_pending = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    volatile char* m_from = nullptr;
    volatile char* m_to = nullptr;
    size_t m_page = 0;
    bool m_pending = false;
    bool m_quit = false;
};

namespace {
// Set by the uninstaller: every copy in the session ends. Manual reset, so that
// every copy waiting sees it.
constexpr wchar_t kQuitRequest[] = L"Local\\org.example.Zelnor.quit";
} // namespace

Win32Platform::Win32Platform()
{
    m_quitRequests.Start(kQuitRequest, true, [this] {
        std::function<void()> quit;
        {
            const std::lock_guard<std::mutex> lock(m_quitLock);
            quit = m_quit;
        }
        if (quit) {
            quit();
        } else {
            End(0);
        }
    });
}

void Win32Platform::OnQuitRequest(std::function<void()> quit)
{
    const std::lock_guard<std::mutex> lock(m_quitLock);
    m_quit = std::move(quit);
}

bool EventWatch::Start(const wchar_t* name, bool manualReset, std::function<void()> fired)
{
    Stop(); // one thread at a time
    HANDLE event = ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, name);
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr || stop == nullptr) {
        if (event != nullptr) {
            ::CloseHandle(event);
        }
        if (stop != nullptr) {
            ::CloseHandle(stop);
        }
        return false;
    }
    try {
        m_thread = std::thread([event, stop, manualReset, fired = std::move(fired)] {
            const HANDLE waits[] = {stop, event};
            while (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                fired();
                if (manualReset) {
                    break; // it stays set
                }
            }
            ::CloseHandle(event);
        });
    } catch (const std::system_error&) {
        ::CloseHandle(event);
        ::CloseHandle(stop);
        return false;
    }
    m_stop = stop;
    return true;
}

void EventWatch::Stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    ::SetEvent(m_stop);
    m_thread.join();
    ::CloseHandle(m_stop);
    m_stop = nullptr;
}

Win32Platform::~Win32Platform()
{
    m_quitRequests.Stop();
    StopServingOpenRequests();
    if (m_mutex != nullptr) {
        ::CloseHandle(m_mutex);
    }
}

namespace {

// Under Wine the program runs on a Linux host whose kernel knows the memory
// better than Wine does: Wine answers GlobalMemoryStatusEx from a cache about a
// second old and computes "available" in its own way, so a report taken right
// after a release would show the memory as it was during it. The host's
// /proc/meminfo is fresh and agrees with what the host's own tools show. On
// Windows itself there is no such file.
std::optional<os::MEMORYSTATUS> hostMemoryStatus()
{
    const auto text = procfs::hostfiles::read("/proc/meminfo");
    const auto info = text ? procfs::parseMeminfo(*text) : std::nullopt;
    return info ? procfs::memoryStatusFrom(*info) : std::nullopt;
}

} // namespace

bool Win32Platform::GlobalMemoryStatus(os::MEMORYSTATUS& status)
{
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    if (!::GlobalMemoryStatusEx(&ms)) {
        return false;
    }
    status.dwTotalPhys = static_cast<int64_t>(ms.ullTotalPhys);
    status.dwAvailPhys = static_cast<int64_t>(ms.ullAvailPhys);
    status.dwTotalPageFile = static_cast<int64_t>(ms.ullTotalPageFile);
    status.dwAvailPageFile = static_cast<int64_t>(ms.ullAvailPageFile);
    if (const auto host = hostMemoryStatus()) {
        status.dwTotalPhys = host->dwTotalPhys;
        status.dwAvailPhys = host->dwAvailPhys;
    }
    return true;
}

os::MemoryAccounting Win32Platform::ReadAccounting()
{
    // Under Wine the host kernel's own accounting, as for the figures: Wine's
    // system cache is always 0 and it keeps no page file.
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    if (const auto host = procfs::accountingFrom(procfs::hostfiles::read("/proc/meminfo"),
                                                 procfs::hostfiles::read("/proc/vmstat"), system.dwPageSize)) {
        return *host;
    }
    os::MemoryAccounting a;
    if (os::MEMORYSTATUS st; GlobalMemoryStatus(st)) {
        a.available = st.dwAvailPhys;
    }
    // The system cache; what went to the page file Windows does not tell.
    PERFORMANCE_INFORMATION perf{};
    perf.cb = sizeof(perf);
    if (::K32GetPerformanceInfo(&perf, sizeof(perf))) { // kernel32's own, no psapi.dll
        a.fileCache = static_cast<int64_t>(perf.SystemCache) * static_cast<int64_t>(perf.PageSize);
    }
    return a;
}

bool Win32Platform::ReadHeadroom(os::MemoryHeadroom& headroom)
{
    // Windows commits strictly: what may still be committed is the page file's
    // headroom; what may still be made resident without paging is the available
    // physical memory.
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    if (!::GlobalMemoryStatusEx(&ms)) {
        return false;
    }
    os::MemoryHeadroom h;
    h.memTotal = static_cast<int64_t>(ms.ullTotalPhys);
    h.memAvailable = static_cast<int64_t>(ms.ullAvailPhys);
    if (const auto host = hostMemoryStatus()) {
        // Each step of a claim is a few milliseconds: it must see the memory as it is.
        h.memTotal = host->dwTotalPhys;
        h.memAvailable = host->dwAvailPhys;
    }
    h.swapFree = 0;
    h.overcommitMode = 2;
    h.commitLimit = static_cast<int64_t>(ms.ullTotalPageFile);
    h.committedAs = static_cast<int64_t>(ms.ullTotalPageFile - ms.ullAvailPageFile);
    h.swapCounted = false;
    // Under Wine on Linux a memory cgroup may hold the programs to less, and the
    // kernel ends a process there where Windows would refuse the commit. Wine
    // opens the files in its server, so /proc/self is the server's cgroup: the
    // one a limited session or container puts every program of the prefix in.
    if (const auto cg
        = procfs::tightestCgroupLimit([](const std::string& file) { return procfs::hostfiles::read("/" + file); })) {
        h.cgroupLimit = cg->limit;
        h.cgroupUsage = cg->usage;
    }
    headroom = h;
    return true;
}

std::unique_ptr<os::MemoryRegion> Win32Platform::ReserveMemory(uint64_t bytes)
{
    void* base = ::VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE, PAGE_READWRITE);
    if (base == nullptr) {
        return nullptr;
    }
    return std::make_unique<Win32Region>(base, bytes);
}

bool Win32Platform::PopulateMemory(os::MemoryRegion& region, uint64_t offset, uint64_t bytes)
{
    auto* r = dynamic_cast<Win32Region*>(&region);
    // Said without a sum that could wrap round.
    if (r == nullptr || offset > r->size() || bytes > r->size() - offset) {
        return false;
    }
    char* from = r->base() + offset;
    if (::VirtualAlloc(from, static_cast<SIZE_T>(bytes), MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return false; // the commit limit said no
    }
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    // Two threads write the pages, each its half.
    const uint64_t half = (bytes / 2 / page) * page;
    if (!m_writer) {
        m_writer = std::make_unique<PageWriter>();
    }
    if (!m_writer->start(from + half, from + bytes, page)) {
        touch(from + half, from + bytes, page); // no second thread to be had
    }
    touch(from, from + half, page);
    m_writer->wait();
    return true;
}

void Win32Platform::PreferOomKill(bool)
{
    // Windows has no out-of-memory killer: a commit that does not fit fails
    // instead. (Under Wine on Linux there is one, but the program cannot name
    // itself to it: Wine opens /proc/self in its server process.)
}

namespace {
// Set by a second start, waited for by the resident copy: in the session's own
// namespace, with the creating user's default access.
constexpr wchar_t kOpenRequest[] = L"Local\\org.example.Zelnor.open";
} // namespace

bool Win32Platform::ServeOpenRequests(std::function<void()> open)
{
    if (!m_mutexTried || m_otherCopy || m_mutex == nullptr) {
        return false; // only the copy that holds the instance mutex
    }
    return m_openRequests.Start(kOpenRequest, false, std::move(open));
}

void Win32Platform::StopServingOpenRequests()
{
    m_openRequests.Stop();
}

bool Win32Platform::RunningCopyIsResident()
{
    // Only a resident copy makes the request's event.
    HANDLE request = ::OpenEventW(SYNCHRONIZE, FALSE, kOpenRequest);
    if (request == nullptr) {
        return false;
    }
    ::CloseHandle(request);
    return true;
}

namespace {
// The release's guard: a mutex of the session's own, owned by the thread that
// runs the release (the user-interface thread) until it ends.
class ReleaseMutex final : public os::ReleaseGuard {
public:
    explicit ReleaseMutex(HANDLE mutex)
        : m_mutex(mutex)
    {
    }
    ~ReleaseMutex() override
    {
        if (m_mutex != nullptr) {
            ::ReleaseMutex(m_mutex);
            ::CloseHandle(m_mutex);
        }
    }

private:
    HANDLE m_mutex;
};
} // namespace

std::unique_ptr<os::ReleaseGuard> Win32Platform::GuardRelease()
{
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\org.example.Zelnor.release");
    if (mutex == nullptr) {
        return std::make_unique<ReleaseMutex>(nullptr); // no guard to be had: the release goes ahead
    }
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<ReleaseMutex>(mutex);
}

os::OpenAnswer Win32Platform::AskRunningCopyToOpen()
{
    HANDLE request = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kOpenRequest);
    if (request == nullptr) {
        return os::OpenAnswer::NotResident; // only a resident copy makes the event
    }
    ::AllowSetForegroundWindow(ASFW_ANY); // its window may come to the front
    const bool set = ::SetEvent(request) != FALSE;
    ::CloseHandle(request);
    return set ? os::OpenAnswer::Opened : os::OpenAnswer::NoAnswer;
}

bool Win32Platform::PrevInstance()
{
    if (!m_mutexTried) {
        m_mutexTried = true;
        // One copy a session: the name lives in the session's own namespace.
        m_mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\org.example.Zelnor.instance");
        if (m_mutex == nullptr) {
            m_lockFailure
                = tr(u"２重起動を防ぐためのロックを取れませんでした。\n（エラー %1）", {number(::GetLastError())});
        } else if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            m_otherCopy = true;
        }
    }
    return m_otherCopy || !m_lockFailure.empty();
}

std::u16string Win32Platform::InstanceLockFailure()
{
    return m_lockFailure;
}

std::u16string Win32Platform::AppPath()
{
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    const size_t slash = path.find_last_of(L"\\/");
    return win32::narrow(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

std::u16string Win32Platform::Dir(const std::u16string& path)
{
    if (path.empty()) {
        return {};
    }
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {};
    }
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string Win32Platform::CommandTail(const std::u16string& line)
{
    size_t i = 0;
    if (!line.empty() && line[0] == u'"') {
        const size_t close = line.find(u'"', 1);
        i = close == std::u16string::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t') {
            ++i;
        }
    }
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
        ++i;
    }
    return line.substr(i);
}

std::u16string Win32Platform::Command()
{
    return CommandTail(win32::narrow(::GetCommandLineW()));
}

std::u16string Win32Platform::HostName()
{
    wchar_t name[256] = {};
    DWORD size = 256;
    return ::GetComputerNameExW(ComputerNameDnsHostname, name, &size) ? narrow(std::wstring(name, size))
                                                                      : std::u16string();
}

int Win32Platform::ShellExecute(os::HWND owner, const std::u16string& file, const std::u16string& directory)
{
    std::u16string target = file;
    // Current Windows cannot show WinHelp files; the document's HTML twin opens
    // in the default browser instead.
    if (target.size() > 4 && toUpper(target.substr(target.size() - 4)) == u".HLP") {
        // Under an English interface its English twin, when there is one.
        const bool english = CurrentUiLanguage() == UiLanguage::English;
        for (const char16_t* extension : {u".en.html", u".html"}) {
            if (extension[1] == u'e' && !english) {
                continue;
            }
            const std::u16string twin = target.substr(0, target.size() - 4) + extension;
            const std::u16string full
                = twin.find(u'\\') == std::u16string::npos && !directory.empty() ? directory + u"\\" + twin : twin;
            if (!Dir(full).empty()) {
                target = full;
                break;
            }
        }
    }
    m_documentTried
        = target.find(u'\\') == std::u16string::npos && !directory.empty() ? directory + u"\\" + target : target;
    const auto r
        = reinterpret_cast<INT_PTR>(shellExecute(reinterpret_cast<HWND>(owner), L"open", wide(target).c_str(), nullptr,
                                                 directory.empty() ? nullptr : wide(directory).c_str(), SW_SHOWNORMAL));
    return static_cast<int>(r);
}

int64_t Win32Platform::Shell(const std::u16string& commandLine)
{
    std::wstring line = wide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 0;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return process.dwProcessId;
}

std::unique_ptr<os::AutomationObject> Win32Platform::CreateObject(const std::u16string& progId)
{
    if (_wcsicmp(wide(progId).c_str(), L"InternetExplorer.application") == 0) {
        return std::make_unique<ShellBrowser>();
    }
    return nullptr;
}

// ShellExecuteW answers once the association has taken the document; whatever
// it started tells its own troubles from then on.
void Win32Platform::OnLateStartFailure(std::function<void()> /*failed*/) { }

namespace {

// %`variable`%\Zelnor (LOCALAPPDATA for state, APPDATA for settings); empty
// when the variable is not set.
std::wstring userFolder(const wchar_t* variable)
{
    std::wstring base(MAX_PATH, L'\0');
    DWORD n = ::GetEnvironmentVariableW(variable, base.data(), static_cast<DWORD>(base.size()));
    if (n >= base.size()) {
        base.resize(n);
        n = ::GetEnvironmentVariableW(variable, base.data(), static_cast<DWORD>(base.size()));
    }
    if (n == 0 || n >= base.size()) {
        return {};
    }
    base.resize(n);
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) {
        base.pop_back();
    }
    return base + L"\\Zelnor";
}

// What failed (a text with the path), then the system's error code.
std::u16string because(const std::u16string& what)
{
    const DWORD error = ::GetLastError();
    return what + tr(u"（エラー %1）", {number(error)});
}

std::u16string notSet(const wchar_t* variable)
{
    return tr(u"%1 が設定されていません", {narrow(variable)});
}

// `name` in `folder`, read whole when it is a plain file of at most `cap` bytes.
os::StateFile readFileIn(const std::wstring& folder, const std::u16string& name, DWORD cap)
{
    os::StateFile file;
    const std::wstring path = folder + L"\\" + wide(name);
    file.path = narrow(path);
    // A link is not followed: the file itself is opened, and must be a plain one.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return file; // Missing
        }
        file.status = os::StateFile::Status::Unreadable;
        file.problem = because(tr(u"%1 を開けません", {narrow(path)}));
        return file;
    }
    file.status = os::StateFile::Status::Unreadable;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        file.problem = tr(u"%1 は通常のファイルではありません", {narrow(path)});
    } else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > cap) {
        file.problem = tr(u"%1 が大きすぎます", {narrow(path)});
    } else {
        std::string text(info.nFileSizeLow, '\0');
        DWORD got = 0;
        if (!text.empty()
            && (!::ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) || got != text.size())) {
            file.problem = because(tr(u"%1 を読めません", {narrow(path)}));
        } else {
            file.text = std::move(text);
            file.status = os::StateFile::Status::Read;
        }
    }
    ::CloseHandle(h);
    return file;
}

// Replaces `name` in `folder` with `text` in one step.
std::u16string writeFileIn(const std::wstring& folder, const std::u16string& name, const std::string& text)
{
    const std::wstring path = folder + L"\\" + wide(name);
    const std::wstring temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    HANDLE h
        = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return because(tr(u"%1 に書き込めません", {narrow(folder)}));
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
        && written == text.size() && ::FlushFileBuffers(h);
    std::u16string failure = ok ? std::u16string() : because(tr(u"%1 を書けません", {narrow(path)}));
    ::CloseHandle(h);
    // A collector reading the file holds it open, and the replace is refused
    // while it does: tried again a few times, a fifth of a second apart.
    for (int tries = 1; ok; ++tries) {
        if (::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            break;
        }
        const DWORD error = ::GetLastError();
        if (tries == 5 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            ::SetLastError(error);
            failure = because(tr(u"%1 を置き換えられません", {narrow(path)}));
            break;
        }
        ::Sleep(200);
    }
    if (!failure.empty()) {
        ::DeleteFileW(temporary.c_str());
    }
    return failure;
}

// `name` in %`variable`%\Zelnor, read whole when it is a small plain file.
os::StateFile readUserFile(const wchar_t* variable, const std::u16string& name, size_t most = os::kStateFileBytes)
{
    const std::wstring folder = userFolder(variable);
    if (folder.empty()) {
        os::StateFile file;
        file.status = os::StateFile::Status::Unreadable;
        file.problem = notSet(variable);
        return file;
    }
    return readFileIn(folder, name, static_cast<DWORD>(std::min<size_t>(most, 1u << 30)));
}

// Replaces `name` in %`variable`%\Zelnor with `text` in one step.
std::u16string writeUserFile(const wchar_t* variable, const std::u16string& name, const std::string& text)
{
    const std::wstring folder = userFolder(variable);
    if (folder.empty()) {
        return notSet(variable);
    }
    // The user's application data is already theirs alone.
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return because(tr(u"%1 を作れません", {narrow(folder)}));
    }
    return writeFileIn(folder, name, text);
}

// A shared folder as given, without a separator at its end.
std::wstring sharedFolder(const std::u16string& folder)
{
    std::wstring f = wide(folder);
    while (f.size() > 1 && (f.back() == L'\\' || f.back() == L'/') && f[f.size() - 2] != L':') {
        f.pop_back();
    }
    return f;
}

} // namespace

os::StateFile Win32Platform::ReadSharedFile(const std::u16string& folder, const std::u16string& name)
{
    return readFileIn(sharedFolder(folder), name, 65536);
}

void Win32Platform::LogEvent(LogLevel level, const std::u16string& text)
{
    HANDLE log = ::RegisterEventSourceW(nullptr, L"Zelnor");
    if (log == nullptr) {
        return;
    }
    const WORD type = level == LogLevel::Error ? EVENTLOG_ERROR_TYPE
        : level == LogLevel::Warning           ? EVENTLOG_WARNING_TYPE
                                               : EVENTLOG_INFORMATION_TYPE;
    const std::wstring line = wide(text);
    const wchar_t* strings[] = {line.c_str()};
    // Event 1, whose message in the program's message table is the text itself.
    ::ReportEventW(log, type, 0, 1, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(log);
}

std::u16string Win32Platform::WriteSharedFile(const std::u16string& folder, const std::u16string& name,
                                              const std::string& text)
{
    if (folder.empty()) {
        return tr(u"フォルダーが指定されていません");
    }
    // The folder is the collector's: it must be there. The file inherits its
    // folder's permissions, which let the collector read it.
    const std::wstring f = sharedFolder(folder);
    const DWORD attributes = ::GetFileAttributesW(f.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetLastError(ERROR_DIRECTORY);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return because(tr(u"%1 を開けません", {narrow(f)}));
    }
    return writeFileIn(f, name, text);
}

os::StateFile Win32Platform::ReadStateFile(const std::u16string& name, size_t most)
{
    return readUserFile(L"LOCALAPPDATA", name, most);
}

std::u16string Win32Platform::WriteStateFile(const std::u16string& name, const std::string& text)
{
    return writeUserFile(L"LOCALAPPDATA", name, text);
}

os::StateFile Win32Platform::ReadSettingsFile(const std::u16string& name)
{
    return readUserFile(L"APPDATA", name);
}

std::u16string Win32Platform::WriteSettingsFile(const std::u16string& name, const std::string& text)
{
    return writeUserFile(L"APPDATA", name, text);
}

void Win32Platform::End(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // An immediate stop: no handler runs any more; Windows frees memory and the mutex.
    ::ExitProcess(static_cast<UINT>(status));
}

} // namespace win32
