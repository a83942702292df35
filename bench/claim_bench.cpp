// How fast memory becomes resident: the release's own claim path against plain
// malloc + memset and against the fastest plain way (huge-page mappings filled by
// the kernel, two threads). Prints rates and ratios; claims twice the given size
// for the release (it takes half of the total it is given).
//   claim_bench [GiB]   (default 12)
#include "bench/ClaimBench.h"
#include "claim/ClaimProcess.h"
#include "platform/console/ConsoleEventLoop.h"
#include "platform/linux/LinuxPlatform.h"

#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
using bench::Clock;
using bench::seconds;
using bench::Timing;
volatile int opaqueZero = 0; // keeps the compiler from turning malloc + memset into calloc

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
    linuxos::LinuxPlatform platformLinux({});
    os::setPlatform(&platformLinux);
    console::ConsoleEventLoop consoleLoop; // the claim runs here, no window to keep answering
    events::setEventLoop(&consoleLoop);

    if (!bench::fits(platformLinux, "claim_bench", gib)) {
        return 1;
    }
    const Timing fastest = bench::best(hugePagesTwoThreads, hugePagesTwoThreads, bytes, 3);
    // The release's claim in its own process, as in the program, and in this one.
    const ClaimRunner worker = ClaimInWorker(ZELNOR_CLAIM_WORKER);
    const auto throughWorker = [&worker](uint64_t b) { return bench::releasePath(b, worker); };
    const Timing release = bench::best(throughWorker, hugePagesTwoThreads, bytes, 3);
    const auto here = [](uint64_t b) { return bench::releasePath(b); };
    const Timing inProcess = bench::best(here, hugePagesTwoThreads, bytes, 3);
    const Timing plain = bench::best(mallocMemset, hugePagesTwoThreads, bytes, 1); // slow enough that one round tells
    auto rate = [&](const Timing& t) { return bench::rate(bytes, t); };

    std::printf("claimed %.2f GiB each way\n", gib);
    bench::printWay("release claim path", bytes, release);
    bench::printWay("  the same in-process", bytes, inProcess);
    bench::printWay("malloc + memset", bytes, plain);
    bench::printWay("huge pages, 2 threads", bytes, fastest);
    std::printf("ratio release / fastest plain way: %.2f (goal: at least 0.8; in-process %.2f)\n",
                rate(release) / rate(fastest), rate(inProcess) / rate(fastest));
    std::printf("ratio release / malloc + memset  : %.2f\n", rate(release) / rate(plain));
    std::printf("release free time: %.3f s (goal: under 0.1 s for 12 GiB)\n", release.release);
    return 0;
}
