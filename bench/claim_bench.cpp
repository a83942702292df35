// How fast memory becomes resident: the release's own claim path against plain
// malloc + memset and against the fastest plain way (huge-page mappings filled by
// the kernel, two threads). Prints rates and ratios; claims twice the given size
// for the release (it takes half of the total it is given).
//   claim_bench [GiB]   (default 12)
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/Text.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/MemoryRegion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}
volatile int opaqueZero = 0; // keeps the compiler from turning malloc + memset into calloc

struct Timing {
    double claim = 0;
    double release = 0;
};

Timing releasePath(uint64_t bytes)
{
    lngTotalPhys = static_cast<int64_t>(bytes * 2);
    const auto start = Clock::now();
    Clock::time_point full;
    const ReleaseResult r = ReleaseMemory([&](int16_t p) {
        if (p == 100) {
            full = Clock::now();
        }
    });
    const auto end = Clock::now();
    if (!r.completed) {
        std::fprintf(stderr, "release stopped: %s\n", toUtf8(StopLine(r)).c_str());
        std::exit(1);
    }
    return {seconds(start, full), seconds(full, end)};
}

Timing mallocMemset(uint64_t bytes)
{
    const uint64_t block = bytes / 10;
    std::vector<void*> blocks;
    const auto start = Clock::now();
    for (int k = 0; k < 10; ++k) {
        void* p = std::malloc(block);
        std::memset(p, opaqueZero, block);
        blocks.push_back(p);
    }
    const auto full = Clock::now();
    for (void* p : blocks) {
        std::free(p);
    }
    return {seconds(start, full), seconds(full, Clock::now())};
}

Timing hugePagesTwoThreads(uint64_t bytes)
{
    const size_t block = bytes / 10;
    std::vector<std::byte*> blocks;
    const auto start = Clock::now();
    for (int k = 0; k < 10; ++k) {
        void* p = ::mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::madvise(p, block, MADV_HUGEPAGE);
        blocks.push_back(static_cast<std::byte*>(p));
    }
    for (std::byte* p : blocks) {
        std::thread helper([=] { ::madvise(p + block / 2, block - block / 2, MADV_POPULATE_WRITE); });
        ::madvise(p, block / 2, MADV_POPULATE_WRITE);
        helper.join();
    }
    const auto full = Clock::now();
    for (std::byte* p : blocks) {
        ::munmap(p, block);
    }
    return {seconds(start, full), seconds(full, Clock::now())};
}
} // namespace

int main(int argc, char* argv[])
{
    const double gib = argc > 1 ? std::atof(argv[1]) : 12.0;
    const auto bytes = static_cast<uint64_t>(gib * 1024 * 1024 * 1024);
    LinuxPlatform platformLinux({});
    setPlatform(&platformLinux);

    // Every way claims the whole amount for real: the same rule as the release
    // decides first whether it fits, so the benchmark never gets anything killed.
    MemoryHeadroom headroom;
    if (!platformLinux.ReadHeadroom(headroom)) {
        std::fprintf(stderr, "claim_bench: cannot read the memory figures\n");
        return 1;
    }
    if (const HeadroomCheck check = CheckHeadroom(headroom, static_cast<int64_t>(bytes), static_cast<int64_t>(bytes));
        check.limit != HeadroomLimit::None) {
        static const char* const names[]
            = {"", "free memory and swap", "the memory cgroup's limit", "the commit limit"};
        std::fprintf(stderr,
                     "claim_bench: %.2f GiB do not fit here: %.2f GiB are free above a reserve of %.2f GiB (%s).\n"
                     "Give a smaller size, e.g. claim_bench %.0f\n",
                     gib, static_cast<double>(std::max<int64_t>(check.room, 0)) / (1 << 30),
                     static_cast<double>(check.reserve) / (1 << 30), names[static_cast<int>(check.limit)],
                     std::max(0.0, static_cast<double>(check.room) / (1 << 30) * 0.9));
        return 1;
    }

    // On a virtual machine a page the guest frees goes back to the host after a
    // while, and touching it again costs the host's own faults. So each way is
    // timed straight after an untimed round that brings the memory back, and the
    // best of three rounds counts for the fast ways.
    auto best = [&](Timing (*way)(uint64_t), int rounds) {
        Timing result;
        result.claim = 1e9;
        for (int round = 0; round < rounds; ++round) {
            hugePagesTwoThreads(bytes);
            const Timing t = way(bytes);
            if (t.claim < result.claim) {
                result = t;
            }
        }
        return result;
    };
    const Timing fastest = best(hugePagesTwoThreads, 3);
    const Timing release = best(releasePath, 3);
    const Timing plain = best(mallocMemset, 1); // slow enough that one round tells
    auto rate = [&](const Timing& t) { return static_cast<double>(bytes) / t.claim / 1e9; };

    std::printf("claimed %.2f GiB each way\n", gib);
    std::printf("  release claim path     : %6.2f GB/s  (claim %.3f s, free %.3f s)\n", rate(release), release.claim,
                release.release);
    std::printf("  malloc + memset        : %6.2f GB/s  (claim %.3f s, free %.3f s)\n", rate(plain), plain.claim,
                plain.release);
    std::printf("  huge pages, 2 threads  : %6.2f GB/s  (claim %.3f s, free %.3f s)\n", rate(fastest), fastest.claim,
                fastest.release);
    std::printf("ratio release / fastest plain way: %.2f (goal: at least 0.8)\n", rate(release) / rate(fastest));
    std::printf("ratio release / malloc + memset  : %.2f\n", rate(release) / rate(plain));
    std::printf("release free time: %.3f s (goal: under 0.1 s for 12 GiB)\n", release.release);
    return 0;
}
