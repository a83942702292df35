/*
 * Closes an owned descriptor when its scope ends, and collects a descriptor's remaining bytes in
 * chunks of up to 4096.
 */
#include "platform/procfs/Descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace procfs {

Descriptor::~Descriptor()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

std::optional<std::string> readToEnd(int fd, size_t cap)
{
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        // Checked before appending, so the text never grows past the cap; a file of exactly `cap`
        // bytes still passes.
        if (text.size() + static_cast<size_t>(got) > cap) {
            errno = EFBIG;
            return std::nullopt;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace procfs
