#include "platform/procfs/HostFiles.h"

#include "platform/procfs/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace procfs::hostfiles {

namespace {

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
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0 || !regular(file.fd)) {
        return std::nullopt;
    }
    // The kernel's files say they are empty: read until there is no more; no
    // file of interest is longer than the cap.
    return readToEnd(file.fd, kReadCap);
}

bool write(const std::string& path, std::string_view text)
{
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0 || !regular(file.fd)) {
        return false;
    }
    const ssize_t written = ::write(file.fd, text.data(), text.size());
    return written >= 0 && static_cast<size_t>(written) == text.size();
}

} // namespace procfs::hostfiles
