#pragma once

// An open file descriptor on Linux, and reading one to its end within a cap:
// what the kernel-file readers and the state folder share.

#include <cstddef>
#include <optional>
#include <string>

namespace procfs {

/// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f)
        : fd(f)
    {
    }
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

/// Everything left to read from `fd` (reads interrupted by a signal are
/// retried); nullopt when a read fails (errno says why) or the text would pass
/// `cap` bytes (errno is EFBIG then).
std::optional<std::string> readToEnd(int fd, size_t cap);

} // namespace procfs
