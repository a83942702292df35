#include "platform/linux/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPrivateDirectory(const char* dir)
{
    struct stat st { };
    return dir != nullptr && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string lockPath(const std::string& name)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isPrivateDirectory(runtime)) {
        return std::string(runtime) + "/" + name + ".lock";
    }
    // cron and remote shells often lack the variable while the user's desktop
    // session has it: the usual runtime folder keeps both on the same lock.
    if (const std::string usual = "/run/user/" + std::to_string(::getuid()); isPrivateDirectory(usual.c_str())) {
        return usual + "/" + name + ".lock";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    return dir + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

} // namespace

InstanceLock::InstanceLock(const std::string& name)
    : m_path(lockPath(name))
{
    // O_NOFOLLOW: a link planted in a shared temp directory must not redirect us.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        return;
    }
    struct stat st { };
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Acquired;
    } else {
        m_state = (errno == EWOULDBLOCK) ? State::HeldElsewhere : State::Failed;
        ::close(m_fd);
        m_fd = -1;
    }
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}
