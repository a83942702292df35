/*
 * Runs a helper program as a child and takes messages from it over a socket pair. start makes the
 * pair, hands one end to the child as descriptor 3 and passes this process's id as the first
 * argument. The child checks both in becomeWorker and then reports through sendToProgram; the
 * program picks the messages up with receive. The constructor registers the pid with
 * setProcessToEnd, and the destructor clears it, then kills and reaps the child.
 */
#include "platform/linux/WorkerProcess.h"

#include "platform/linux/Termination.h"

#include "platform/linux/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linuxos {

namespace {

bool sendOn(int socket, const void* data, size_t size)
{
    ssize_t sent = -1;
    do {
        sent = ::send(socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

bool receiveOn(int socket, void* data, size_t size)
{
    ssize_t got = -1;
    do {
        got = ::recv(socket, data, size, 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(size);
}

} // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::string& program,
                                                    const std::vector<std::string>& arguments)
{
    int pair[2] = {-1, -1};
    if (program.empty() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return nullptr;
    }
    if (pair[1] == kWorkerFd) {
        // Moved out of the way: a descriptor put onto itself would keep its close-on-exec.
        const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        ::close(pair[1]);
        pair[1] = moved;
    }
    std::vector<std::string> argv = {program, std::to_string(::getpid())};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The parent's copy of the child's end is closed in either case: while it stayed open, receive
    // could not notice that the child has gone.
    const pid_t pid = pair[1] >= 0 ? spawnProcess(argv, std::string(), pair[1]) : -1;
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return nullptr;
    }
    return std::unique_ptr<WorkerProcess>(new WorkerProcess(pid, pair[0]));
}

WorkerProcess::WorkerProcess(pid_t pid, int socket)
    : m_pid(pid)
    , m_socket(socket)
{
    setProcessToEnd(m_pid); // a request to end the program ends the claim first
}

WorkerProcess::~WorkerProcess()
{
    // Cleared before the child is reaped, since its pid may then be given to another process,
    // which a late signal would kill.
    setProcessToEnd(0);
    ::close(m_socket);
    if (pollChild(m_pid) == ChildState::Running) {
        ::kill(m_pid, SIGKILL);
    }
    waitChild(m_pid, 10000);
}

WorkerProcess::Received WorkerProcess::receive(void* message, size_t size, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_socket, POLLIN, 0};
        // poll waits forever on a negative time, hence the clamp. With 90 s left it waits 60 s,
        // then 30 s; at 0 it still picks up a message already there.
        const int n = ::poll(&ready, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            if (left.count() <= 0) {
                return Received::TimedOut;
            }
            continue; // a wait longer than one poll takes
        }
        // Readable, hung up or in error: the read tells which.
        return receiveOn(m_socket, message, size) ? Received::Message : Received::Gone;
    }
}

bool becomeWorker(const char* parent)
{
    char* end = nullptr;
    const long parentPid = parent != nullptr ? std::strtol(parent, &end, 10) : 0;
    struct stat st { };
    // The text must be a whole number above 1: "12x" fails on the x, and a null argument gives 0,
    // which ends the test before `end` is read.
    if (parentPid <= 1 || end == parent || *end != '\0' || ::fstat(kWorkerFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return false;
    }
    // Never outlive the program: a signal when the thread that started us ends,
    // and a look for an end that came before the request.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // An orphaned child gets a new parent, so another id here means the program ended before the
    // request took effect.
    return ::getppid() == static_cast<pid_t>(parentPid);
}

bool sendToProgram(const void* message, size_t size)
{
    return sendOn(kWorkerFd, message, size);
}

std::string besideProgram(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / name).string();
}

} // namespace linuxos
