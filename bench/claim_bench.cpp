// How fast memory becomes resident: the release's own claim path against plain
// malloc + memset and against the fastest plain way (huge-page mappings filled by
// the kernel, two threads). Prints rates and ratios; claims twice the given size
// for the release (it takes half of the total it is given).
//   claim_bench [GiB] [--loaded]   (default 12 GiB)
// --loaded runs the comparison a second time beside a fixed load: one busy
// thread per core at normal priority, started and stopped here, so that every
// way meets the same competition.
#include "bench/ClaimBench.h"
#include "claim/ClaimProcess.h"
#include "platform/console/ConsoleEventLoop.h"
#include "platform/linux/LinuxPlatform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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

// madvise needs a page-aligned start: the halves meet on a huge-page boundary,
// as the release's own split does. A way that fails is no reference at all.
void populateOrExit(std::byte* p, size_t bytes)
{
    if (bytes > 0 && ::madvise(p, bytes, MADV_POPULATE_WRITE) != 0) {
        std::perror("claim_bench: madvise(MADV_POPULATE_WRITE)");
        std::exit(1);
    }
}

Timing hugePagesTwoThreads(uint64_t bytes)
{
    constexpr size_t hugePage = size_t{2} << 20;
    const size_t block = bytes / 10;
    const size_t firstHalf = std::min(block, (block / 2 + hugePage - 1) / hugePage * hugePage);
    std::vector<std::byte*> blocks;
    const auto start = Clock::now();
    for (int k = 0; k < 10; ++k) {
        // Over-mapped by a huge page so that the block starts on one.
        void* p = ::mmap(nullptr, block + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            std::perror("claim_bench: mmap");
            std::exit(1);
        }
        auto* aligned = reinterpret_cast<std::byte*>((reinterpret_cast<uintptr_t>(p) + hugePage - 1) & ~(hugePage - 1));
        ::madvise(aligned, block, MADV_HUGEPAGE);
        blocks.push_back(static_cast<std::byte*>(p));
        blocks.push_back(aligned);
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
        std::byte* p = blocks[i];
        std::thread helper([=] { populateOrExit(p + firstHalf, block - firstHalf); });
        populateOrExit(p, firstHalf);
        helper.join();
    }
    const auto full = Clock::now();
    for (size_t i = 0; i < blocks.size(); i += 2) {
        ::munmap(blocks[i], block + hugePage);
    }
    return {seconds(start, full), seconds(full, Clock::now())};
}

// One busy thread per core, spinning on arithmetic (no memory traffic), at the
// priority every program gets, for as long as the object lives.
class BusyLoad {
public:
    BusyLoad()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            m_threads.emplace_back([this] {
                uint64_t x = 88172645463325252ull;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 4096; ++k) {
                        x ^= x << 13;
                        x ^= x >> 7;
                        x ^= x << 17;
                    }
                }
                m_sink.fetch_add(x, std::memory_order_relaxed);
            });
        }
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;
    size_t threads() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<uint64_t> m_sink = 0;
    std::vector<std::thread> m_threads;
};

struct Comparison {
    Timing process; // the release's claim in its own process
    ClaimTimes parts; // of the best round through the process
    Timing inProcess;
    Timing plain; // malloc + memset
    Timing fastest; // huge pages, two threads
};

// The ways take turns, round by round, so that each meets the same moments of a
// shared or loaded machine; the best round of each counts.
Comparison compare(uint64_t bytes, int rounds)
{
    Comparison c;
    // The release's claim in its own process, as in the program, and in this one.
    ClaimTimes last;
    const ClaimRunner worker
        = ClaimInWorker(ZELNOR_CLAIM_WORKER, kClaimStallTime, [&last](const ClaimTimes& t) { last = t; });
    c.process.claim = c.inProcess.claim = c.fastest.claim = 1e9;
    const auto keepBest = [](Timing& best, const Timing& t) {
        if (t.claim < best.claim) {
            best = t;
            return true;
        }
        return false;
    };
    for (int round = 0; round < rounds; ++round) {
        hugePagesTwoThreads(bytes); // brings the memory back (see bench::best)
        keepBest(c.fastest, hugePagesTwoThreads(bytes));
        hugePagesTwoThreads(bytes);
        if (keepBest(c.process, bench::releasePath(bytes, worker))) {
            c.parts = last;
        }
        hugePagesTwoThreads(bytes);
        keepBest(c.inProcess, bench::releasePath(bytes));
    }
    c.plain = bench::best(mallocMemset, hugePagesTwoThreads, bytes, 1); // slow enough that one round tells
    return c;
}

void printComparison(const char* title, uint64_t bytes, const Comparison& c)
{
    std::printf("%s\n", title);
    bench::printWay("release claim path", bytes, c.process);
    bench::printWay("  the same in-process", bytes, c.inProcess);
    bench::printWay("malloc + memset", bytes, c.plain);
    bench::printWay("huge pages, 2 threads", bytes, c.fastest);
    std::printf("  of the claim path's %.3f s: %.3f s until its process spoke, %.3f s handing messages over\n"
                "  (the claim waiting for Zelnor), %.3f s drawing steps after the outcome\n",
                c.process.claim, c.parts.starting, c.parts.telling, c.parts.drawingBehind);
}

} // namespace

int main(int argc, char* argv[])
{
    double gib = 12.0;
    bool loaded = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--loaded") {
            loaded = true;
        } else {
            gib = std::atof(argv[i]);
        }
    }
    const auto bytes = static_cast<uint64_t>(gib * 1024 * 1024 * 1024);
    linuxos::LinuxPlatform platformLinux({});
    os::setPlatform(&platformLinux);
    console::ConsoleEventLoop consoleLoop; // the claim runs here, no window to keep answering
    events::setEventLoop(&consoleLoop);

    if (gib <= 0 || !bench::fits(platformLinux, "claim_bench", gib)) {
        return 1;
    }
    std::printf("claimed %.2f GiB each way\n", gib);
    const Comparison quiet = compare(bytes, 3);
    printComparison("quiet:", bytes, quiet);
    std::optional<Comparison> busy;
    size_t busyThreads = 0;
    if (loaded) {
        BusyLoad load;
        busyThreads = load.threads();
        busy = compare(bytes, 7); // more rounds: the load makes single rounds vary more
    }
    if (busy) {
        printComparison(("loaded (" + std::to_string(busyThreads) + " busy threads, one per core):").c_str(), bytes,
                        *busy);
    }
    const auto ratio = [bytes](const Timing& way, const Timing& fastest) {
        return bench::rate(bytes, way) / bench::rate(bytes, fastest);
    };
    std::printf("ratio to the fastest plain way     quiet%s   (goal: the claim path at least 0.8)\n",
                busy ? "  loaded" : "");
    const auto row = [&](const char* name, Timing Comparison::*way) {
        std::printf("  %-30s %5.2f", name, ratio(quiet.*way, quiet.fastest));
        if (busy) {
            std::printf("   %5.2f", ratio((*busy).*way, busy->fastest));
        }
        std::printf("\n");
    };
    row("release claim path", &Comparison::process);
    row("  the same in-process", &Comparison::inProcess);
    row("malloc + memset", &Comparison::plain);
    std::printf("ratio release / malloc + memset  : %.2f\n", ratio(quiet.process, quiet.plain));
    std::printf("release free time: %.3f s (goal: under 0.1 s for 12 GiB)\n", quiet.process.release);
    return 0;
}
