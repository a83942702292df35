#pragma once

#include "platform/Desktop.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// Thrown by FakePlatform::End so a test sees the program end where it would.
// No std::exception: the real end leaves at once, and no handler of the
// program's own (a release's catch-all) may take it for an error.
struct ProgramEnded {
    explicit ProgramEnded(int s)
        : status(s)
    {
    }
    int status;
};

// A region that only remembers its size and what was made resident.
class FakeRegion : public os::MemoryRegion {
public:
    explicit FakeRegion(uint64_t bytes, int& live)
        : m_size(bytes)
        , m_live(live)
    {
        ++m_live;
    }
    ~FakeRegion() override { --m_live; }
    uint64_t size() const override { return m_size; }
    uint64_t populated = 0;

private:
    uint64_t m_size;
    int& m_live;
};

// A browser automation object whose answers a test scripts.
class FakeBrowser : public os::AutomationObject {
public:
    struct Log {
        std::vector<std::u16string> calls;
        int busyReadsLeft = 0; // "Busy" reads true this many times, then false
        bool busyReadFails = false; // "Busy" cannot be read at all
        bool navigateFails = false;
        bool visible = false;
        bool destroyed = false;
    };
    explicit FakeBrowser(Log& log)
        : m_log(log)
    {
    }
    ~FakeBrowser() override { m_log.destroyed = true; }
    static std::u16string text(const os::Variant& v)
    {
        if (const auto* s = std::get_if<std::u16string>(&v)) {
            return *s;
        }
        if (const auto* b = std::get_if<bool>(&v)) {
            return *b ? u"true" : u"false";
        }
        if (const auto* i = std::get_if<int64_t>(&v)) {
            return number(*i);
        }
        return {};
    }
    bool Invoke(const std::u16string& method, const std::vector<os::Variant>& args) override
    {
        m_log.calls.push_back(method + u' ' + (args.empty() ? std::u16string() : text(args.front())));
        return !m_log.navigateFails;
    }
    std::optional<os::Variant> Get(const std::u16string& property) override
    {
        m_log.calls.push_back(u"get " + property);
        if (m_log.busyReadFails) {
            return std::nullopt;
        }
        if (m_log.busyReadsLeft > 0) {
            --m_log.busyReadsLeft;
            return os::Variant(true);
        }
        return os::Variant(false);
    }
    bool Put(const std::u16string& property, const os::Variant& value) override
    {
        m_log.calls.push_back(u"put " + property + u'=' + text(value));
        m_log.visible = std::holds_alternative<bool>(value) && std::get<bool>(value);
        return true;
    }

private:
    Log& m_log;
};

// Records what the program asked for and answers from figures the test sets.
// A figure it has not been given is a failure, never a made-up number.
// The operating system and the desktop, both recording: tests set what each
// answers (start at login among the rest).
class FakePlatform : public os::Platform, public desktop::Desktop {
public:
    FakePlatform()
    {
        os::setPlatform(this);
        desktop::setDesktop(this);
    }
    ~FakePlatform() override
    {
        os::setPlatform(nullptr);
        desktop::setDesktop(nullptr);
    }

    std::optional<os::MEMORYSTATUS> memory;
    std::optional<os::MemoryHeadroom> headroom;
    // Called before every headroom reading; lets a test change figures mid-claim.
    std::function<void(os::MemoryHeadroom&, int readings)> headroomHook;
    std::function<void(uint64_t bytes)> populateHook; // called on every populate, on the claiming thread
    bool prevInstance = false;
    std::u16string appPath = u"\\opt\\zelnor";
    std::vector<std::u16string> existingFiles; // backslash-form paths that exist
    std::u16string commandLine;
    bool reserveFails = false;
    int reserveThrowsAt = -1; // the reservation (0-based) that throws
    int populateFailsAt = -1; // the populate call (0-based) that fails

    std::vector<uint64_t> reserved;
    std::vector<std::pair<uint64_t, uint64_t>> populates; // offset, bytes
    int headroomReadings = 0;
    int memoryQueries = 0;
    int liveRegions = 0;
    bool oomPreferred = false; // raised now
    bool oomRaisedEver = false;
    int oomRaisedWithRegions = -1; // blocks held when it was raised
    std::u16string lockFailure; // the single-instance lock could not be taken
    std::function<void()> openRequests; // what the resident copy serves
    bool runningCopyOpens = false; // the running copy is resident and takes requests
    bool runningCopyMute = false; // it serves requests but does not answer
    std::optional<int> runningCopyServesAfter; // set: it takes requests from the ask after this many
    int askedToOpen = 0;
    std::function<void()> quitRequest; // what a request to end would call
    std::vector<os::MemoryAccounting> accountings; // what ReadAccounting gives, in turn; then nothing
    std::optional<int> endedWith;
    struct LoggedEvent {
        LogLevel level;
        std::u16string text;
        bool operator==(const LoggedEvent&) const = default;
    };
    std::vector<LoggedEvent> loggedEvents; // what went to the system's log

    struct Opened {
        std::u16string file;
        std::u16string directory;
    };
    std::vector<Opened> opened; // ShellExecute calls
    int shellExecuteResult = 42;
    std::u16string hostName = u"testhost";
    std::vector<std::u16string> started; // Shell command lines
    int64_t shellTaskId = 4242;
    bool objectCreationFails = false;
    std::vector<std::u16string> createdObjects;
    FakeBrowser::Log browser;
    std::function<void()> lateFailure; // what the last OnLateStartFailure asked to run
    std::map<std::u16string, std::string> stateFiles; // the state folder's files by name
    std::u16string stateReadProblem; // set: every state file reads as Unreadable with this
    std::u16string stateWriteFailure; // set: every write fails with this
    std::map<std::u16string, size_t> stateReadLimits; // the most each state file was read with
    int stateWrites = 0;
    std::map<std::u16string, std::string> settingsFiles; // the settings folder's files by name
    std::u16string settingsReadProblem; // set: every settings file reads as Unreadable with this
    std::u16string settingsWriteFailure; // set: every settings write fails with this
    std::map<std::u16string, std::string> sharedFiles; // shared folders' files by folder + "/" + name
    std::u16string sharedWriteFailure; // set: every shared write fails with this
    bool startsAtLogin = false; // this program's own autostart entry starts it
    desktop::LoginStart loginEntry; // set: another entry, as the system has it
    int startAtLoginChanges = 0;
    int singleInstanceKept = 0; // how often the lock was looked after
    bool releaseElsewhere = false; // another copy's release holds the guard
    int releasesGuarded = 0;
    bool offersStartAtLogin = true;
    std::vector<std::u16string> startAtLoginArguments; // what the last entry written carries // the desktop has a way
                                                       // to start programs with the session
    std::u16string startAtLoginFailure; // set: changing it fails with this
    std::map<std::u16string, std::u16string> scheduledTasks; // the machine's tasks by name: their definitions
    std::vector<std::u16string> unscheduledNames; // what the last removal was asked to remove
    std::u16string scheduleFailure; // set: registering a task fails with this
    // The hotkey: the one held (and its handler), what taking one says, how often asked.
    std::optional<desktop::Hotkey> hotkey;
    std::function<void()> hotkeyPressed;
    std::u16string hotkeyFailure; // set: taking a hotkey fails with this
    int hotkeyChanges = 0;
    bool offersHotkey = true; // the desktop can take a key for the session
    std::function<void(const std::u16string&)> hotkeyRefused; // where a later refusal goes

    bool GlobalMemoryStatus(os::MEMORYSTATUS& status) override
    {
        ++memoryQueries;
        if (!memory) {
            return false;
        }
        status = *memory;
        return true;
    }
    bool ReadHeadroom(os::MemoryHeadroom& h) override
    {
        if (!headroom) {
            return false;
        }
        if (swapMachine && memory) {
            headroom->memAvailable = memory->dwAvailPhys;
            headroom->swapFree = headroom->memTotal;
        }
        if (headroomHook) {
            headroomHook(*headroom, headroomReadings);
        }
        ++headroomReadings;
        h = *headroom;
        return true;
    }
    std::unique_ptr<os::MemoryRegion> ReserveMemory(uint64_t bytes) override
    {
        if (reserveFails) {
            return nullptr;
        }
        if (reserveThrowsAt == static_cast<int>(reserved.size())) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        reserved.push_back(bytes);
        return std::make_unique<FakeRegion>(bytes, liveRegions);
    }
    bool PopulateMemory(os::MemoryRegion& region, uint64_t offset, uint64_t bytes) override
    {
        if (static_cast<int>(populates.size()) == populateFailsAt) {
            return false;
        }
        if (populateHook) {
            populateHook(bytes);
        }
        populates.emplace_back(offset, bytes);
        static_cast<FakeRegion&>(region).populated += bytes;
        return true;
    }
    int ShellExecute(os::HWND, const std::u16string& file, const std::u16string& directory) override
    {
        opened.push_back({file, directory});
        return shellExecuteResult;
    }
    std::u16string DocumentTried() const override
    {
        if (opened.empty()) {
            return {};
        }
        const std::u16string& file = opened.back().file;
        return file.starts_with(u"\\") ? file : opened.back().directory + u"\\" + file;
    }
    int64_t Shell(const std::u16string& commandLine) override
    {
        started.push_back(commandLine);
        return shellTaskId;
    }
    std::unique_ptr<os::AutomationObject> CreateObject(const std::u16string& progId) override
    {
        createdObjects.push_back(progId);
        if (objectCreationFails) {
            return nullptr;
        }
        return std::make_unique<FakeBrowser>(browser);
    }
    void OnLateStartFailure(std::function<void()> failed) override { lateFailure = std::move(failed); }
    os::StateFile ReadStateFile(const std::u16string& name, size_t most = os::kStateFileBytes) override
    {
        stateReadLimits[name] = most;
        return readFrom(stateFiles, stateReadProblem, u"/state/zelnor/", name);
    }
    std::u16string WriteStateFile(const std::u16string& name, const std::string& text) override
    {
        ++stateWrites;
        return writeTo(stateFiles, stateWriteFailure, name, text);
    }
    os::StateFile ReadSettingsFile(const std::u16string& name) override
    {
        return readFrom(settingsFiles, settingsReadProblem, u"/config/zelnor/", name);
    }
    std::u16string WriteSettingsFile(const std::u16string& name, const std::string& text) override
    {
        return writeTo(settingsFiles, settingsWriteFailure, name, text);
    }
    os::StateFile ReadSharedFile(const std::u16string& folder, const std::u16string& name) override
    {
        return readFrom(sharedFiles, {}, u"", folder + u"/" + name);
    }
    std::u16string WriteSharedFile(const std::u16string& folder, const std::u16string& name,
                                   const std::string& text) override
    {
        return writeTo(sharedFiles, sharedWriteFailure, folder + u"/" + name, text);
    }
    desktop::Features Offers() override { return {offersStartAtLogin, offersHotkey}; }
    std::u16string SetHotkey(const std::optional<desktop::Hotkey>& key, std::function<void()> pressed) override
    {
        ++hotkeyChanges;
        hotkey.reset();
        hotkeyPressed = nullptr;
        if (key && !hotkeyFailure.empty()) {
            return hotkeyFailure;
        }
        hotkey = key;
        hotkeyPressed = key ? std::move(pressed) : nullptr;
        return {};
    }
    void OnHotkeyRefused(std::function<void(const std::u16string&)> refused) override
    {
        hotkeyRefused = std::move(refused);
    }
    desktop::LoginStart StartsAtLogin() override
    {
        if (loginEntry.entry == desktop::LoginStart::Entry::None && startsAtLogin) {
            return {desktop::LoginStart::Entry::Ours, {}};
        }
        return loginEntry;
    }
    std::u16string ScheduleMachineTask(const std::u16string& name, const std::u16string& definition) override
    {
        if (!scheduleFailure.empty()) {
            return scheduleFailure;
        }
        scheduledTasks[name] = definition;
        return {};
    }
    std::u16string UnscheduleMachineTask(const std::vector<std::u16string>& names) override
    {
        unscheduledNames = names;
        for (const std::u16string& name : names) {
            scheduledTasks.erase(name);
        }
        return {};
    }
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override
    {
        ++startAtLoginChanges;
        if (!startAtLoginFailure.empty()) {
            return startAtLoginFailure;
        }
        startsAtLogin = on;
        loginEntry = {};
        startAtLoginArguments = arguments;
        return {};
    }
    void PreferOomKill(bool on) override
    {
        oomPreferred = on;
        oomRaisedEver = oomRaisedEver || on;
        if (on) {
            oomRaisedWithRegions = liveRegions;
        }
    }
    bool PrevInstance() override { return prevInstance || !lockFailure.empty(); }
    std::u16string InstanceLockFailure() override { return lockFailure; }
    bool ServeOpenRequests(std::function<void()> open) override
    {
        openRequests = std::move(open);
        return true;
    }
    void StopServingOpenRequests() override { openRequests = nullptr; }
    void KeepSingleInstance() override { ++singleInstanceKept; }
    bool RunningCopyIsResident() override { return runningCopyOpens; }
    std::unique_ptr<os::ReleaseGuard> GuardRelease() override
    {
        if (releaseElsewhere) {
            return nullptr;
        }
        ++releasesGuarded;
        return std::make_unique<os::ReleaseGuard>();
    }
    os::MemoryAccounting ReadAccounting() override
    {
        if (!accountings.empty()) {
            const os::MemoryAccounting next = accountings.front();
            accountings.erase(accountings.begin());
            return next;
        }
        return {};
    }
    void OnQuitRequest(std::function<void()> quit) override { quitRequest = std::move(quit); }
    os::OpenAnswer AskRunningCopyToOpen() override
    {
        ++askedToOpen;
        if (runningCopyMute) {
            return os::OpenAnswer::NoAnswer;
        }
        if (runningCopyServesAfter && askedToOpen > *runningCopyServesAfter) {
            return os::OpenAnswer::Opened;
        }
        return runningCopyOpens ? os::OpenAnswer::Opened : os::OpenAnswer::NotResident;
    }
    std::u16string AppPath() override { return appPath; }
    std::u16string Dir(const std::u16string& path) override
    {
        if (std::find(existingFiles.begin(), existingFiles.end(), path) == existingFiles.end()) {
            return {};
        }
        return path.substr(path.rfind(u'\\') + 1);
    }
    std::u16string Command() override { return commandLine; }
    std::u16string HostName() override { return hostName; }
    void LogEvent(LogLevel level, const std::u16string& text) override { loggedEvents.push_back({level, text}); }
    [[noreturn]] void End(int status) override
    {
        endedWith = status;
        throw ProgramEnded(status);
    }

    /// Plenty of room everywhere for a machine of `total` bytes.
    void setRoomy(int64_t total, int64_t avail)
    {
        memory = os::MEMORYSTATUS{total, avail, 0, 0};
        os::MemoryHeadroom h;
        h.memTotal = total;
        h.memAvailable = total;
        headroom = h;
    }

    /// From now on the headroom of a machine with swap as large as memory and
    /// free, the available memory as the figures have it at each reading: a release with a threshold has
    /// programs' memory to move out, and a release of half of memory still fits.
    void withSwap() { swapMachine = true; }
    bool swapMachine = false;

private:
    // A folder of the user's, as a map of files: read whole, or Unreadable with
    // `problem` when one is set.
    static os::StateFile readFrom(const std::map<std::u16string, std::string>& files, const std::u16string& problem,
                                  const std::u16string& folder, const std::u16string& name)
    {
        os::StateFile file;
        file.path = folder + name;
        if (!problem.empty()) {
            file.status = os::StateFile::Status::Unreadable;
            file.problem = problem;
        } else if (const auto it = files.find(name); it != files.end()) {
            file.status = os::StateFile::Status::Read;
            file.text = it->second;
        }
        return file;
    }
    static std::u16string writeTo(std::map<std::u16string, std::string>& files, const std::u16string& failure,
                                  const std::u16string& name, const std::string& text)
    {
        if (!failure.empty()) {
            return failure;
        }
        files[name] = text;
        return {};
    }
};
