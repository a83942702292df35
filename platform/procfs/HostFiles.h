#pragma once

// The Linux kernel's files (/proc, /sys) of the machine the program runs on,
// named by their absolute path. Read and written directly on Linux; on Windows
// they are there only when the program runs under Wine on a Linux host.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace procfs::hostfiles {

/// The most a file of interest holds; a longer one is not read.
constexpr size_t kReadCap = 64 * 1024;

/// The whole text of the file; nullopt when it cannot be read, is not a regular
/// file (a FIFO, a device, a socket or a folder put in its place) or is longer
/// than kReadCap. Never waits for a writer.
std::optional<std::string> read(const std::string& path);

/// Writes the text to the regular file; false when it cannot be written.
bool write(const std::string& path, std::string_view text);

} // namespace procfs::hostfiles
