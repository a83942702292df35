#include "platform/linux/OpenRequests.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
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
#include <vector>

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

// A peer being heard: what it has sent so far, and until when it may send.
struct Peer {
    int fd = -1;
    std::string request;
    std::chrono::steady_clock::time_point deadline;
};

// Answers what a peer asked once its five bytes are in ("open\n" or
// "ping\n"); true when it asked for the window.
bool answer(const Peer& peer)
{
    if (peer.request == kRequest) {
        return writeAll(peer.fd, kAnswer);
    }
    if (peer.request == kPing) {
        writeAll(peer.fd, kAnswer);
    }
    return false;
}

// Hears every peer at once: one that connects and says nothing (or too little)
// holds nobody else up, and is let go after its two seconds.
void serve(int listener, int stop, const std::function<void()>& open)
{
    constexpr size_t kMostPeers = 64;
    constexpr auto kPeerTime = std::chrono::seconds(2);
    std::vector<Peer> peers;
    const auto drop = [&](size_t i) {
        ::close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    };
    while (true) {
        std::vector<pollfd> ready = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
        auto wait = std::chrono::milliseconds(-1);
        const auto now = std::chrono::steady_clock::now();
        for (const Peer& peer : peers) {
            ready.push_back({peer.fd, POLLIN, 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(peer.deadline - now);
            wait = wait.count() < 0 ? left : std::min(wait, left);
        }
        const int timeout = wait.count() < 0 ? -1 : static_cast<int>(std::max<int64_t>(wait.count(), 0) + 1);
        if (::poll(ready.data(), ready.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready[1].revents != 0) {
            break; // the server is going away
        }
        bool openAsked = false;
        // The peers first, from the last, so that a dropped one moves none still to look at.
        for (size_t i = peers.size(); i-- > 0;) {
            Peer& peer = peers[i];
            if (ready[i + 2].revents == 0) {
                if (std::chrono::steady_clock::now() >= peer.deadline) {
                    drop(i); // said too little in its time
                }
                continue;
            }
            char got[sizeof kRequest] = {};
            const ssize_t n = ::recv(peer.fd, got, sizeof kRequest - 1 - peer.request.size(), MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                drop(i); // gone
                continue;
            }
            peer.request.append(got, static_cast<size_t>(n));
            if (peer.request.size() == sizeof kRequest - 1) {
                openAsked = answer(peer) || openAsked;
                drop(i);
            }
        }
        if (ready[0].revents != 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ucred who{};
                socklen_t length = sizeof who;
                limitWaits(fd, 2);
                // Only this user's processes are heard; the oldest idle one
                // makes room when too many are.
                if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &length) != 0 || who.uid != ::geteuid()) {
                    ::close(fd);
                } else {
                    if (peers.size() >= kMostPeers) {
                        drop(0);
                    }
                    peers.push_back({fd, {}, std::chrono::steady_clock::now() + kPeerTime});
                }
            } else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                break;
            }
        }
        if (openAsked) {
            open();
        }
    }
    for (const Peer& peer : peers) {
        ::close(peer.fd);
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
    // A socket a live copy still serves (its lock file removed under it, a
    // runtime folder made anew) is never taken from it.
    if (runningCopyServes(path)) {
        ::close(listener);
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
// Sends `request` to the copy serving at `path`: answered, nobody there, or
// somebody there who did not answer.
os::OpenAnswer ask(const std::string& path, const char* request)
{
    sockaddr_un address;
    const int fd = socketFor(path, address);
    if (fd < 0) {
        return os::OpenAnswer::NotResident;
    }
    limitWaits(fd, 2);
    os::OpenAnswer answer = os::OpenAnswer::NotResident;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        answer = writeAll(fd, request) && readExactly(fd, kAnswer) ? os::OpenAnswer::Opened : os::OpenAnswer::NoAnswer;
    } else if (errno == EAGAIN || errno == EINPROGRESS) {
        answer = os::OpenAnswer::NoAnswer; // its queue full: it is there, and not taking connections
    }
    ::close(fd);
    return answer;
}
} // namespace

os::OpenAnswer askToOpen(const std::string& path)
{
    return ask(path, kRequest);
}

bool runningCopyServes(const std::string& path)
{
    return ask(path, kPing) == os::OpenAnswer::Opened;
}

} // namespace linuxos
