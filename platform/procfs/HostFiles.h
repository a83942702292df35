#pragma once

// The Linux kernel's files (/proc, /sys) of the machine the program runs on,
// named by their absolute path. Read and written directly on Linux; on Windows
// they are there only when the program runs under Wine on a Linux host.

#include <optional>
#include <string>
#include <string_view>

namespace procfs::hostfiles {

/// The whole text of the file; nullopt when it cannot be read.
std::optional<std::string> read(const std::string& path);

/// Writes the text to the file; false when it cannot be written.
bool write(const std::string& path, std::string_view text);

} // namespace procfs::hostfiles
