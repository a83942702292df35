#include "platform/linux/InstanceLock.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linuxos {

namespace {

// A folder only this user can reach into: ours, not a link, nobody else's bits set.
bool isPrivateDirectory(const std::string& dir)
{
    struct stat st { };
    return !dir.empty() && dir.front() == '/' && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string errorText(int error)
{
    return toUtf8(tr(u"（%1）", {fromUtf8(std::strerror(error))}));
}

} // namespace

void InstanceLock::fail(std::string path, std::string why)
{
    m_state = State::Failed;
    m_path = std::move(path);
    m_failure = std::move(why);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

InstanceLock::InstanceLock(const std::string& name, const std::string& root)
{
    const std::string file = name + ".lock";
    std::string dir;
    bool shared = false;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && isPrivateDirectory(runtime)) {
        dir = runtime;
    } else if (const std::string usual
               = root + (root.ends_with('/') ? "" : "/") + "run/user/" + std::to_string(::getuid());
               isPrivateDirectory(usual)) {
        // cron and remote shells often lack the variable while the user's desktop
        // session has it: the usual runtime folder keeps both on the same lock.
        dir = usual;
    } else {
        // The temp folder is shared: the lock lives in a folder of our own there,
        // made private, so nobody else can plant a file or a link in its place.
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
        shared = true;
        dir = base + (base.back() == '/' ? "" : "/") + name + "-" + std::to_string(::getuid());
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            fail(dir, toUtf8(tr(u"フォルダーを作れませんでした")) + errorText(errno));
            return;
        }
    }

    // Opened without following a link, then checked on the open descriptor.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (shared ? O_NOFOLLOW : 0));
    if (dirFd < 0) {
        fail(dir,
             errno == ELOOP || errno == ENOTDIR ? toUtf8(tr(u"フォルダーではなく、リンクかファイルが置かれています"))
                                                : toUtf8(tr(u"フォルダーを開けませんでした")) + errorText(errno));
        return;
    }
    struct stat st { };
    if (::fstat(dirFd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(dirFd);
        fail(dir, toUtf8(tr(u"フォルダーの持ち主が別のユーザーです")));
        return;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(dirFd);
        fail(dir, toUtf8(tr(u"フォルダーに他のユーザーも書き込めます")));
        return;
    }

    m_path = dir + "/" + file;
    m_fd = ::openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(dirFd);
    if (m_fd < 0) {
        fail(m_path,
             openError == ELOOP ? toUtf8(tr(u"ファイルではなくリンクが置かれています"))
                                : toUtf8(tr(u"ファイルを開けませんでした")) + errorText(openError));
        return;
    }
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        fail(m_path, toUtf8(tr(u"通常のファイルではないか、持ち主が別のユーザーです")));
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Acquired;
    } else if (errno == EWOULDBLOCK) {
        m_state = State::HeldElsewhere;
        ::close(m_fd);
        m_fd = -1;
    } else {
        fail(m_path, toUtf8(tr(u"ロックできませんでした")) + errorText(errno));
    }
}

bool InstanceLock::stillNamed() const
{
    struct stat held { };
    struct stat named { };
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::lstat(m_path.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace linuxos
