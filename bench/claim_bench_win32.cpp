// How fast memory becomes resident on Windows: the release's own claim path
// (reserve, then commit and write step by step on two threads) against plain
// VirtualAlloc + writing every page, on one thread and on two. Prints rates and
// ratios; claims twice the given size for the release (it takes half of the
// total it is given).
//   claim_bench.exe [GiB]   (default 4)
#include "platform/win32/WindowsApi.h"

#include "bench/ClaimBench.h"
#include "platform/console/ConsoleEventLoop.h"
#include "platform/win32/Win32Platform.h"

#include <thread>
#include <vector>

namespace {
using bench::Clock;
using bench::seconds;
using bench::Timing;

size_t pageSize()
{
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

void writePages(volatile char* from, volatile char* to, size_t page)
{
    for (volatile char* p = from; p < to; p += page) {
        *p = 1;
    }
}

template <int Threads> Timing virtualAllocWrite(uint64_t bytes)
{
    const size_t block = bytes / 10;
    const size_t page = pageSize();
    std::vector<char*> blocks;
    const auto start = Clock::now();
    for (int k = 0; k < 10; ++k) {
        auto* p = static_cast<char*>(::VirtualAlloc(nullptr, block, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (p == nullptr) {
            std::fprintf(stderr, "VirtualAlloc failed (%lu)\n", ::GetLastError());
            std::exit(1);
        }
        if constexpr (Threads == 1) {
            writePages(p, p + block, page);
        } else {
            const size_t half = block / 2 / page * page;
            std::thread helper([=] { writePages(p + half, p + block, page); });
            writePages(p, p + half, page);
            helper.join();
        }
        blocks.push_back(p);
    }
    const auto full = Clock::now();
    for (char* p : blocks) {
        ::VirtualFree(p, 0, MEM_RELEASE);
    }
    return {seconds(start, full), seconds(full, Clock::now())};
}
} // namespace

int main(int argc, char* argv[])
{
    const double gib = argc > 1 ? std::atof(argv[1]) : 4.0;
    const auto bytes = static_cast<uint64_t>(gib * 1024 * 1024 * 1024);
    win32::Win32Platform platformWin32;
    os::setPlatform(&platformWin32);
    console::ConsoleEventLoop consoleLoop; // the claim runs here, no window to keep answering
    events::setEventLoop(&consoleLoop);

    if (!bench::fits(platformWin32, "claim_bench", gib)) {
        return 1;
    }
    const auto warm = virtualAllocWrite<2>;
    const Timing plain = bench::best(virtualAllocWrite<1>, warm, bytes, 3);
    const Timing two = bench::best(virtualAllocWrite<2>, warm, bytes, 3);
    const Timing release = bench::best([](uint64_t b) { return bench::releasePath(b); }, warm, bytes, 3);
    auto rate = [&](const Timing& t) { return bench::rate(bytes, t); };

    std::printf("claimed %.2f GiB each way\n", gib);
    bench::printWay("release claim path", bytes, release);
    bench::printWay("VirtualAlloc + write", bytes, plain);
    bench::printWay("the same, 2 threads", bytes, two);
    std::printf("ratio release / VirtualAlloc + write: %.2f (goal: at least 0.8)\n", rate(release) / rate(plain));
    std::printf("ratio release / the same, 2 threads : %.2f\n", rate(release) / rate(two));
    std::printf("release free time: %.3f s\n", release.release);
    return 0;
}
