#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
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
    bool prevInstance = false;
    QString appPath = QStringLiteral("\\opt\\zelnor");
    QStringList existingFiles; // backslash-form paths that exist
    QString commandLine;
    bool reserveFails = false;
    int populateFailsAt = -1; // the populate call (0-based) that fails

    std::vector<Message> messages;
    std::vector<int> sleeps;
    std::vector<uint64_t> reserved;
    std::vector<std::pair<uint64_t, uint64_t>> populates; // offset, bytes
    int headroomReadings = 0;
    int doEvents = 0;
    int liveRegions = 0;
    bool oomPreferred = false;
    std::optional<int> endedWith;

    bool GlobalMemoryStatus(MEMORYSTATUS& status) override
    {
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
        reserved.push_back(bytes);
        return std::make_unique<FakeRegion>(bytes, liveRegions);
    }
    bool PopulateMemory(MemoryRegion& region, uint64_t offset, uint64_t bytes) override
    {
        if (static_cast<int>(populates.size()) == populateFailsAt) {
            return false;
        }
        populates.emplace_back(offset, bytes);
        static_cast<FakeRegion&>(region).populated += bytes;
        return true;
    }
    void PreferOomKill() override { oomPreferred = true; }
    bool PrevInstance() override { return prevInstance; }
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
    void Sleep(int ms) override { sleeps.push_back(ms); }
    void End(int status) override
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
