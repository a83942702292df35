#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Physical memory figures in bytes. The fields keep their familiar names but are
// 64-bit: a machine with more than 2 GB must not read as 2 GB.
struct MEMORYSTATUS {
    int64_t dwTotalPhys = 0;
    int64_t dwAvailPhys = 0;
    int64_t dwTotalPageFile = 0;
    int64_t dwAvailPageFile = 0;
};

// What bounds how much more memory this process may make resident without
// pushing the kernel into killing something.
struct MemoryHeadroom {
    int64_t memTotal = 0;       // bytes of physical memory
    int64_t memAvailable = 0;   // bytes the kernel can hand out without swapping
    int64_t swapFree = 0;       // bytes of free swap
    std::optional<int64_t> cgroupLimit; // the memory cgroup's limit, when one applies
    int64_t cgroupUsage = 0;            // the cgroup's current usage (meaningful with a limit)
    int overcommitMode = 0;             // /proc/sys/vm/overcommit_memory
    int64_t commitLimit = 0;            // CommitLimit
    int64_t committedAs = 0;            // Committed_AS
};

// Address space set aside for a memory block; released when destroyed.
class MemoryRegion {
public:
    MemoryRegion() = default;
    virtual ~MemoryRegion() = default;
    MemoryRegion(const MemoryRegion&) = delete;
    MemoryRegion& operator=(const MemoryRegion&) = delete;

    /// Usable bytes of the region.
    virtual uint64_t size() const = 0;
};

// Everything the program asks of the operating system and of the forms runtime
// outside its own windows. One real implementation per operating system; tests
// install a recording fake.
class Platform {
public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    /// Fills in the physical memory figures; false when they cannot be read.
    virtual bool GlobalMemoryStatus(MEMORYSTATUS& status) = 0;

    /// Reads the current memory headroom; false when the figures cannot be read.
    virtual bool ReadHeadroom(MemoryHeadroom& headroom) = 0;

    /// Sets aside address space for `bytes` of memory, none of it resident yet.
    /// nullptr when the system refuses.
    virtual std::unique_ptr<MemoryRegion> ReserveMemory(uint64_t bytes) = 0;

    /// Makes bytes [offset, offset + bytes) of the region resident and zero-filled.
    /// False when the system could not provide the memory.
    virtual bool PopulateMemory(MemoryRegion& region, uint64_t offset, uint64_t bytes) = 0;

    /// Asks the kernel to pick this process first should memory run out.
    virtual void PreferOomKill() = 0;

    /// True when another copy of the program is already running (or when that
    /// cannot be determined).
    virtual bool PrevInstance() = 0;

    /// The folder of the executable in backslash form ("\opt\zelnor"), no trailing separator.
    virtual QString AppPath() = 0;

    /// The file name when a regular file exists at the backslash-form `path`, else empty.
    virtual QString Dir(const QString& path) = 0;

    /// The arguments the program was started with, joined by single spaces.
    virtual QString Command() = 0;

    /// Modal message with the critical-stop icon and an OK button; returns after OK.
    virtual void MsgBoxCritical(const QString& text, const QString& title) = 0;

    /// One pass over the queued window events.
    virtual void DoEvents() = 0;

    /// Waits `milliseconds` on the calling thread.
    virtual void Sleep(int milliseconds) = 0;

    /// Ends the program at once with `status`. Only a test double returns from
    /// this call; callers return straight after it.
    virtual void End(int status) = 0;
};

/// The platform in use; set once at start-up (or by a test).
Platform& platform();
void setPlatform(Platform* p);
