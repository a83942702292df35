#pragma once

#include "platform/Platform.h"
#include "platform/qt/Forms.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

// Thrown by FakePlatform::End so a test sees the program end where it would.
struct ProgramEnded : std::runtime_error {
    explicit ProgramEnded(int s)
        : std::runtime_error("program ended")
        , status(s)
    {
    }
    int status;
};

// A region that only remembers its size and what was made resident.
class FakeRegion : public MemoryRegion {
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
class FakeBrowser : public AutomationObject {
public:
    struct Log {
        QStringList calls;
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
    bool Invoke(const QString& method, const QVariantList& args) override
    {
        m_log.calls << method + QLatin1Char(' ') + (args.isEmpty() ? QString() : args.first().toString());
        return !m_log.navigateFails;
    }
    std::optional<QVariant> Get(const QString& property) override
    {
        m_log.calls << QStringLiteral("get ") + property;
        if (m_log.busyReadFails) {
            return std::nullopt;
        }
        if (m_log.busyReadsLeft > 0) {
            --m_log.busyReadsLeft;
            return QVariant(true);
        }
        return QVariant(false);
    }
    bool Put(const QString& property, const QVariant& value) override
    {
        m_log.calls << QStringLiteral("put ") + property + QLatin1Char('=') + value.toString();
        m_log.visible = value.toBool();
        return true;
    }

private:
    Log& m_log;
};

// Records what the program asked for and answers from figures the test sets.
// A figure it has not been given is a failure, never a made-up number.
class FakePlatform : public Platform {
public:
    FakePlatform() { setPlatform(this); }
    ~FakePlatform() override { setPlatform(nullptr); }

    struct Message {
        QString text;
        QString title;
    };

    std::optional<MEMORYSTATUS> memory;
    std::optional<MemoryHeadroom> headroom;
    // Called before every headroom reading; lets a test change figures mid-claim.
    std::function<void(MemoryHeadroom&, int readings)> headroomHook;
    std::function<void(int ms)> sleepHook; // called on every Sleep
    std::function<void(uint64_t bytes)> populateHook; // called on every populate, on the claiming thread
    bool prevInstance = false;
    QString appPath = QStringLiteral("\\opt\\zelnor");
    QStringList existingFiles; // backslash-form paths that exist
    QString commandLine;
    bool reserveFails = false;
    int reserveThrowsAt = -1; // the reservation (0-based) that throws
    int populateFailsAt = -1; // the populate call (0-based) that fails

    std::vector<Message> messages;
    std::vector<int> sleeps;
    std::vector<uint64_t> reserved;
    std::vector<std::pair<uint64_t, uint64_t>> populates; // offset, bytes
    int headroomReadings = 0;
    int memoryQueries = 0;
    int doEvents = 0;
    int liveRegions = 0;
    bool oomPreferred = false; // raised now
    bool oomRaisedEver = false;
    int oomRaisedWithRegions = -1; // blocks held when it was raised
    bool threaded = false; // run the claim on a worker as the real platform does
    int backgroundRuns = 0;
    QString lockFailure; // the single-instance lock could not be taken
    HWND watchedWindow = nullptr;
    std::optional<int> endedWith;

    struct Opened {
        QString file;
        QString directory;
    };
    std::vector<Opened> opened; // ShellExecute calls
    int shellExecuteResult = 42;
    QStringList started; // Shell command lines
    int64_t shellTaskId = 4242;
    bool objectCreationFails = false;
    QStringList createdObjects;
    FakeBrowser::Log browser;

    bool GlobalMemoryStatus(MEMORYSTATUS& status) override
    {
        ++memoryQueries;
        if (!memory) {
            return false;
        }
        status = *memory;
        return true;
    }
    bool ReadHeadroom(MemoryHeadroom& h) override
    {
        if (!headroom) {
            return false;
        }
        if (headroomHook) {
            headroomHook(*headroom, headroomReadings);
        }
        ++headroomReadings;
        h = *headroom;
        return true;
    }
    std::unique_ptr<MemoryRegion> ReserveMemory(uint64_t bytes) override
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
    bool PopulateMemory(MemoryRegion& region, uint64_t offset, uint64_t bytes) override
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
    int ShellExecute(HWND, const QString& file, const QString& directory) override
    {
        opened.push_back({file, directory});
        return shellExecuteResult;
    }
    int64_t Shell(const QString& commandLine) override
    {
        started << commandLine;
        return shellTaskId;
    }
    std::unique_ptr<AutomationObject> CreateObject(const QString& progId) override
    {
        createdObjects << progId;
        if (objectCreationFails) {
            return nullptr;
        }
        return std::make_unique<FakeBrowser>(browser);
    }
    void PreferOomKill(bool on) override
    {
        oomPreferred = on;
        oomRaisedEver = oomRaisedEver || on;
        if (on) {
            oomRaisedWithRegions = liveRegions;
        }
    }
    void RunWhileHandlingEvents(const std::function<void()>& work) override
    {
        ++backgroundRuns;
        if (threaded) {
            forms::runWithEvents(work);
        } else {
            work();
        }
    }
    void OnUiThread(const std::function<void()>& fn) override
    {
        if (threaded) {
            forms::onUiThread(fn);
        } else {
            fn();
        }
    }
    bool PrevInstance() override { return prevInstance || !lockFailure.isEmpty(); }
    QString InstanceLockFailure() override { return lockFailure; }
    void EndWithWindow(HWND window) override { watchedWindow = window; }
    QString AppPath() override { return appPath; }
    QString Dir(const QString& path) override
    {
        if (!existingFiles.contains(path)) {
            return QString();
        }
        return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    }
    QString Command() override { return commandLine; }
    void MsgBoxCritical(const QString& text, const QString& title) override { messages.push_back({text, title}); }
    void DoEvents() override { ++doEvents; }
    void Sleep(int ms) override
    {
        sleeps.push_back(ms);
        if (sleepHook) {
            sleepHook(ms);
        }
    }
    [[noreturn]] void End(int status) override
    {
        endedWith = status;
        throw ProgramEnded(status);
    }

    /// Plenty of room everywhere for a machine of `total` bytes.
    void setRoomy(int64_t total, int64_t avail)
    {
        memory = MEMORYSTATUS{total, avail, 0, 0};
        MemoryHeadroom h;
        h.memTotal = total;
        h.memAvailable = total;
        headroom = h;
    }
};
