#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"

#include "TestText.h"

#include <chrono>
#include <functional>
#include <thread>

#include <map>

namespace {
constexpr int64_t GiB = int64_t(1) << 30;
constexpr int64_t MiB = int64_t(1) << 20;
} // namespace

TEST_CASE("readStatusFigures")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.memory = os::MEMORYSTATUS{130132 * 1024, 32768 * 1024, 0, 0};
    int64_t bytes = -1, total = -1, free = -1, usage = -1;
    CHECK(ReadMemoryStatus(bytes, total, free, usage));
    CHECK(bytes == int64_t{130132} * 1024);
    CHECK(total == int64_t{130132});
    CHECK(free == int64_t{32768});
    CHECK(usage == int64_t{75});
}

TEST_CASE("failedStatusKeepsOrderOfWrites")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.memory = os::MEMORYSTATUS{1000, 500, 0, 0};
    int64_t bytes = -1, total = -1, free = -1, usage = -1;
    CHECK(!ReadMemoryStatus(bytes, total, free, usage));
    CHECK(bytes == int64_t{1000}); // the total is stored even then
    CHECK(total == int64_t{0}); // written before the division failed
    CHECK(free == int64_t{0});
    CHECK(usage == int64_t{-1}); // never reached
}

TEST_CASE("unreadableStatusChangesNothing")
{
    FakePlatform fake;
    FakeEventLoop events;
    int64_t bytes = 77, total = -1, free = -1, usage = -1;
    CHECK(!ReadMemoryStatus(bytes, total, free, usage));
    CHECK(total == int64_t{-1});
    CHECK(bytes == int64_t{77});
}

TEST_CASE("usageComesFromFreeFigure")
{
    FakePlatform fake;
    FakeEventLoop events;
    // More free than there is at all: the figures contradict each other and
    // count as unreadable, rather than a usage of "-100 %".
    fake.memory = os::MEMORYSTATUS{1000 * 1024, 2000 * 1024, 0, 0};
    int64_t bytes = 0, total = 0, free = 0, usage = 0;
    CHECK(!ReadMemoryStatus(bytes, total, free, usage));
    fake.memory = os::MEMORYSTATUS{1000 * 1024, -1024, 0, 0};
    CHECK(!ReadMemoryStatus(bytes, total, free, usage));
    fake.memory = os::MEMORYSTATUS{1000 * 1024, 1000 * 1024, 0, 0}; // all free is fine
    CHECK(ReadMemoryStatus(bytes, total, free, usage));
    CHECK(usage == int64_t{0});
    // The largest figures a 64-bit byte count can hold still compute.
    fake.memory = os::MEMORYSTATUS{INT64_MAX, INT64_MAX / 2, 0, 0};
    CHECK(ReadMemoryStatus(bytes, total, free, usage));
    CHECK(usage == int64_t{51});
}

TEST_CASE("planSizes")
{
    struct Row {
        const char* name;
        int64_t total;
        int64_t half;
        int64_t n;
        int64_t blockBytes;
    };
    const Row rows[] = {
        {"127 MB machine", int64_t(133255168), int64_t(66627584), int64_t(416422), int64_t(6662768)},
        {"5 bytes: 2.5 rounds to 2", int64_t(5), int64_t(2), int64_t(0), int64_t(16)},
        {"7 bytes: 3.5 rounds to 4", int64_t(7), int64_t(4), int64_t(0), int64_t(16)},
        {"largest 32-bit total", int64_t(2147483647), int64_t(1073741824), int64_t(6710886), int64_t(107374192)},
        {"24 GB machine is not capped", int64_t(25324892160), int64_t(12662446080), int64_t(79140288),
         int64_t(1266244624)},
        {"zero", int64_t(0), int64_t(0), int64_t(0), int64_t(16)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const auto plan = PlanRelease(row.total);
        CHECK(plan);
        CHECK(plan->half == row.half);
        CHECK(plan->n == row.n);
        CHECK(int64_t(plan->blockBytes) == row.blockBytes);
    }
}

TEST_CASE("releaseClaimsTenBlocksWithTenSteps")
{
    struct Row {
        const char* name;
        int64_t total;
        int64_t blockBytes;
    };
    const Row rows[] = {
        {"127 MB machine", int64_t(133255168), int64_t(6662768)},
        {"tiny total", int64_t(5), int64_t(16)},
        {"24 GB machine, blocks over the step size", int64_t(25324892160), int64_t(1266244624)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(row.total, row.total);
        fake.headroom->memTotal = 64 * GiB;
        fake.headroom->memAvailable = 64 * GiB;
        std::vector<int> steps;
        std::vector<uint64_t> populatedAtStep;
        const ReleaseResult r = ReleaseMemory(row.total, [&](int16_t p) {
            steps.push_back(p);
            uint64_t sum = 0;
            for (const auto& [off, bytes] : fake.populates) {
                sum += bytes;
            }
            populatedAtStep.push_back(sum);
            CHECK(fake.liveRegions == 10); // nothing freed before the last step
        });
        CHECK(r.completed);
        CHECK(r.stop == ReleaseStop::None);
        CHECK(r.claimedBytes == row.blockBytes * 10);
        CHECK(steps == (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        CHECK(fake.reserved == std::vector<uint64_t>(10, uint64_t(row.blockBytes)));
        for (size_t k = 0; k < 10; ++k) {
            // every byte of block k is resident when its step is drawn
            CHECK(populatedAtStep[k] == uint64_t(row.blockBytes) * (k + 1));
        }
        for (const auto& [off, bytes] : fake.populates) {
            CHECK(bytes <= kClaimStep);
        }
        CHECK(fake.liveRegions == 0); // all freed on return
        CHECK(fake.oomRaisedEver);
        CHECK(fake.oomRaisedWithRegions == 0); // raised before the first block
        CHECK(!fake.oomPreferred); // and put back once they are freed
    }
}

TEST_CASE("releaseQueriesTotalWhenUnknown")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.setRoomy(133255168, 133255168);
    int calls = 0;
    CHECK(ReleaseMemory(0, [&](int16_t) { ++calls; }).completed);
    CHECK(fake.reserved.front() == uint64_t{6662768});
    CHECK(calls == 10);
}

TEST_CASE("headroomRule")
{
    struct Row {
        const char* name;
        int64_t avail;
        int64_t swapFree;
        int64_t cgLimit; // 0: no cgroup limit
        int64_t cgUsage;
        int overcommit;
        int64_t commitFree;
        int64_t resident;
        int expected;
    };
    const Row rows[] = {
        // 16 GiB machine: the reserve is 1.6 GiB.
        {"plenty", 12 * GiB, int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0), 8 * GiB, int(HeadroomLimit::None)},
        {"available memory runs short", 9 * GiB, int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0), 8 * GiB,
         int(HeadroomLimit::Memory)},
        {"free swap counts as room", 9 * GiB, 2 * GiB, int64_t(0), int64_t(0), 0, int64_t(0), 8 * GiB,
         int(HeadroomLimit::None)},
        {"cgroup limit stops it", 12 * GiB, int64_t(0), 1 * GiB, 100 * MiB, 0, int64_t(0), 900 * MiB,
         int(HeadroomLimit::Cgroup)},
        {"cgroup with room", 12 * GiB, int64_t(0), 4 * GiB, 100 * MiB, 0, int64_t(0), 256 * MiB,
         int(HeadroomLimit::None)},
        {"strict overcommit stops it", 12 * GiB, int64_t(0), int64_t(0), int64_t(0), 2, 9 * GiB, 8 * GiB,
         int(HeadroomLimit::Commit)},
        {"commit ignored when not strict", 12 * GiB, int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0), 8 * GiB,
         int(HeadroomLimit::None)},
        {"reserve boundary exactly kept", 8 * GiB + 16 * GiB / 10, int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0),
         8 * GiB, int(HeadroomLimit::None)},
        {"one byte into the reserve", 8 * GiB + 16 * GiB / 10 - 1, int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0),
         8 * GiB, int(HeadroomLimit::Memory)},
        // Figures from a broken source: sums saturate, negatives count as nothing.
        {"largest figures saturate instead of wrapping", int64_t(INT64_MAX), int64_t(INT64_MAX), int64_t(INT64_MAX),
         int64_t(0), 2, int64_t(INT64_MAX), 8 * GiB, int(HeadroomLimit::None)},
        {"negative available memory counts as none", int64_t(-5), int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0),
         int64_t(1), int(HeadroomLimit::Memory)},
        {"negative swap does not eat the available memory", 12 * GiB, int64_t(INT64_MIN), int64_t(0), int64_t(0), 0,
         int64_t(0), 8 * GiB, int(HeadroomLimit::None)},
        {"cgroup usage above its limit", 12 * GiB, int64_t(0), 1 * GiB, int64_t(INT64_MAX), 0, int64_t(0), int64_t(1),
         int(HeadroomLimit::Cgroup)},
        {"a negative claim claims nothing", int64_t(0), int64_t(0), int64_t(0), int64_t(0), 0, int64_t(0),
         int64_t(INT64_MIN), int(HeadroomLimit::Memory)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        os::MemoryHeadroom h;
        h.memTotal = 16 * GiB;
        h.memAvailable = row.avail;
        h.swapFree = row.swapFree;
        if (row.cgLimit != 0) {
            h.cgroupLimit = row.cgLimit;
            h.cgroupUsage = row.cgUsage;
        }
        h.overcommitMode = row.overcommit;
        h.commitLimit = 20 * GiB;
        h.committedAs = 20 * GiB - row.commitFree;
        CHECK(int(CheckHeadroom(h, row.resident, row.resident).limit) == row.expected);
    }
}

TEST_CASE("what an automatic release can gain, and the claim sized to it")
{
    // A machine of 10 GiB: a reserve of 1 GiB, and 102 MiB the least gain worth a claim.
    struct Row {
        const char* name;
        int64_t available;
        int64_t threshold;
        int64_t swapFree;
        int64_t gain; // expected
        int64_t claim;
        bool worthwhile;
        std::function<void(os::MemoryHeadroom&)> also = {};
    };
    const int64_t least = int64_t{10} * GiB / 100;
    const auto zswap = [](int64_t pool) {
        return [pool](os::MemoryHeadroom& h) {
            h.zswap = true;
            h.zswapPoolLimit = pool;
        };
    };
    const Row rows[] = {
        // 90 % at /ABOVE=80: 2 GiB more available brings it to 70 %.
        {"no swap: cache gives nothing, programs' memory has nowhere to go", GiB, 80, 0, 0, 0, false},
        {"swap no larger than the reserve", GiB, 80, GiB, 0, 0, false},
        {"small swap: what it holds above the reserve", GiB, 80, 2 * GiB, GiB, 2 * GiB, true},
        {"large swap: what the threshold needs", GiB, 80, 8 * GiB, 2 * GiB, 3 * GiB, true},
        {"zswap keeps half of what moves, within its pool", GiB, 80, 8 * GiB, 2 * GiB, 3 * GiB, true, zswap(2 * GiB)},
        {"zswap with a pool full early", GiB, 80, 8 * GiB, 2 * GiB, 3 * GiB, true, zswap(GiB / 2)},
        {"zswap and small swap", GiB, 80, 2 * GiB, GiB / 2, GiB + GiB / 2, true, zswap(2 * GiB)},
        {"a cgroup limit: the claim cannot go past what is available", GiB, 80, 8 * GiB, 0, 0, false,
         [](os::MemoryHeadroom& h) {
             h.cgroupLimit = 4 * GiB;
             h.cgroupUsage = 3 * GiB;
         }},
        {"strict overcommit: the claim fits the commit room", GiB, 80, 8 * GiB, GiB, 2 * GiB, true,
         [](os::MemoryHeadroom& h) {
             h.overcommitMode = 2;
             h.commitLimit = 12 * GiB;
             h.committedAs = 9 * GiB;
         }},
        {"usage at 30 %: nothing needed", 7 * GiB, 80, 8 * GiB, 0, 0, false},
        {"95 % at /ABOVE=95: to 85 %", GiB / 2, 95, 8 * GiB, GiB, GiB + GiB / 2, true},
        {"/ABOVE=5 aims at none used: all programs' memory that swap can take", GiB, 5, 8 * GiB, 7 * GiB, 8 * GiB,
         true},
        {"swap room under the least worth a claim", GiB, 80, GiB + 50 * MiB, 50 * MiB, GiB + 50 * MiB, false},
        {"Windows: a claim takes available physical memory alone", GiB, 80, 8 * GiB, 0, 0, false,
         [](os::MemoryHeadroom& h) { h.swapCounted = false; }},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        os::MemoryHeadroom h;
        h.memTotal = 10 * GiB;
        h.memAvailable = row.available;
        h.swapFree = row.swapFree;
        if (row.also) {
            row.also(h);
        }
        const ReleaseEstimate e = EstimateRelease(h, row.threshold);
        CHECK(e.gain == row.gain);
        CHECK(e.claim == row.claim);
        CHECK(e.least == least);
        CHECK(e.Worthwhile() == row.worthwhile);
        // A claim sized so never meets the headroom rule's stop before it is whole.
        if (e.claim > 0) {
            CHECK(CheckHeadroom(h, e.claim, e.claim).limit == HeadroomLimit::None);
        }
    }
    // The least worth a claim: a hundredth of memory, never under 64 MB.
    CHECK(LeastWorthwhileGain(2 * GiB) == 64 * MiB);
    CHECK(LeastWorthwhileGain(100 * GiB) == GiB);
}

TEST_CASE("releaseStopsMidway")
{
    struct Row {
        const char* name;
        int memAvailable; // GiB from the third reading on
        int cgroupUsage; // GiB of a 20 GiB cgroup from the third reading on; -1: no cgroup
        int populateFailsAt;
        int stop;
        int limit;
    };
    const Row rows[] = {
        {"available memory", 1, -1, -1, int(ReleaseStop::Stopped), int(HeadroomLimit::Memory)},
        {"cgroup", 16, 18, -1, int(ReleaseStop::Stopped), int(HeadroomLimit::Cgroup)},
        {"populate refused", 16, -1, 2, int(ReleaseStop::Failed), int(HeadroomLimit::None)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        const int64_t total = 16 * GiB;
        fake.setRoomy(total, total);
        fake.populateFailsAt = row.populateFailsAt;
        fake.headroomHook = [&](os::MemoryHeadroom& h, int reading) {
            if (row.cgroupUsage >= 0) {
                h.cgroupLimit = 20 * GiB;
                h.cgroupUsage = reading >= 3 ? row.cgroupUsage * GiB : 0;
            }
            if (reading >= 3) {
                h.memAvailable = row.memAvailable * GiB;
            }
        };
        std::vector<int> steps;
        const ReleaseResult r = ReleaseMemory(total, [&](int16_t p) { steps.push_back(p); });
        CHECK(!r.completed);
        CHECK(int(r.stop) == row.stop);
        CHECK(int(r.limit) == row.limit);
        CHECK(r.claimedBytes == 512 * MiB); // two steps of 256 MiB
        CHECK(r.neededBytes == int64_t{858993472} * 10);
        CHECK(steps.empty()); // the first block (819 MiB) was never finished
        CHECK(fake.liveRegions == 0);
        CHECK(!fake.oomPreferred);
        if (r.stop == ReleaseStop::Failed) {
            CHECK(r.failure == ReleaseFailure::PopulateRefused);
        }
    }
}

TEST_CASE("claimStepFollowsRoom")
{
    struct Row {
        const char* name;
        int64_t room;
        int64_t step;
    };
    const Row rows[] = {
        {"plenty of room: the largest step", 20 * GiB, 256 * MiB},
        {"exactly four largest steps", 1 * GiB, 256 * MiB},
        {"a quarter of what is left", 400 * MiB, 100 * MiB},
        {"never under a few MiB", 10 * MiB, 4 * MiB},
        {"no room at all", int64_t(0), 4 * MiB},
        {"inside the reserve", -1 * GiB, 4 * MiB},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(int64_t(ClaimStep(row.room)) == row.step);
    }
}

TEST_CASE("stepFollowsPace")
{
    struct Row {
        const char* name;
        int64_t bytes;
        int64_t microseconds;
        int64_t step;
    };
    const Row rows[] = {
        {"fast memory: the largest step", 256 * MiB, int64_t(5000), 256 * MiB},
        {"slow memory: what 10 ms bring", 256 * MiB, int64_t(1000000 - 1), int64_t(4 * MiB)},
        {"very slow memory: the least step", 4 * MiB, int64_t(2000000), 4 * MiB},
        {"no measurable time", 256 * MiB, int64_t(0), 256 * MiB},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(int64_t(StepForPace(uint64_t(row.bytes), std::chrono::microseconds(row.microseconds))) == row.step);
    }
}

// Memory that comes in slowly is claimed in short steps: a limit lowered
// meanwhile is seen within a moment, not after a quarter of a gigabyte.
TEST_CASE("slowMemoryIsClaimedInShortSteps")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.setRoomy(2 * GiB, 2 * GiB);
    // A slow machine: a millisecond a MiB.
    fake.populateHook = [](uint64_t bytes) { std::this_thread::sleep_for(std::chrono::microseconds(bytes >> 10)); };
    const ReleaseResult r = ReleaseMemory(2 * GiB, [](int16_t) {});
    CHECK(r.completed);
    CHECK(fake.populates.front().second == uint64_t(107374192)); // the first block whole: nothing measured yet
    for (size_t i = 1; i < fake.populates.size(); ++i) {
        CHECK_MESSAGE(fake.populates[i].second <= 32 * MiB,
                      "step " << i << ": " << fake.populates[i].second << " bytes");
    }
}

// A short remainder at the end of a block can go in faster than the clock can
// tell (seen under Wine); it says nothing about the pace, so the cap stays.
TEST_CASE("a remainder too short to time keeps the step cap")
{
    using namespace std::chrono_literals;
    const uint64_t cap = 10 * MiB;
    CHECK(NextTimeCap(cap, 1000, 0ns) == cap);
    CHECK(NextTimeCap(cap, kMinClaimStep - 1, 1ns) == cap);
    CHECK(NextTimeCap(cap, kMinClaimStep, 0ns) == kClaimStep); // a real step with no time: as fast as it gets
    CHECK(NextTimeCap(cap, 32 * MiB, 20ms) == StepForPace(32 * MiB, 20ms));
}

// A neighbour grows while the release claims: each step is at most a quarter
// of the room left above the reserve at its reading (or the few MiB floor),
// so the release stops close to the reserve and never steps over it.
TEST_CASE("stepsShrinkNearTheReserve")
{
    FakePlatform fake;
    FakeEventLoop events;
    const int64_t total = 16 * GiB; // reserve 1.6 GiB
    fake.setRoomy(total, total);
    fake.headroom->memAvailable = total / 10 + 8 * GiB + 64 * MiB; // just enough for the 8 GiB claim
    std::vector<int64_t> roomAtReading;
    fake.headroomHook = [&](os::MemoryHeadroom& h, int reading) {
        // Our own claim takes what it populated; the neighbour 300 MiB a reading.
        uint64_t ours = 0;
        for (const auto& [off, bytes] : fake.populates) {
            ours += bytes;
        }
        h.memAvailable = total / 10 + 8 * GiB + 64 * MiB - int64_t(ours) - reading * 300 * MiB;
        roomAtReading.push_back(h.memAvailable - total / 10);
    };
    const ReleaseResult r = ReleaseMemory(total, [](int16_t) {});
    CHECK(r.stop == ReleaseStop::Stopped);
    CHECK(r.limit == HeadroomLimit::Memory);
    CHECK(fake.populates.size() >= 3);
    for (size_t i = 0; i < fake.populates.size(); ++i) {
        const int64_t room = roomAtReading[i + 1]; // reading 0 is the check before claiming
        const uint64_t bytes = fake.populates[i].second;
        CHECK_MESSAGE(bytes <= std::max<uint64_t>(kMinClaimStep, uint64_t(room) / 4),
                      "step " << i << " of " << bytes << " bytes with " << room << " bytes of room");
        CHECK(int64_t(bytes) <= room); // never into the reserve
    }
    CHECK(fake.populates.back().second < 256 * MiB); // the last steps were short ones
    CHECK(r.roomBytes < int64_t(kMinClaimStep)); // stopped within a few MiB of the reserve
    CHECK(fake.liveRegions == 0);
}

TEST_CASE("releaseRefusedBeforeClaiming")
{
    struct Row {
        const char* name;
        std::u16string source;
        int stop;
        int limit;
        int failure;
        int64_t room;
    };
    const Row rows[] = {
        {"too little available", u"memory", int(ReleaseStop::Refused), int(HeadroomLimit::Memory),
         int(ReleaseFailure::None), 9 * GiB - 16 * GiB / 10},
        {"inside a small cgroup", u"cgroup", int(ReleaseStop::Refused), int(HeadroomLimit::Cgroup),
         int(ReleaseFailure::None), 1 * GiB - 100 * MiB - GiB / 10},
        {"strict overcommit", u"commit", int(ReleaseStop::Refused), int(HeadroomLimit::Commit),
         int(ReleaseFailure::None), 9 * GiB - 16 * GiB / 10},
        {"headroom unreadable", u"unreadable", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::HeadroomUnreadable), int64_t(0)},
        {"address space refused", u"reserve", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::ReserveRefused), int64_t(0)},
        {"an error part-way through reserving", u"throws", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::Unexpected), int64_t(0)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        const int64_t total = 16 * GiB;
        fake.setRoomy(total, total);
        const std::map<std::u16string, std::function<void()>> setup = {
            {u"memory", [&] { fake.headroom->memAvailable = 9 * GiB; }},
            {u"cgroup",
             [&] {
                 fake.headroom->cgroupLimit = 1 * GiB;
                 fake.headroom->cgroupUsage = 100 * MiB;
             }},
            {u"commit",
             [&] {
                 fake.headroom->overcommitMode = 2;
                 fake.headroom->commitLimit = 10 * GiB;
                 fake.headroom->committedAs = 1 * GiB;
             }},
            {u"unreadable", [&] { fake.headroom.reset(); }},
            {u"throws", [&] { fake.reserveThrowsAt = 4; }},
            {u"reserve", [&] { fake.reserveFails = true; }},
        };
        setup.at(row.source)();
        int steps = 0;
        const ReleaseResult r = ReleaseMemory(total, [&](int16_t) { ++steps; });
        CHECK(!r.completed);
        CHECK(int(r.stop) == row.stop);
        CHECK(int(r.limit) == row.limit);
        CHECK(int(r.failure) == row.failure);
        CHECK(r.roomBytes == row.room);
        CHECK(r.claimedBytes == int64_t{0});
        CHECK(steps == 0);
        CHECK(fake.populates.empty());
        CHECK(fake.liveRegions == 0);
        CHECK(!fake.oomPreferred);
        // Refused on the figures alone: the preference was never raised at all.
        CHECK(fake.oomRaisedEver == (r.stop == ReleaseStop::Failed && row.source != u"unreadable"));
        if (r.stop == ReleaseStop::Refused) {
            CHECK(r.neededBytes == int64_t{858993472} * 10);
            CHECK(r.reserveBytes == (r.limit == HeadroomLimit::Cgroup ? GiB / 10 : 16 * GiB / 10));
        }
        if (r.failure == ReleaseFailure::Unexpected) {
            CHECK(!r.detail.empty()); // the error's own words are kept for the message
        }
    }
}

// A stop tells whether free swap counted as room, as the platform's figures said.
TEST_CASE("a stop carries whether swap counted")
{
    for (const bool swapCounted : {true, false}) {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 4 * GiB);
        fake.headroom->memAvailable = GiB;
        fake.headroom->swapCounted = swapCounted;
        const ReleaseResult r = ReleaseMemory(0, [](int16_t) {});
        CHECK(r.stop == ReleaseStop::Refused);
        CHECK(r.limit == HeadroomLimit::Memory);
        CHECK(r.swapCounted == swapCounted);
    }
}

// A runner elsewhere (the claim's own process on Linux) takes the claim's place:
// its steps reach the window as the claim's own would, its outcome is the release's.
TEST_CASE("releaseRunsWhereTheRunnerSays")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.setRoomy(16 * GiB, 16 * GiB);
    std::vector<int> drawn;
    int64_t totalGiven = 0;
    const ClaimRunner elsewhere = [&totalGiven](int64_t totalPhys, const ClaimProgress& step) {
        totalGiven = totalPhys;
        step(10, 100);
        step(20, 200);
        ReleaseResult r;
        r.stop = ReleaseStop::Failed;
        r.failure = ReleaseFailure::EndedBySystem;
        r.claimedBytes = 200;
        return r;
    };
    const ReleaseResult r = ReleaseMemory(
        8 * GiB, [&](int16_t p) { drawn.push_back(p); }, elsewhere);
    CHECK(totalGiven == 8 * GiB);
    CHECK(drawn == std::vector<int>{10, 20});
    CHECK(r.failure == ReleaseFailure::EndedBySystem);
    CHECK(r.claimedBytes == 200);
    CHECK(fake.reserved.empty()); // nothing claimed here
    // Without a runner the claim is this process's own again.
    CHECK(ReleaseMemory(8 * GiB, [](int16_t) {}).completed);
    CHECK(fake.reserved.size() == 10);
    // A total not read yet is read before the runner hears it.
    CHECK(ReleaseMemory(
              0, [](int16_t) {}, elsewhere)
              .failure
          == ReleaseFailure::EndedBySystem);
    CHECK(totalGiven == 16 * GiB);
}

// One release at a time in the session: while another copy's release holds the
// guard nothing is claimed, and the stop says why; each release takes the guard.
TEST_CASE("a release waits for no other: another copy's release under way claims nothing")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.setRoomy(16 * GiB, 16 * GiB);
    fake.releaseElsewhere = true;
    int steps = 0;
    const ReleaseResult busy = ReleaseMemory(0, [&](int16_t) { ++steps; });
    CHECK(!busy.completed);
    CHECK(busy.stop == ReleaseStop::Failed);
    CHECK(busy.failure == ReleaseFailure::AnotherRelease);
    CHECK(busy.claimedBytes == 0);
    CHECK(fake.reserved.empty());
    CHECK(steps == 0);
    CHECK(StopLine(busy) == u"メモリ開放を中止しました: ほかの開放が進行中です、何も確保していません。"s);
    fake.releaseElsewhere = false;
    CHECK(ReleaseMemory(0, [&](int16_t) { ++steps; }).completed);
    CHECK(fake.releasesGuarded == 1);
    CHECK(steps == 10);
}
