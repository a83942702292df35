/*
 * Turns the text of the kernel's memory files into figures, giving nullopt where a needed one is
 * missing or contradictory. For the whole machine, accountingFrom passes the meminfo text through
 * parseMeminfo and memoryStatusFrom, then adds a swap counter from vmstat. For cgroups,
 * tightestCgroupLimit gets the process's path from parseProcCgroup and compares the limits from
 * there up to the root. Numbers on both routes end in parseDecimal. Files are reached only through
 * the reader given to tightestCgroupLimit, and no state is kept between calls.
 */
#include "platform/procfs/Meminfo.h"

#include "platform/CheckedMath.h"
#include "platform/Text.h"

#include <charconv>

namespace procfs {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Accepts digits only, from first to last: from_chars skips no leading blanks, so callers trim
// first.
std::optional<int64_t> parseDecimal(std::string_view s)
{
    if (s.empty()) {
        return std::nullopt;
    }
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check rejects trailing text such as "12x", the error code rejects a number too big
    // for 64 bits, and the sign check is needed because from_chars accepts a minus.
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) {
        return std::nullopt;
    }
    return v;
}

// "  24683572 kB" -> bytes
std::optional<int64_t> parseKilobytes(std::string_view value)
{
    value = trim(value);
    // Three characters are the least that can hold a digit and the unit; "5kB" passes, a bare "kB"
    // does not.
    if (value.size() < 3 || value.substr(value.size() - 2) != "kB") {
        return std::nullopt;
    }
    const auto kb = parseDecimal(trim(value.substr(0, value.size() - 2)));
    if (!kb) {
        return std::nullopt;
    }
    // For the figure above, 24683572 * 1024 = 25275977728 bytes.
    return checked::mul<int64_t>(*kb, 1024);
}

} // namespace

std::optional<Meminfo> parseMeminfo(std::string_view text)
{
    Meminfo info;
    struct Field {
        std::string_view key;
        std::optional<int64_t> Meminfo::*member;
    };
    // Pairs each key with the member it fills, so another figure needs only a member and a row
    // here.
    static constexpr Field fields[] = {
        {"MemTotal", &Meminfo::memTotal},
        {"MemFree", &Meminfo::memFree},
        {"MemAvailable", &Meminfo::memAvailable},
        {"SwapTotal", &Meminfo::swapTotal},
        {"SwapFree", &Meminfo::swapFree},
        {"CommitLimit", &Meminfo::commitLimit},
        {"Committed_AS", &Meminfo::committedAs},
        {"Cached", &Meminfo::cached},
        {"Shmem", &Meminfo::shmem},
    };
    for (const std::string_view line : splitLines(text)) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, colon);
        for (const Field& f : fields) {
            // The whole key must match: "SwapCached" does not count as "Cached". If a key came
            // twice, the later line would win.
            if (key == f.key) {
                const auto bytes = parseKilobytes(line.substr(colon + 1));
                if (!bytes) {
                    return std::nullopt;
                }
                info.*(f.member) = bytes;
            }
        }
    }
    if (!info.memTotal) {
        return std::nullopt;
    }
    return info;
}

std::optional<int64_t> parseVmstatField(std::string_view text, std::string_view name)
{
    for (const std::string_view line : splitLines(text)) {
        // The space after the name keeps a longer counter that begins with the same letters from
        // matching; the size test comes first so that the index stays inside the line.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ') {
            return parseProcNumber(line.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<os::MemoryAccounting> accountingFrom(const std::optional<std::string>& meminfo,
                                                   const std::optional<std::string>& vmstat, int64_t pageSize)
{
    // Both steps must succeed before anything is filled in, so `info` can be dereferenced below
    // without another test.
    const auto info = meminfo ? parseMeminfo(*meminfo) : std::nullopt;
    const auto st = info ? memoryStatusFrom(*info) : std::nullopt;
    if (!st) {
        return std::nullopt;
    }
    os::MemoryAccounting a;
    a.available = st->dwAvailPhys;
    if (info->cached) {
        // Shmem is part of Cached but has no file behind it: 1000 cached with 300 shared gives
        // 700. The floor of 0 covers a Shmem larger than Cached.
        a.fileCache = std::max<int64_t>(*info->cached - info->shmem.value_or(0), 0);
    }
    a.swapFree = info->swapFree;
    // Pages written to swap (zswap's included), counted in pages.
    if (const auto pages = vmstat ? parseVmstatField(*vmstat, "pswpout") : std::nullopt) {
        a.swappedOut = *pages * pageSize;
    }
    return a;
}

std::optional<os::MEMORYSTATUS> memoryStatusFrom(const Meminfo& info)
{
    if (!info.memTotal) {
        return std::nullopt;
    }
    os::MEMORYSTATUS st;
    st.dwTotalPhys = *info.memTotal;
    if (info.memAvailable && *info.memAvailable <= *info.memTotal) {
        st.dwAvailPhys = *info.memAvailable;
    } else if (info.memFree && *info.memFree <= *info.memTotal) {
        st.dwAvailPhys = *info.memFree;
    } else {
        // No free figure, or more free than there is: figures that contradict
        // each other count as unreadable rather than as a made-up usage.
        return std::nullopt;
    }
    // Missing swap figures count as no swap, unlike missing memory figures, which fail the whole
    // call.
    st.dwTotalPageFile = info.swapTotal.value_or(0);
    st.dwAvailPageFile = info.swapFree.value_or(0);
    if (info.swapTotal && info.swapFree && *info.swapFree > *info.swapTotal) {
        return std::nullopt; // more swap free than there is: unreadable too
    }
    return st;
}

std::optional<int64_t> parseProcNumber(std::string_view text)
{
    return parseDecimal(trim(text));
}

std::optional<int64_t> parseCgroupLimit(std::string_view text)
{
    const auto v = parseProcNumber(text);
    // cgroup v1 writes "no limit" as the largest page-aligned 63-bit value.
    constexpr int64_t unlimited = int64_t{1} << 62;
    // The word "max" already fails as a number. The v1 value 9223372036854771712 is above 2^62
    // (4611686018427387904), so it ends here as well.
    if (!v || *v >= unlimited) {
        return std::nullopt;
    }
    return v;
}

// Each line reads "id:controllers:path". Only the first two colons split it, so a path may itself
// contain colons.
std::optional<CgroupPath> parseProcCgroup(std::string_view text)
{
    std::optional<CgroupPath> v2;
    for (const std::string_view line : splitLines(text)) {
        const size_t c1 = line.find(':');
        if (c1 == std::string_view::npos) {
            continue;
        }
        const size_t c2 = line.find(':', c1 + 1);
        if (c2 == std::string_view::npos) {
            continue;
        }
        const std::string_view controllers = line.substr(c1 + 1, c2 - c1 - 1);
        const std::string_view path = line.substr(c2 + 1);
        if (line.substr(0, c1) == "0" && controllers.empty()) {
            // Remembered rather than returned, because a v1 memory line may still follow and takes
            // precedence: with "0::/a" and "4:memory:/b", the result is "/b" as v1.
            v2 = CgroupPath{std::string(path), false};
            continue;
        }
        // v1: the controller list is comma-separated ("memory" or "cpu,memory").
        std::string_view rest = controllers;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            // Names are compared whole, one list item at a time; without a comma, substr takes all
            // that is left.
            if (rest.substr(0, comma) == "memory") {
                return CgroupPath{std::string(path), true};
            }
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return v2;
}

std::optional<CgroupLimit> tightestCgroupLimit(const FileReader& read)
{
    const auto cg = read("proc/self/cgroup");
    const auto path = cg ? parseProcCgroup(*cg) : std::nullopt;
    if (!path) {
        return std::nullopt;
    }
    // No leading slash, as FileReader expects; `dir` brings its own slash when joined on.
    const std::string mount = path->v1 ? "sys/fs/cgroup/memory" : "sys/fs/cgroup";
    const char* limitFile = path->v1 ? "/memory.limit_in_bytes" : "/memory.max";
    const char* usageFile = path->v1 ? "/memory.usage_in_bytes" : "/memory.current";
    std::optional<CgroupLimit> tightest;
    std::string dir = path->path;
    while (true) {
        const auto limit = read(mount + dir + limitFile);
        const auto usage = read(mount + dir + usageFile);
        const auto l = limit ? parseCgroupLimit(*limit) : std::nullopt;
        const auto u = usage ? parseProcNumber(*usage) : std::nullopt;
        // A level counts only when both its limit and its usage are readable; one set to "max" is
        // passed over and the climb goes on.
        if (l.has_value() && u.has_value()) {
            const CgroupLimit here{l.value(), u.value()};
            // Compares the room left, not the limits: 1000 with 900 used (100 left) is tighter
            // than 500 with 100 used (400 left). On a tie the inner level stays.
            if (!tightest || here.limit - here.usage < tightest->limit - tightest->usage) {
                tightest = here;
            }
        }
        // Tested after reading, so the root's own files are looked at too.
        if (dir.empty() || dir == "/") {
            return tightest;
        }
        const size_t slash = dir.find_last_of('/');
        // Drops the last path component: "/a/b" becomes "/a", then "/", where the loop ends.
        dir = slash == std::string::npos || slash == 0 ? std::string("/") : dir.substr(0, slash);
    }
}

} // namespace procfs
