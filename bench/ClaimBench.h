#pragma once

// What the claim benchmarks of every system share: timing the release's own
// claim path, the check that the size fits before anything is claimed, and the
// best of a few rounds.

#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Timing {
    double claim = 0; // until every byte is resident
    double release = 0; // giving it all back
};

/// The release itself, told that the machine has twice `bytes`: it claims half,
/// through `claim` (in this process when empty).
inline Timing releasePath(uint64_t bytes, const ClaimRunner& claim = {})
{
    const auto start = Clock::now();
    Clock::time_point full;
    const auto step = [&](int16_t p) {
        if (p == 100) {
            full = Clock::now();
        }
    };
    const ReleaseResult r = ReleaseMemory(static_cast<int64_t>(bytes * 2), step, claim);
    const auto end = Clock::now();
    if (!r.completed) {
        std::fprintf(stderr, "release stopped: %s\n", toUtf8(StopLine(r)).c_str());
        std::exit(1);
    }
    return {seconds(start, full), seconds(full, end)};
}

/// Every way claims the whole amount for real: the same rule as the release
/// decides first whether it fits, so a benchmark never gets anything killed.
/// Prints why not and returns false when it does not.
inline bool fits(os::Platform& p, const char* program, double gib)
{
    const auto bytes = static_cast<int64_t>(gib * 1024 * 1024 * 1024);
    os::MemoryHeadroom headroom;
    if (!p.ReadHeadroom(headroom)) {
        std::fprintf(stderr, "%s: cannot read the memory figures\n", program);
        return false;
    }
    const HeadroomCheck check = CheckHeadroom(headroom, bytes, bytes);
    if (check.limit == HeadroomLimit::None) {
        return true;
    }
    static const char* const names[] = {"", "free memory and swap", "the memory cgroup's limit", "the commit limit"};
    std::fprintf(stderr,
                 "%s: %.2f GiB do not fit here: %.2f GiB are free above a reserve of %.2f GiB (%s).\n"
                 "Give a smaller size, e.g. %s %.0f\n",
                 program, gib, static_cast<double>(std::max<int64_t>(check.room, 0)) / (1 << 30),
                 static_cast<double>(check.reserve) / (1 << 30), names[static_cast<int>(check.limit)], program,
                 std::max(0.0, static_cast<double>(check.room) / (1 << 30) * 0.9));
    return false;
}

/// The best of `rounds` rounds of `way`, each straight after an untimed round of
/// `warm` that brings the memory back (on a virtual machine a page the guest
/// frees goes back to the host after a while, and touching it again costs the
/// host's own faults).
template <class Way, class Warm> Timing best(Way way, Warm warm, uint64_t bytes, int rounds)
{
    Timing result;
    result.claim = 1e9;
    for (int round = 0; round < rounds; ++round) {
        warm(bytes);
        const Timing t = way(bytes);
        if (t.claim < result.claim) {
            result = t;
        }
    }
    return result;
}

inline double rate(uint64_t bytes, const Timing& t)
{
    return static_cast<double>(bytes) / t.claim / 1e9;
}

inline void printWay(const char* name, uint64_t bytes, const Timing& t)
{
    std::printf("  %-22s : %6.2f GB/s  (claim %.3f s, free %.3f s)\n", name, rate(bytes, t), t.claim, t.release);
}

} // namespace bench
