#pragma once

// A child process that does one job for the program and talks to it over a
// socket of messages: the release's claim runs in one, so that the kernel, should
// it end the process holding the memory (a memory limit dropped, memory ran
// short), ends that one and not the program with the window. The messages
// themselves belong to the caller.

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace linuxos {

/// The child's end of the socket, in the child.
constexpr int kWorkerFd = 3;

// The program's side: the child runs as long as this object lives, at most.
class WorkerProcess {
public:
    /// Starts `program` with `arguments` after the program's own process id
    /// (never through a shell); nullptr when it cannot start.
    static std::unique_ptr<WorkerProcess> start(const std::string& program, const std::vector<std::string>& arguments);
    /// Ends the child at once, if it still runs, and waits for it to be gone
    /// (its memory given back).
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    /// What a wait for a message with a deadline found.
    enum class Received { Message, Gone, TimedOut };
    /// One message of exactly `size` bytes, waiting at most `within`.
    Received receive(void* message, size_t size, std::chrono::milliseconds within);
    pid_t pid() const { return m_pid; }

private:
    WorkerProcess(pid_t pid, int socket);
    pid_t m_pid;
    int m_socket;
};

/// In the child: arranges never to outlive the program (`parent`, its first
/// argument): the kernel ends the child when the thread that started it ends.
/// False when the program has gone already, or the socket is not there.
bool becomeWorker(const char* parent);

/// In the child: one message to the program over kWorkerFd.
bool sendToProgram(const void* message, size_t size);

/// The worker installed beside the running program (`name` in its folder);
/// empty when the program's own path cannot be read.
std::string besideProgram(const std::string& name);

} // namespace linuxos
