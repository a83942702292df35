#pragma once

#include "platform/Platform.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

/// Bytes of physical memory; 0 until the first query.
extern int64_t lngTotalPhys;

/// Total and free physical memory in kilobytes and the usage in percent derived
/// from them. False when the figures cannot be read or do not add up (a total
/// under 1 KB, an overflow). Outputs are written in the order total, free, usage.
bool ReadMemoryStatus(int64_t& totalKB, int64_t& freeKB, int64_t& usagePercent);

/// How a release of half of `totalPhys` is cut into ten blocks.
struct ReleasePlan {
    int64_t half = 0; // half of the total, ties to even
    int64_t n = 0; // highest element index of a block
    uint64_t blockBytes = 0; // (n + 1) elements of 16 bytes
};
std::optional<ReleasePlan> PlanRelease(int64_t totalPhys);

/// Which figure would fall below its reserve.
enum class HeadroomLimit { None, Memory, Cgroup, Commit };

/// Whether making `residentBytes` more resident and committing `commitBytes` more
/// keeps a reserve of a tenth of physical memory (a tenth of the cgroup's limit
/// inside a limited cgroup; commit only counts under strict overcommit).
HeadroomLimit CheckHeadroom(const MemoryHeadroom& h, int64_t residentBytes, int64_t commitBytes);

/// The most the release makes resident between two headroom checks.
constexpr uint64_t kClaimStep = uint64_t{256} << 20;

struct ReleaseResult {
    bool completed = false;
    QString reason; // why it stopped, in Japanese; empty when completed
};

/// Claims half of physical memory in ten zero-filled, resident blocks, calling
/// `progress` with 10, 20, ... 100 after each block, then frees them all. Stops
/// early, freeing everything at once, when memory would run short.
ReleaseResult ReleaseMemory(const std::function<void(int16_t percent)>& progress);
