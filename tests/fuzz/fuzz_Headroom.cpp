// The meminfo and cgroup readers and the headroom rule on hostile text: no crash,
// no undefined arithmetic (UBSan stops the run), and answers that hold together.
#include "memory/MMemoryCheck.h"
#include "platform/procfs/Meminfo.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three texts separated by NUL bytes: meminfo, a cgroup limit, a cgroup usage.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t a = all.find('\0');
    const std::string_view meminfo = all.substr(0, a);
    const std::string_view rest = a == std::string_view::npos ? std::string_view() : all.substr(a + 1);
    const size_t b = rest.find('\0');
    const std::string_view limitText = rest.substr(0, b);
    const std::string_view usageText = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

    procfs::parseProcCgroup(all);
    const auto info = procfs::parseMeminfo(meminfo);
    if (!info) {
        return 0;
    }
    const auto st = procfs::memoryStatusFrom(*info);
    if (!st) {
        return 0;
    }
    if (st->dwAvailPhys < 0 || st->dwAvailPhys > st->dwTotalPhys
        || (info->swapTotal && info->swapFree && *info->swapFree > *info->swapTotal)) {
        std::abort(); // figures handed on must hold together
    }
    os::MemoryHeadroom h;
    h.memTotal = st->dwTotalPhys;
    h.memAvailable = st->dwAvailPhys;
    h.swapFree = info->swapFree.value_or(0);
    h.commitLimit = info->commitLimit.value_or(0);
    h.committedAs = info->committedAs.value_or(0);
    h.overcommitMode = size % 3;
    h.cgroupLimit = procfs::parseCgroupLimit(limitText);
    h.cgroupUsage = procfs::parseProcNumber(usageText).value_or(0);
    for (const int64_t claim : {int64_t{0}, int64_t{1}, st->dwTotalPhys / 2, INT64_MAX, INT64_MIN}) {
        const HeadroomCheck check = CheckHeadroom(h, claim, claim);
        const uint64_t step = ClaimStep(check.room);
        if (step < kMinClaimStep || step > kClaimStep) {
            std::abort();
        }
        // A claim of nothing can only be refused when the room is already gone.
        if (claim == 0 && check.limit != HeadroomLimit::None && check.room >= 0) {
            std::abort();
        }
    }
    return 0;
}
