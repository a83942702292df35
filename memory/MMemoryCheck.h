#pragma once

// MMemoryCheck, the memory engine: the physical memory figures and the release.

#include "platform/Platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// The total in bytes (what sizes a release), total and free physical memory in
/// kilobytes and the usage in percent derived from them. False when the figures
/// cannot be read or do not add up (a total under 1 KB, an overflow). Outputs are
/// written in the order total in bytes, total, free, usage; the total in bytes is
/// kept even when the rest do not add up, and left alone when nothing was read.
bool ReadMemoryStatus(int64_t& lngTotalPhys, int64_t& totalKB, int64_t& freeKB, int64_t& usagePercent);

/// The figures of one reading, as one value.
struct MemoryFigures {
    int64_t totalPhys = 0; // bytes: what sizes a release
    int64_t totalKB = 0;
    int64_t freeKB = 0;
    int64_t usagePercent = 0;
    bool operator==(const MemoryFigures&) const = default;
};

/// The figures of now; nullopt when ReadMemoryStatus would say false.
std::optional<MemoryFigures> ReadMemoryFigures();

/// How a release of half of `totalPhys` is cut into ten blocks.
struct ReleasePlan {
    int64_t half = 0; // half of the total, ties to even
    int64_t n = 0; // highest element index of a block
    uint64_t blockBytes = 0; // (n + 1) elements of 16 bytes
};
std::optional<ReleasePlan> PlanRelease(int64_t totalPhys);

/// Which figure would fall below its reserve.
enum class HeadroomLimit { None, Memory, Cgroup, Commit };

/// The outcome of a headroom check. `room` and `reserve` belong to the figure
/// named by `limit`; when nothing is short, to the tighter of the two figures
/// that resident memory counts against (memory with swap, and the cgroup).
struct HeadroomCheck {
    HeadroomLimit limit = HeadroomLimit::None;
    int64_t room = 0; // bytes above the reserve before the claim (negative when already inside it)
    int64_t reserve = 0; // bytes kept back
};

/// Whether making `residentBytes` more resident and committing `commitBytes` more
/// keeps a reserve of a tenth of physical memory (a tenth of the cgroup's limit
/// inside a limited cgroup; commit only counts under strict overcommit). Every sum
/// saturates, and a figure below zero counts as zero, so figures from a broken
/// source can only ever make the room look smaller than it could be, never wrap.
HeadroomCheck CheckHeadroom(const os::MemoryHeadroom& h, int64_t residentBytes, int64_t commitBytes);

/// The least gain worth a claim on a machine of `totalBytes`: a hundredth of
/// it, and never less than 64 MB.
int64_t LeastWorthwhileGain(int64_t totalBytes);

/// How far below its threshold an automatic release aims, in percentage points.
constexpr int64_t kReleaseMargin = 10;

/// What an automatic release can add to available memory, known before it
/// starts. File cache gives nothing (it counts as available already); programs'
/// memory comes back only as it moves to swap, and a claim never takes swap
/// below the reserve. Under zswap a moved page stays in memory compressed: at
/// best two to a page (zbud, the default pool), up to the pool's limit.
struct ReleaseEstimate {
    int64_t need = 0; // bytes that bring the usage kReleaseMargin points below the threshold
    int64_t swapRoom = 0; // bytes of free swap above the reserve (0 where a claim counts no swap)
    int64_t gain = 0; // bytes available memory can grow by
    int64_t claim = 0; // bytes to make resident for that: the available memory now plus the gain
    int64_t least = 0; // the least gain worth a claim
    bool swapCounted = true; // a claim may push programs' memory out to swap here
    bool operator==(const ReleaseEstimate&) const = default;
    /// Worth a claim: the gain reaches the least.
    bool Worthwhile() const { return gain > 0 && gain >= least; }
};

/// The estimate for a release at `threshold` percent with the figures of `h`.
ReleaseEstimate EstimateRelease(const os::MemoryHeadroom& h, int64_t threshold);

/// The most the release makes resident between two headroom checks.
constexpr uint64_t kClaimStep = uint64_t{256} << 20;
/// The least, however close the reserve: smaller steps only cost time.
constexpr uint64_t kMinClaimStep = uint64_t{4} << 20;

/// How much to make resident before looking again, given `room` bytes above the
/// reserve: a quarter of it, between kMinClaimStep and kClaimStep. A neighbour
/// growing, or a limit lowered, meanwhile can then only take the last quarter.
uint64_t ClaimStep(int64_t room);

/// How long one step may take, so the figures are looked at often enough
/// whatever the pace at which memory comes in.
constexpr std::chrono::microseconds kStepTime{10000};

/// The step that takes about kStepTime at the pace of the last one (`bytes` in
/// `took`), between kMinClaimStep and kClaimStep.
uint64_t StepForPace(uint64_t bytes, std::chrono::nanoseconds took);

/// The step cap after a step of `bytes` that took `took`: the pace's step,
/// except after a step shorter than kMinClaimStep, which keeps `cap`.
uint64_t NextTimeCap(uint64_t cap, uint64_t bytes, std::chrono::nanoseconds took);

/// How a release ended.
enum class ReleaseStop {
    None, // completed
    Refused, // the whole claim would not fit: nothing was claimed
    Stopped, // the room ran short part-way: what was claimed is freed
    Failed, // the system refused or could not tell: what was claimed is freed
};

/// Why a release failed (ReleaseStop::Failed).
enum class ReleaseFailure {
    None,
    TotalUnknown,
    HeadroomUnreadable,
    ReserveRefused,
    PopulateRefused,
    EndedBySystem, // the system ended the claim's process (a memory limit or shortage)
    Stalled, // the claim stopped coming in (its process stopped, or stuck in the kernel)
    AnotherRelease, // another copy's release was under way in this session: nothing claimed
    Unexpected,
};

struct ReleaseResult {
    bool completed = false;
    ReleaseStop stop = ReleaseStop::None;
    HeadroomLimit limit = HeadroomLimit::None; // Refused and Stopped: which figure
    ReleaseFailure failure = ReleaseFailure::None; // Failed: what went wrong
    int64_t neededBytes = 0; // the whole claim
    int64_t roomBytes = 0; // Refused: what was free above the reserve
    int64_t reserveBytes = 0; // Refused and Stopped: the reserve kept back
    int64_t claimedBytes = 0; // resident when the release stopped
    bool swapCounted = true; // the memory figure took free swap in (as on Linux)
    std::u16string detail; // Unexpected: the error's own text
};

/// The claim itself, on the calling thread: what ReleaseMemory runs beside the
/// window, here or in a process of its own. Half of `totalPhys` (bytes; 0 reads
/// the total afresh) is claimed; `step` is called after each block with 10, 20,
/// ... 100 and the bytes resident so far; the claim goes on once it has returned.
/// `claimed`, when given, hears the bytes resident after every step in between.
using ClaimProgress = std::function<void(int16_t percent, int64_t claimedBytes)>;
ReleaseResult ClaimAndFree(int64_t totalPhys, const ClaimProgress& step,
                           const std::function<void(int64_t claimedBytes)>& claimed = {});

/// Where a release's claim runs: ClaimAndFree here (an empty runner), or a
/// runner that has it run elsewhere and answers with its outcome.
using ClaimRunner = std::function<ReleaseResult(int64_t totalPhys, const ClaimProgress& step)>;

/// Claims half of `lngTotalPhys` bytes of physical memory (0: the total is read
/// afresh) in ten resident blocks, calling `progress` with 10, 20,
/// ... 100 after each block, then frees them all. Stops early, freeing
/// everything at once, when memory would run short.
///
/// One release at a time in the session: while another copy's runs, nothing is
/// claimed (ReleaseFailure::AnotherRelease).
///
/// The claim runs through `runner` (here, when empty) on a worker thread while
/// the calling thread keeps handling window events; `progress` is called on the
/// calling thread, and the claim goes on only once it has returned. The kernel is
/// asked to pick the claiming process first, should memory run out, only while
/// blocks are held.
ReleaseResult ReleaseMemory(int64_t lngTotalPhys, const std::function<void(int16_t percent)>& progress,
                            const ClaimRunner& runner = {});
