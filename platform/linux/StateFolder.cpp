#include "platform/linux/StateFolder.h"

#include "platform/procfs/Descriptor.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace linuxos {

namespace {

// What failed (a text with the path), then the system's reason.
std::u16string because(const std::u16string& what, int error)
{
    return what + tr(u"（%1）", {fromUtf8(std::strerror(error))});
}

// Creates `dir` and every missing folder above it, each readable by this user only.
bool makeFolders(const std::string& dir)
{
    struct stat st { };
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(dir.substr(0, slash))) {
        return false;
    }
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The program's folder opened as itself, never through a link, and trusted only
// when it is this user's alone (as the single-instance lock's folder is): in a
// folder another user owns or may write to, that user could make the back-off
// skip a release, or put a link where the file is written. The descriptor, or
// -1 with `why` told; ENOENT leaves `why` empty.
int openTrusted(const std::string& folder, std::u16string& why)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT) {
            why = error == ELOOP || error == ENOTDIR
                ? tr(u"%1 はフォルダーではなく、リンクかファイルです", {fromUtf8(folder)})
                : because(tr(u"%1 を開けません", {fromUtf8(folder)}), error);
        }
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        why = tr(u"%1 の持ち主が別のユーザーです", {fromUtf8(folder)});
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = tr(u"%1 に他のユーザーも書き込めます", {fromUtf8(folder)});
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

namespace {
// $`variable` when that is an absolute path, else $HOME`underHome`; empty when
// no home is known.
std::string userBase(const char* variable, const char* underHome)
{
    if (const char* base = std::getenv(variable); base != nullptr && base[0] == '/') {
        return base;
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid());
               pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        home = pw->pw_dir;
    } else {
        return {};
    }
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return (home == "/" ? std::string() : home) + underHome;
}

std::string within(const std::string& base, const char* name)
{
    return base.empty() ? std::string() : base + "/" + name;
}
} // namespace

std::string stateFolder()
{
    return within(userBase("XDG_STATE_HOME", "/.local/state"), "zelnor");
}

std::string settingsFolder()
{
    return within(userBase("XDG_CONFIG_HOME", "/.config"), "zelnor");
}

std::string autostartFolder()
{
    return within(userBase("XDG_CONFIG_HOME", "/.config"), "autostart");
}

namespace {
// `name` in `folder`, read whole when it is a regular file of at most `cap`
// bytes; the folder opened through openTrusted when `own` is set.
os::StateFile readFileIn(const std::string& folder, const std::string& name, bool own, size_t cap)
{
    os::StateFile file;
    const std::string path = folder + "/" + name;
    file.path = fromUtf8(path);
    if (folder.empty()) {
        file.problem = tr(u"ホームフォルダーが分かりません");
        file.status = os::StateFile::Status::Unreadable;
        return file;
    }
    std::u16string untrusted;
    const procfs::Descriptor dir(own ? openTrusted(folder, untrusted)
                                     : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        const int error = errno;
        if (!own && error != ENOENT) {
            untrusted = because(tr(u"%1 を開けません", {fromUtf8(folder)}), error);
        }
        if (!untrusted.empty()) {
            file.status = os::StateFile::Status::Unreadable;
            file.problem = untrusted;
        }
        return file; // no folder: Missing
    }
    const procfs::Descriptor fd(
        ::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return file; // Missing
        }
        file.status = os::StateFile::Status::Unreadable;
        file.problem = error == ELOOP ? tr(u"%1 はリンクです", {fromUtf8(path)})
                                      : because(tr(u"%1 を開けません", {fromUtf8(path)}), error);
        return file;
    }
    struct stat st { };
    file.status = os::StateFile::Status::Unreadable;
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file.problem = tr(u"%1 は通常のファイルではありません", {fromUtf8(path)});
        return file;
    }
    if (st.st_size > static_cast<off_t>(cap)) {
        file.problem = tr(u"%1 が大きすぎます（%2 バイト）", {fromUtf8(path), number(st.st_size)});
        return file;
    }
    auto text = procfs::readToEnd(fd.fd, cap);
    if (!text) {
        const int error = errno;
        file.problem = error == EFBIG ? tr(u"%1 が大きすぎます", {fromUtf8(path)})
                                      : because(tr(u"%1 を読めません", {fromUtf8(path)}), error);
        return file;
    }
    file.text = std::move(*text);
    file.status = os::StateFile::Status::Read;
    return file;
}

// Writes `text` to a new file in `folder` and renames it over `name`. `own`: the
// folder is made (0700) when missing and trusted as this user's alone, the file
// private; otherwise the folder must be there and the file is readable by all.
std::u16string writeFileIn(const std::string& folder, const std::string& name, std::string_view text, bool own)
{
    if (own && !makeFolders(folder)) {
        const int error = errno;
        return because(tr(u"%1 を作れません", {fromUtf8(folder)}), error);
    }
    std::u16string untrusted;
    const procfs::Descriptor dir(own ? openTrusted(folder, untrusted)
                                     : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        const int error = errno;
        if (!own) {
            return because(tr(u"%1 を開けません", {fromUtf8(folder)}), error);
        }
        return untrusted.empty() ? tr(u"%1 を作れません", {fromUtf8(folder)}) : untrusted;
    }
    // A private temporary file beside the real one, under a name of its own.
    std::random_device random;
    std::string temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temporary = "." + name + "." + std::to_string(random()) + std::to_string(random());
        created = ::openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (created < 0 && errno != EEXIST) {
            break;
        }
    }
    const procfs::Descriptor fd(created);
    if (fd.fd < 0) {
        const int error = errno;
        return because(tr(u"%1 に書き込めません", {fromUtf8(folder)}), error);
    }
    const std::u16string path = fromUtf8(folder + "/" + name);
    // The temporary file goes; the reason (`error`) is read before anything can change it.
    const auto fail = [&](int error, const std::u16string& what) {
        ::unlinkat(dir.fd, temporary.c_str(), 0);
        return because(what, error);
    };
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            return fail(error, tr(u"%1 を書けません", {path}));
        }
        done += static_cast<size_t>(n);
    }
    // Read by a collector that runs as another user: whatever the umask says.
    if (!own && ::fchmod(fd.fd, 0644) != 0) {
        const int error = errno;
        return fail(error, tr(u"%1 を書けません", {path}));
    }
    if (::fsync(fd.fd) != 0) {
        const int error = errno;
        return fail(error, tr(u"%1 を書けません", {path}));
    }
    if (::renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0) {
        const int error = errno;
        return fail(error, tr(u"%1 を置き換えられません", {path}));
    }
    return {};
}
} // namespace

os::StateFile readStateFile(const std::string& folder, const std::string& name, size_t most)
{
    return readFileIn(folder, name, true, most);
}

std::u16string writeStateFile(const std::string& folder, const std::string& name, std::string_view text)
{
    if (folder.empty()) {
        return tr(u"ホームフォルダーが分かりません");
    }
    return writeFileIn(folder, name, text, true);
}

os::StateFile readSharedFile(const std::string& folder, const std::string& name)
{
    return readFileIn(folder, name, false, kSharedFileCap);
}

std::u16string writeSharedFile(const std::string& folder, const std::string& name, std::string_view text)
{
    if (folder.empty()) {
        return tr(u"フォルダーが指定されていません");
    }
    return writeFileIn(folder, name, text, false);
}

} // namespace linuxos
