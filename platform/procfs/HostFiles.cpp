#include "platform/procfs/HostFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace procfs::hostfiles {

namespace {

// An open file that closes itself.
struct Fd {
    int fd;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Only a regular file (the kernel's /proc and cgroup entries are such) is read
// or written: a FIFO, device or socket bound over one would hang the program or
// feed it without end.
bool regular(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::optional<std::string> read(const std::string& path)
{
    // Opened without waiting (a FIFO opens at once so) and refused unless regular.
    const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0 || !regular(file.fd)) {
        return std::nullopt;
    }
    // The kernel's files say they are empty: read until there is no more, up to the cap.
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        if (text.size() + static_cast<size_t>(got) > kReadCap) {
            return std::nullopt; // no file of interest is this long
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool write(const std::string& path, std::string_view text)
{
    const Fd file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0 || !regular(file.fd)) {
        return false;
    }
    const ssize_t written = ::write(file.fd, text.data(), text.size());
    return written >= 0 && static_cast<size_t>(written) == text.size();
}

} // namespace procfs::hostfiles
