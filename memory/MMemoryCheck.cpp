#include "memory/MMemoryCheck.h"

#include "platform/CheckedMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

int64_t lngTotalPhys = 0;

bool ReadMemoryStatus(int64_t& totalKB, int64_t& freeKB, int64_t& usagePercent)
{
    MEMORYSTATUS ms{};
    if (!platform().GlobalMemoryStatus(ms)) {
        return false;
    }
    lngTotalPhys = ms.dwTotalPhys;
    totalKB = ms.dwTotalPhys / 1024;
    freeKB = ms.dwAvailPhys / 1024;
    if (totalKB == 0) {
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

HeadroomLimit CheckHeadroom(const MemoryHeadroom& h, int64_t residentBytes, int64_t commitBytes)
{
    const int64_t reserve = h.memTotal / 10;
    if (h.memAvailable + h.swapFree - residentBytes < reserve) {
        return HeadroomLimit::Memory;
    }
    if (h.cgroupLimit && *h.cgroupLimit - h.cgroupUsage - residentBytes < *h.cgroupLimit / 10) {
        return HeadroomLimit::Cgroup;
    }
    // Under strict overcommit the kernel counts address space when it is mapped.
    if (h.overcommitMode == 2 && h.commitLimit - h.committedAs - commitBytes < reserve) {
        return HeadroomLimit::Commit;
    }
    return HeadroomLimit::None;
}

namespace {

ReleaseResult stopped(const char* reason)
{
    return ReleaseResult{false, QString::fromUtf8(reason)};
}

ReleaseResult stoppedBy(HeadroomLimit limit)
{
    switch (limit) {
    case HeadroomLimit::Cgroup:
        return stopped("このプログラムに許されたメモリ（cgroup の上限）の残りが少なくなりました。");
    case HeadroomLimit::Commit:
        return stopped("確保できるメモリ（コミット上限）の残りが少なくなりました。");
    case HeadroomLimit::Memory:
    case HeadroomLimit::None:
        break;
    }
    return stopped("空きメモリ（スワップを含む）が少なくなりました。");
}

constexpr int kBlocks = 10;

ReleaseResult claimAndFree(const std::function<void(int16_t percent)>& progress)
{
    if (lngTotalPhys == 0) {
        MEMORYSTATUS ms{};
        if (platform().GlobalMemoryStatus(ms)) {
            lngTotalPhys = ms.dwTotalPhys;
        }
    }
    const auto plan = PlanRelease(lngTotalPhys);
    if (!plan) {
        return stopped("物理メモリの量を読み取れませんでした。");
    }
    const auto claim = checked::mul<int64_t>(static_cast<int64_t>(plan->blockBytes), kBlocks);
    if (!claim) {
        return stopped("物理メモリの量を読み取れませんでした。");
    }

    // Should memory still run out, the kernel is to end this program, not another.
    platform().PreferOomKill();

    MemoryHeadroom headroom;
    if (!platform().ReadHeadroom(headroom)) {
        return stopped("メモリの空き状況を読み取れませんでした。");
    }
    if (const HeadroomLimit limit = CheckHeadroom(headroom, *claim, *claim); limit != HeadroomLimit::None) {
        return stoppedBy(limit);
    }

    // All ten are mapped before any is filled: mapping while filling serialises.
    std::array<std::unique_ptr<MemoryRegion>, kBlocks> blocks;
    for (auto& block : blocks) {
        block = platform().ReserveMemory(plan->blockBytes);
        if (!block) {
            return stopped("メモリを確保できませんでした。");
        }
    }

    for (int k = 1; k <= kBlocks; ++k) {
        MemoryRegion& block = *blocks[static_cast<size_t>(k - 1)];
        for (uint64_t offset = 0; offset < plan->blockBytes; offset += kClaimStep) {
            const uint64_t step = std::min(kClaimStep, plan->blockBytes - offset);
            if (!platform().ReadHeadroom(headroom)) {
                return stopped("メモリの空き状況を読み取れませんでした。");
            }
            if (const HeadroomLimit limit = CheckHeadroom(headroom, static_cast<int64_t>(step), 0);
                limit != HeadroomLimit::None) {
                return stoppedBy(limit);
            }
            if (!platform().PopulateMemory(block, offset, step)) {
                return stopped("メモリを確保できませんでした。");
            }
        }
        progress(static_cast<int16_t>(10 * k));
    }
    return ReleaseResult{true, QString()};
}
} // namespace

ReleaseResult ReleaseMemory(const std::function<void(int16_t percent)>& progress)
{
    // Whatever goes wrong, the blocks claimed so far are freed on the way out and
    // the caller hears why; the program goes on.
    try {
        return claimAndFree(progress);
    } catch (const std::bad_alloc&) {
        return stopped("メモリを確保できませんでした。");
    } catch (const std::exception& e) {
        return ReleaseResult{false,
                             QStringLiteral("予期しないエラーが発生しました（%1）。").arg(QString::fromUtf8(e.what()))};
    }
}
