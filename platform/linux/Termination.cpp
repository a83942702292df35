/*
 * Catches SIGTERM and SIGINT, remembers that an end was asked for and kills the one registered
 * process, through two lock-free atomics shared by the handler and normal code.
 */
#include "platform/linux/Termination.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace linuxos {

namespace {
std::atomic<bool> requested{false};
std::atomic<pid_t> toEnd{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "used in a signal handler");

void noteRequest(int)
{
    requested.store(true);
    if (const pid_t pid = toEnd.load(); pid > 0) {
        ::kill(pid, SIGKILL); // async-signal-safe; its memory goes with it
    }
}
} // namespace

void watchTermination()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = noteRequest;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait under way returns, and looks again.
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool terminationRequested()
{
    return requested.load();
}

void setProcessToEnd(pid_t pid)
{
    // Stored before the flag is read, while the handler sets the flag before it reads the pid:
    // whichever runs second sees the other's value, so the process is killed either way.
    toEnd.store(pid);
    if (pid > 0 && requested.load()) {
        ::kill(pid, SIGKILL);
    }
}

} // namespace linuxos
