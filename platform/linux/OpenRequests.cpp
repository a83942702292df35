#include "platform/linux/OpenRequests.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace linuxos {

namespace {

constexpr char kRequest[] = "open\n";
constexpr char kPing[] = "ping\n"; // answered, and nothing opened
constexpr char kAnswer[] = "ok\n";

// A stream socket for `path`, and its address; -1 when the path does not fit
// an address or no socket can be had.
int socketFor(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void limitWaits(int fd, int seconds)
{
    const timeval limit{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads exactly `size` bytes into `got`, within the socket's time limit.
bool readBytes(int fd, char* got, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, got + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `expected`, within the socket's time limit.
bool readExactly(int fd, const char* expected)
{
    const size_t size = std::strlen(expected);
    char got[16] = {};
    return readBytes(fd, got, size) && std::memcmp(got, expected, size) == 0;
}

bool writeAll(int fd, const char* text)
{
    const size_t size = std::strlen(text);
    return ::send(fd, text, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

void serve(int listener, int stop, const std::function<void()>& open)
{
    while (true) {
        pollfd ready[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (ready[1].revents != 0) {
            return; // the server is going away
        }
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        ucred who{};
        socklen_t length = sizeof who;
        limitWaits(peer, 2);
        const bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &length) == 0 && who.uid == ::geteuid();
        // Both requests are five bytes: "open\n" or "ping\n".
        char request[sizeof kRequest - 1] = {};
        const bool read = sameUser && readBytes(peer, request, sizeof request);
        const bool asked = read && std::memcmp(request, kRequest, sizeof request) == 0 && writeAll(peer, kAnswer);
        if (read && std::memcmp(request, kPing, sizeof request) == 0) {
            writeAll(peer, kAnswer);
        }
        ::close(peer);
        if (asked) {
            open();
        }
    }
}

} // namespace

std::string openRequestPath(const std::string& lockPath)
{
    const std::string suffix = ".lock";
    if (lockPath.size() > suffix.size() && lockPath.ends_with(suffix)) {
        return lockPath.substr(0, lockPath.size() - suffix.size()) + ".sock";
    }
    return lockPath + ".sock";
}

OpenRequestServer::OpenRequestServer(int listener, int stopRead, int stopWrite, std::function<void()> open)
    : m_listener(listener)
    , m_stopRead(stopRead)
    , m_stopWrite(stopWrite)
    , m_thread([listener, stopRead, open = std::move(open)] { serve(listener, stopRead, open); })
{
}

OpenRequestServer::~OpenRequestServer()
{
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stopWrite, &stop, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stopRead);
    ::close(m_stopWrite);
}

std::unique_ptr<OpenRequestServer> serveOpenRequests(const std::string& path, std::function<void()> open)
{
    sockaddr_un address;
    const int listener = socketFor(path, address);
    if (listener < 0) {
        return nullptr;
    }
    ::unlink(path.c_str()); // a socket of a copy that has ended
    // The folder is the lock's, this user's alone; the socket is made so too
    // (no umask here: it is the whole process's, and other threads run).
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        return nullptr;
    }
    int stop[2] = {-1, -1};
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(listener);
        return nullptr;
    }
    try {
        return std::make_unique<OpenRequestServer>(listener, stop[0], stop[1], std::move(open));
    } catch (const std::system_error&) {
        ::close(listener);
        ::close(stop[0]);
        ::close(stop[1]);
        return nullptr;
    }
}

namespace {
// Sends `request` to the copy serving at `path`; true once it answered.
bool ask(const std::string& path, const char* request)
{
    sockaddr_un address;
    const int fd = socketFor(path, address);
    if (fd < 0) {
        return false;
    }
    limitWaits(fd, 2);
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && writeAll(fd, request) && readExactly(fd, kAnswer);
    ::close(fd);
    return answered;
}
} // namespace

bool askToOpen(const std::string& path)
{
    return ask(path, kRequest);
}

bool runningCopyServes(const std::string& path)
{
    return ask(path, kPing);
}

} // namespace linuxos
