/*
 * Exercises the parsers for the kernel's memory files with literal text, from single numbers up to
 * a memory status, a cgroup limit and the accounting of a release. Meminfo text goes through
 * parseMeminfo and then memoryStatusFrom, and bad input may be stopped at either step. Cgroup
 * limits are looked up through a reader function, which lets a map stand in for the file system.
 * The recurring rule is that a missing figure may have a fallback or stay empty, whereas a garbled
 * figure in use makes the whole status fail.
 */
#include "platform/procfs/Meminfo.h"

#include "TestText.h"

#include <map>

using os::MEMORYSTATUS;
using namespace procfs;

TEST_CASE("figures in bytes")
{
    const auto info = parseMeminfo("MemTotal:       24683572 kB\n"
                                   "MemFree:        24200356 kB\n"
                                   "MemAvailable:   24394120 kB\n"
                                   "Buffers:           21576 kB\n"
                                   "SwapTotal:       1048576 kB\n"
                                   "SwapFree:         524288 kB\n"
                                   "CommitLimit:    12341784 kB\n"
                                   "Committed_AS:     372456 kB\n"
                                   "HugePages_Total:       0\n");
    // REQUIRE ends the test case when there is no value, so the dereferences below are not
    // reached; a failed CHECK would carry on into them.
    REQUIRE(info);
    CHECK(*info->memTotal == int64_t{24683572} * 1024);
    CHECK(*info->memAvailable == int64_t{24394120} * 1024);
    CHECK(*info->swapFree == int64_t{524288} * 1024);
    CHECK(*info->commitLimit == int64_t{12341784} * 1024);
    CHECK(*info->committedAs == int64_t{372456} * 1024);
    const auto st = memoryStatusFrom(*info);
    REQUIRE(st);
    CHECK(st->dwTotalPhys == int64_t{24683572} * 1024);
    CHECK(st->dwAvailPhys == int64_t{24394120} * 1024);
    // The page file figures come from SwapTotal and SwapFree; CommitLimit is parsed above but does
    // not feed them.
    CHECK(st->dwTotalPageFile == int64_t{1048576} * 1024);
    CHECK(st->dwAvailPageFile == int64_t{524288} * 1024);
}

TEST_CASE("available memory and its fallbacks")
{
    struct Row {
        const char* name;
        std::string text;
        int64_t avail;
    };
    // The bound is inclusive: with MemTotal at 1000 kB, a MemAvailable of 1000 kB is believed,
    // while 1001 kB is discarded for MemFree, giving 100 * 1024 = 102400 bytes. A zero is a real
    // figure and not a missing one. The last row has no MemFree, so its result can come from
    // nothing but MemAvailable.
    const Row rows[] = {
        {"MemAvailable used", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\n", 600 * 1024},
        {"MemAvailable equal to MemTotal is believed", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 1000 kB\n",
         1000 * 1024},
        {"missing MemAvailable means MemFree", "MemTotal: 1000 kB\nMemFree: 100 kB\n", 100 * 1024},
        {"MemAvailable above MemTotal means MemFree", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 1001 kB\n",
         100 * 1024},
        {"nothing free", "MemTotal: 1000 kB\nMemFree: 0 kB\nMemAvailable: 0 kB\n", 0},
        {"a garbled line of a figure not used is passed over",
         "MemTotal: 1000 kB\nBuffers: lots\nMemAvailable: 600 kB\nHugePages_Total:       0\n", 600 * 1024},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const auto info = parseMeminfo(row.text);
        REQUIRE(info);
        const auto st = memoryStatusFrom(*info);
        REQUIRE(st);
        CHECK(st->dwAvailPhys == row.avail);
    }
}

TEST_CASE("malformed or contradictory figures are a failure")
{
    struct Row {
        const char* name;
        std::string text;
    };
    // The garbled rows differ from good text by little: "6O0" holds the letter O, "600 MB" has the
    // wrong unit, and "12 34" is two numbers. A repeated name counts too, as the bad second
    // MemAvailable spoils the good first one. Garbled CommitLimit and Committed_AS lines are
    // failures even though the memory and swap figures can do without them.
    const Row rows[] = {
        {"empty", ""},
        {"no MemTotal", "MemFree: 100 kB\nMemAvailable: 600 kB\n"},
        {"not a number", "MemTotal: lots kB\nMemFree: 100 kB\n"},
        {"negative", "MemTotal: -5 kB\nMemFree: 100 kB\n"},
        {"no unit", "MemTotal: 1000\nMemFree: 100 kB\n"},
        {"overflows 64 bits", "MemTotal: 9223372036854775807 kB\nMemFree: 1 kB\n"},
        {"binary garbage", std::string("\x01\x02MemTotal:\xff\xfe kB\n", 17)},
        {"no available figure at all", "MemTotal: 1000 kB\n"},
        {"more free than total", "MemTotal: 1000 kB\nMemFree: 2980 kB\n"},
        {"more free than total behind a bad MemAvailable",
         "MemTotal: 1000 kB\nMemFree: 2980 kB\nMemAvailable: 5000 kB\n"},
        {"more swap free than swap",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nSwapTotal: 10 kB\nSwapFree: 9007199254740991 kB\n"},
        // A garbled line of another figure in use is no reason to take a different one.
        {"garbled MemAvailable, not MemFree instead", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 6O0 kB\n"},
        {"garbled MemFree", "MemTotal: 1000 kB\nMemFree: -100 kB\nMemAvailable: 600 kB\n"},
        {"a second, garbled MemAvailable", "MemTotal: 1000 kB\nMemAvailable: 600 kB\nMemAvailable: 600 MB\n"},
        {"garbled SwapTotal", "MemTotal: 1000 kB\nMemAvailable: 600 kB\nSwapTotal: 1e6 kB\nSwapFree: 10 kB\n"},
        {"garbled SwapFree", "MemTotal: 1000 kB\nMemAvailable: 600 kB\nSwapTotal: 10 kB\nSwapFree: kB\n"},
        {"garbled CommitLimit", "MemTotal: 1000 kB\nMemAvailable: 600 kB\nCommitLimit: 12 34 kB\n"},
        {"garbled Committed_AS", "MemTotal: 1000 kB\nMemAvailable: 600 kB\nCommitted_AS: 99999999999999999999 kB\n"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const auto info = parseMeminfo(row.text);
        // The extra parentheses are needed because doctest takes a bare expression apart and does
        // not accept || at its top level.
        CHECK((!info || !memoryStatusFrom(*info)));
    }
}

TEST_CASE("numbers of the kernel's files")
{
    struct Row {
        const char* name;
        std::string text;
        std::optional<int64_t> number; // parseProcNumber
        std::optional<int64_t> limit; // parseCgroupLimit
    };
    // The two parsers part ways on the v1 row: 2^63 - 4096 is a valid number but means no limit.
    // On the other rows they agree, so a limit of "0" is a limit of zero bytes and not an absent
    // one. Trailing letters, a sign, empty text and values past 64 bits give no value in either,
    // while a missing newline is accepted.
    const Row rows[] = {
        {"v2 max", "max\n", std::nullopt, std::nullopt},
        {"v1 unlimited", "9223372036854771712\n", int64_t{9223372036854771712}, std::nullopt},
        {"one GiB", "1073741824\n", int64_t{1073741824}, int64_t{1073741824}},
        {"overcommit mode", "2\n", int64_t{2}, int64_t{2}},
        {"no newline", "0", int64_t{0}, int64_t{0}},
        {"garbage after digits", "12ab\n", std::nullopt, std::nullopt},
        {"sign", "-1\n", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"past 64 bits", "99999999999999999999\n", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(parseProcNumber(row.text) == row.number);
        CHECK(parseCgroupLimit(row.text) == row.limit);
    }
}

TEST_CASE("a process's memory cgroup")
{
    // Of the three lines the second is chosen, because "memory" is among its controllers; the v1
    // flag tells the caller which hierarchy layout the path belongs to.
    const auto v1 = parseProcCgroup("9:name=systemd:/\n4:cpu,memory:/jobs/a\n0::/\n");
    REQUIRE(v1);
    CHECK(v1->path == "/jobs/a");
    CHECK(v1->v1);
    const auto v2 = parseProcCgroup("0::/user.slice/app.scope\n");
    REQUIRE(v2);
    CHECK(v2->path == "/user.slice/app.scope");
    CHECK_FALSE(v2->v1);
    CHECK_FALSE(parseProcCgroup("nonsense\n"));
}

TEST_CASE("the tightest cgroup limit up the hierarchy")
{
    // cgroup v2: the parent leaves less room than the process's own group.
    std::map<std::string, std::string> files = {
        {"proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/app.scope/memory.current", "1000\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "1048576\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "1000000\n"},
    };
    // The map is captured by reference, so the later changes to files are seen through this same
    // reader. Names have no leading slash, and an unknown name gives no value, as a missing file
    // would.
    const FileReader read = [&files](const std::string& name) -> std::optional<std::string> {
        const auto it = files.find(name);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    // The process's own group says "max" and sets no bound, so the parent decides, with 1048576 -
    // 1000000 = 48576 bytes left. Limit and usage must come from the same group; pairing the
    // parent's limit with the child's usage of 1000 would overstate the room.
    auto limit = tightestCgroupLimit(read);
    REQUIRE(limit);
    CHECK(limit->limit == 1048576);
    CHECK(limit->usage == 1000000);

    // With "max" at both levels there is no limit to report, whatever the usage files say.
    files["sys/fs/cgroup/user.slice/memory.max"] = "max\n";
    CHECK_FALSE(tightestCgroupLimit(read));
    // Without proc/self/cgroup the group is unknown, which also ends in no limit.
    files.clear();
    CHECK_FALSE(tightestCgroupLimit(read));
}

// What a release is measured by: available as the report has it, the file cache
// without shared memory (tmpfs is no file a release can drop), free swap, and
// the pages written to swap in bytes; a missing figure stays empty.
TEST_CASE("the accounting a release is measured by")
{
    const std::string meminfo
        = "MemTotal:       24000000 kB\nMemFree:         1000000 kB\n"
          "MemAvailable:   17000000 kB\nCached:         16500000 kB\n"
          "Shmem:            500000 kB\nSwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n";
    // pswpout counts pages, so the page size passed below turns it into bytes: 262144 * 4096 =
    // 1073741824. The neighbouring pswpin line has a different value, so taking the wrong counter
    // would show.
    const std::string vmstat = "nr_free_pages 250000\npswpin 12\npswpout 262144\npgfault 99\n";
    const auto a = procfs::accountingFrom(meminfo, vmstat, 4096);
    REQUIRE(a);
    CHECK(a->available == std::optional<int64_t>(int64_t{17000000} * 1024));
    // Cached less Shmem: 16500000 - 500000 = 16000000 kB.
    CHECK(a->fileCache == std::optional<int64_t>(int64_t{16000000} * 1024));
    CHECK(a->swapFree == std::optional<int64_t>(int64_t{1048576} * 1024));
    CHECK(a->swappedOut == std::optional<int64_t>(int64_t{262144} * 4096));

    // No vmstat, no Cached line, no swap lines: those stay empty.
    const auto bare
        = procfs::accountingFrom(std::string("MemTotal: 1000 kB\nMemAvailable: 500 kB\n"), std::nullopt, 4096);
    // The result as a whole is present although three of its four figures are not, so callers have
    // to test each figure before using it.
    REQUIRE(bare);
    CHECK(bare->available == std::optional<int64_t>(500 * 1024));
    CHECK(!bare->fileCache);
    CHECK(!bare->swapFree);
    CHECK(!bare->swappedOut);
    // A counter that is not a number is not guessed at; meminfo unusable: nothing.
    CHECK(!procfs::accountingFrom(meminfo, std::string("pswpout x1\n"), 4096)->swappedOut);
    // Meminfo is the part that cannot be missing: good vmstat text alone yields no accounting.
    CHECK(!procfs::accountingFrom(std::nullopt, vmstat, 4096));
    // Text without a MemTotal line counts as unusable too, even though its MemFree line is well
    // formed.
    CHECK(!procfs::accountingFrom(std::string("MemFree: 5 kB\n"), vmstat, 4096));
    // pswpout's name must match whole: pswpout_zswap is another counter.
    CHECK(procfs::parseVmstatField("pswpoutx 5\npswpout 7\n", "pswpout") == std::optional<int64_t>(7));
}
