#include "memory/MMemoryCheck.h"

#include "platform/CheckedMath.h"
#include "platform/EventLoop.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <vector>

bool ReadMemoryStatus(int64_t& lngTotalPhys, int64_t& totalKB, int64_t& freeKB, int64_t& usagePercent)
{
    os::MEMORYSTATUS ms{};
    if (!os::platform().GlobalMemoryStatus(ms)) {
        return false;
    }
    lngTotalPhys = ms.dwTotalPhys;
    totalKB = ms.dwTotalPhys / 1024;
    freeKB = ms.dwAvailPhys / 1024;
    if (totalKB == 0) {
        return false;
    }
    // More free than there is at all: the figures contradict each other, and a
    // usage of "-198 %" would only mislead. Such figures count as unreadable.
    if (freeKB < 0 || freeKB > totalKB) {
        return false;
    }
    // Usage comes from the free figure, not from the kernel's own load figure.
    const auto scaled = checked::mul<int64_t>(freeKB, 100);
    if (!scaled) {
        return false;
    }
    const auto usage = checked::sub<int64_t>(100, *scaled / totalKB);
    if (!usage) {
        return false;
    }
    usagePercent = *usage;
    return true;
}

std::optional<MemoryFigures> ReadMemoryFigures()
{
    MemoryFigures f;
    if (!ReadMemoryStatus(f.totalPhys, f.totalKB, f.freeKB, f.usagePercent)) {
        return std::nullopt;
    }
    return f;
}

int64_t LeastWorthwhileGain(int64_t totalBytes)
{
    return std::max<int64_t>(totalBytes / 100, int64_t{64} << 20);
}

ReleaseEstimate EstimateRelease(const os::MemoryHeadroom& h, int64_t threshold)
{
    ReleaseEstimate e;
    const int64_t total = std::max<int64_t>(h.memTotal, 0);
    const int64_t available = std::clamp<int64_t>(h.memAvailable, 0, total);
    const int64_t used = total - available;
    e.least = LeastWorthwhileGain(total);
    e.swapCounted = h.swapCounted;
    // The usage is 100 less the free share rounded down: at `target` % or below,
    // at least this much is available.
    const int64_t freeShare = 100 - std::clamp<int64_t>(threshold - kReleaseMargin, 0, 100);
    const int64_t wanted = total / 100 * freeShare + ((total % 100) * freeShare + 99) / 100;
    e.need = std::clamp<int64_t>(wanted - available, 0, used);
    if (!h.swapCounted) {
        // A claim here takes available physical memory alone: nothing is pushed out.
        return e;
    }
    e.swapRoom = std::max<int64_t>(saturating::sub(std::max<int64_t>(h.swapFree, 0), total / 10), 0);
    const int64_t pool = std::max<int64_t>(h.zswapPoolLimit, 0);
    const auto gainOf = [&](int64_t moved) { return h.zswap ? moved - std::min(moved / 2, pool) : moved; };
    // What must move out for the need, then what can: programs' memory, into the swap room.
    int64_t moved = e.need;
    if (h.zswap) {
        moved = e.need <= pool ? saturating::add(e.need, e.need) : saturating::add(e.need, pool);
    }
    moved = std::min({moved, e.swapRoom, used});
    e.gain = gainOf(moved);
    // The claim is the available memory and the gain; it must fit every limit
    // a claim is checked against (a cgroup's, strict overcommit's).
    for (int limits = 0; limits < 3 && e.gain > 0; ++limits) {
        const int64_t claim = saturating::add(available, e.gain);
        const HeadroomCheck check = CheckHeadroom(h, claim, claim);
        if (check.limit == HeadroomLimit::None) {
            break;
        }
        e.gain = std::max<int64_t>(check.room - available, 0);
    }
    e.claim = e.gain > 0 ? available + e.gain : 0;
    return e;
}

std::optional<ReleasePlan> PlanRelease(int64_t totalPhys)
{
    if (totalPhys < 0) {
        return std::nullopt;
    }
    ReleasePlan plan;
    // nearbyint rounds in the default mode: to nearest, ties to even.
    plan.half = static_cast<int64_t>(std::nearbyint(static_cast<double>(totalPhys) / 2.0));
    plan.n = plan.half / 16 / 10;
    plan.blockBytes = static_cast<uint64_t>(plan.n + 1) * 16;
    return plan;
}

HeadroomCheck CheckHeadroom(const os::MemoryHeadroom& h, int64_t residentBytes, int64_t commitBytes)
{
    const auto nonNegative = [](int64_t v) { return v < 0 ? int64_t{0} : v; };
    residentBytes = nonNegative(residentBytes);
    commitBytes = nonNegative(commitBytes);

    struct Figure {
        HeadroomLimit limit;
        int64_t room;
        int64_t reserve;
        int64_t need;
    };
    std::vector<Figure> figures;
    const int64_t reserve = nonNegative(h.memTotal) / 10;
    figures.push_back({HeadroomLimit::Memory,
                       saturating::sub(saturating::add(nonNegative(h.memAvailable), nonNegative(h.swapFree)), reserve),
                       reserve, residentBytes});
    if (h.cgroupLimit) {
        const int64_t limit = nonNegative(*h.cgroupLimit);
        const int64_t cgReserve = limit / 10;
        figures.push_back({HeadroomLimit::Cgroup,
                           saturating::sub(saturating::sub(limit, nonNegative(h.cgroupUsage)), cgReserve), cgReserve,
                           residentBytes});
    }
    // Under strict overcommit the kernel counts address space when it is mapped.
    if (h.overcommitMode == 2) {
        figures.push_back(
            {HeadroomLimit::Commit,
             saturating::sub(saturating::sub(nonNegative(h.commitLimit), nonNegative(h.committedAs)), reserve), reserve,
             commitBytes});
    }

    for (const Figure& f : figures) {
        if (f.room < f.need) {
            return HeadroomCheck{f.limit, f.room, f.reserve};
        }
    }
    // Nothing short: report the tighter figure that resident memory counts against.
    HeadroomCheck ok{HeadroomLimit::None, figures.front().room, figures.front().reserve};
    for (const Figure& f : figures) {
        if (f.limit != HeadroomLimit::Commit && f.room < ok.room) {
            ok.room = f.room;
            ok.reserve = f.reserve;
        }
    }
    return ok;
}

uint64_t ClaimStep(int64_t room)
{
    if (room <= 0) {
        return kMinClaimStep;
    }
    return std::clamp(static_cast<uint64_t>(room) / 4, kMinClaimStep, kClaimStep);
}

uint64_t StepForPace(uint64_t bytes, std::chrono::nanoseconds took)
{
    if (took <= std::chrono::nanoseconds(0)) {
        return kClaimStep;
    }
    const double perStep = static_cast<double>(bytes) * static_cast<double>(kStepTime.count())
        / static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(took).count() + 1);
    return std::clamp(static_cast<uint64_t>(std::min(perStep, static_cast<double>(kClaimStep))), kMinClaimStep,
                      kClaimStep);
}

uint64_t NextTimeCap(uint64_t cap, uint64_t bytes, std::chrono::nanoseconds took)
{
    // A short remainder at the end of a block says little about the pace (it
    // can go in faster than the clock can tell): the cap stays as it was.
    return bytes < kMinClaimStep ? cap : StepForPace(bytes, took);
}

namespace {

constexpr int kBlocks = 10;

// Raises the kernel's preference for ending this program while blocks are held,
// and puts it back however the claim ends.
class OomPreference {
public:
    OomPreference() { os::platform().PreferOomKill(true); }
    ~OomPreference() { os::platform().PreferOomKill(false); }
    OomPreference(const OomPreference&) = delete;
    OomPreference& operator=(const OomPreference&) = delete;
};

ReleaseResult failed(ReleaseFailure why, int64_t needed, int64_t claimed)
{
    ReleaseResult r;
    r.stop = ReleaseStop::Failed;
    r.failure = why;
    r.neededBytes = needed;
    r.claimedBytes = claimed;
    return r;
}

ReleaseResult shortOfRoom(ReleaseStop stop, const HeadroomCheck& check, int64_t needed, int64_t claimed,
                          bool swapCounted)
{
    ReleaseResult r;
    r.stop = stop;
    r.swapCounted = swapCounted;
    r.limit = check.limit;
    r.neededBytes = needed;
    r.roomBytes = check.room;
    r.reserveBytes = check.reserve;
    r.claimedBytes = claimed;
    return r;
}

// The total a release is sized by: a total of 0 (not read yet) is asked for
// afresh (one that cannot be read stays 0).
int64_t totalOrQueried(int64_t totalPhys)
{
    if (totalPhys == 0) {
        os::MEMORYSTATUS ms{};
        if (os::platform().GlobalMemoryStatus(ms)) {
            totalPhys = ms.dwTotalPhys;
        }
    }
    return totalPhys;
}

ReleaseResult claimAndFree(int64_t totalPhys, const ClaimProgress& progress,
                           const std::function<void(int64_t)>& onClaimed, int64_t& needed, int64_t& claimed)
{
    const auto plan = PlanRelease(totalOrQueried(totalPhys));
    const auto claim
        = plan ? checked::mul<int64_t>(static_cast<int64_t>(plan->blockBytes), kBlocks) : std::optional<int64_t>();
    if (!claim) {
        return failed(ReleaseFailure::TotalUnknown, 0, 0);
    }
    needed = *claim;

    os::MemoryHeadroom headroom;
    if (!os::platform().ReadHeadroom(headroom)) {
        return failed(ReleaseFailure::HeadroomUnreadable, needed, 0);
    }
    if (const HeadroomCheck check = CheckHeadroom(headroom, *claim, *claim); check.limit != HeadroomLimit::None) {
        return shortOfRoom(ReleaseStop::Refused, check, needed, 0, headroom.swapCounted);
    }

    // Should memory still run out while the blocks are held, the kernel is to end
    // this program, not another. Declared before the blocks: they are freed first.
    OomPreference preferred;

    // All ten are mapped before any is filled: mapping while filling serialises.
    std::array<std::unique_ptr<os::MemoryRegion>, kBlocks> blocks;
    for (auto& block : blocks) {
        block = os::platform().ReserveMemory(plan->blockBytes);
        if (!block) {
            return failed(ReleaseFailure::ReserveRefused, needed, 0);
        }
    }

    // Each step also takes no longer than a moment, however slowly memory comes
    // in: a limit lowered or a neighbour grown meanwhile is seen at the next look.
    uint64_t timeCap = kClaimStep;
    for (int k = 1; k <= kBlocks; ++k) {
        os::MemoryRegion& block = *blocks[static_cast<size_t>(k - 1)];
        for (uint64_t offset = 0; offset < plan->blockBytes;) {
            if (!os::platform().ReadHeadroom(headroom)) {
                return failed(ReleaseFailure::HeadroomUnreadable, needed, claimed);
            }
            const uint64_t step
                = std::min({ClaimStep(CheckHeadroom(headroom, 0, 0).room), timeCap, plan->blockBytes - offset});
            if (const HeadroomCheck check = CheckHeadroom(headroom, static_cast<int64_t>(step), 0);
                check.limit != HeadroomLimit::None) {
                return shortOfRoom(ReleaseStop::Stopped, check, needed, claimed, headroom.swapCounted);
            }
            const auto started = std::chrono::steady_clock::now();
            if (!os::platform().PopulateMemory(block, offset, step)) {
                return failed(ReleaseFailure::PopulateRefused, needed, claimed);
            }
            timeCap = NextTimeCap(timeCap, step, std::chrono::steady_clock::now() - started);
            offset += step;
            claimed += static_cast<int64_t>(step);
            if (onClaimed) {
                onClaimed(claimed);
            }
        }
        progress(static_cast<int16_t>(10 * k), claimed);
    }
    ReleaseResult done;
    done.completed = true;
    done.neededBytes = needed;
    done.claimedBytes = claimed;
    return done;
}
} // namespace

ReleaseResult ClaimAndFree(int64_t totalPhys, const ClaimProgress& step,
                           const std::function<void(int64_t claimedBytes)>& onClaimed)
{
    int64_t needed = 0;
    int64_t claimed = 0;
    // Whatever goes wrong, the blocks claimed so far are freed on the way out
    // and the caller hears why; the program goes on.
    try {
        return claimAndFree(totalPhys, step, onClaimed, needed, claimed);
    } catch (const std::bad_alloc&) {
        return failed(ReleaseFailure::ReserveRefused, needed, claimed);
    } catch (const std::exception& e) {
        ReleaseResult result = failed(ReleaseFailure::Unexpected, needed, claimed);
        result.detail = fromUtf8(e.what());
        return result;
    }
}

ReleaseResult ReleaseMemory(int64_t lngTotalPhys, const std::function<void(int16_t percent)>& progress,
                            const ClaimRunner& runner)
{
    // Each step is drawn on the calling thread, and the claim waits until it is.
    const ClaimProgress drawStep
        = [&progress](int16_t percent, int64_t) { events::eventLoop().OnUiThread([&] { progress(percent); }); };
    ReleaseResult result;
    const std::unique_ptr<os::ReleaseGuard> guard = os::platform().GuardRelease();
    if (!guard) {
        result.stop = ReleaseStop::Failed;
        result.failure = ReleaseFailure::AnotherRelease;
        return result;
    }
    events::eventLoop().RunWhileHandlingEvents([&] {
        const int64_t total = totalOrQueried(lngTotalPhys);
        result = runner ? runner(total, drawStep) : ClaimAndFree(total, drawStep);
    });
    return result;
}
