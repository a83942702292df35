#pragma once

// Readers for /proc/meminfo and the memory cgroup files: the Linux kernel's own
// figures, read on Linux and, through Wine, by the Windows build.

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace procfs {

// The figures of /proc/meminfo that the program uses, in bytes.
struct Meminfo {
    std::optional<int64_t> memTotal;
    std::optional<int64_t> memFree;
    std::optional<int64_t> memAvailable;
    std::optional<int64_t> swapTotal;
    std::optional<int64_t> swapFree;
    std::optional<int64_t> commitLimit;
    std::optional<int64_t> committedAs;
    std::optional<int64_t> cached; // the page cache, Shmem included
    std::optional<int64_t> shmem; // shared memory and tmpfs: in the cache, yet no file's
};

/// Parses the text of /proc/meminfo. nullopt when a line of interest is malformed
/// or MemTotal is missing; a figure never comes from a guess.
std::optional<Meminfo> parseMeminfo(std::string_view text);

/// Total and available physical memory (and swap) from parsed meminfo. Available
/// falls back to MemFree when MemAvailable is missing or larger than MemTotal.
std::optional<os::MEMORYSTATUS> memoryStatusFrom(const Meminfo& info);

/// One counter of /proc/vmstat ("pswpout": pages written to swap since boot);
/// nullopt when it is missing or malformed.
std::optional<int64_t> parseVmstatField(std::string_view text, std::string_view name);

/// What a release is measured by, from the texts of /proc/meminfo and
/// /proc/vmstat (either may be missing): available memory as the report has it,
/// the file cache (Cached less Shmem), free swap, and the bytes written to swap
/// (pswpout pages of `pageSize`). nullopt when the meminfo text is unusable.
std::optional<os::MemoryAccounting> accountingFrom(const std::optional<std::string>& meminfo,
                                                   const std::optional<std::string>& vmstat, int64_t pageSize);

/// One number from a cgroup control file ("max" and the v1 "unlimited" value mean
/// no limit and give nullopt; so does anything malformed).
std::optional<int64_t> parseCgroupLimit(std::string_view text);

/// A plain non-negative decimal number followed by optional whitespace, as the
/// kernel writes one into a /proc, /sys or cgroup file.
std::optional<int64_t> parseProcNumber(std::string_view text);

/// The memory cgroup path of a process from the text of /proc/<pid>/cgroup:
/// the v1 "memory" controller line when present (v1 = true), else the v2 "0::" line.
struct CgroupPath {
    std::string path;
    bool v1 = false;
};
std::optional<CgroupPath> parseProcCgroup(std::string_view text);

/// The tightest memory cgroup limit from this process's cgroup up to the root of
/// the hierarchy: the one with the least room left. `read` gives the text of a
/// file named from the root without its leading slash ("proc/self/cgroup"), or
/// nullopt. nullopt when no limit applies or the files cannot be read.
struct CgroupLimit {
    int64_t limit = 0;
    int64_t usage = 0;
};
using FileReader = std::function<std::optional<std::string>(const std::string&)>;
std::optional<CgroupLimit> tightestCgroupLimit(const FileReader& read);

} // namespace procfs
