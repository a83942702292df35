#include "platform/linux/Spawn.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {
std::mutex childrenLock;
std::vector<pid_t> children; // started and not yet reaped
std::vector<std::pair<pid_t, int>> ended; // reaped by reapChildren, status not yet asked for

int statusOf(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
} // namespace

pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& workingDir)
{
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    std::lock_guard lock(childrenLock);
    children.push_back(pid);
    return pid;
}

ChildState pollChild(pid_t pid, int* exitStatus)
{
    std::lock_guard lock(childrenLock);
    if (const auto it = std::find_if(ended.begin(), ended.end(), [&](const auto& e) { return e.first == pid; });
        it != ended.end()) {
        if (exitStatus != nullptr) {
            *exitStatus = it->second;
        }
        ended.erase(it);
        return ChildState::Exited;
    }
    const auto it = std::find(children.begin(), children.end(), pid);
    if (it == children.end()) {
        if (exitStatus != nullptr) {
            *exitStatus = -1;
        }
        return ChildState::Exited; // not ours, or long gone
    }
    int raw = 0;
    const pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == 0) {
        return ChildState::Running;
    }
    children.erase(it);
    if (exitStatus != nullptr) {
        *exitStatus = r == pid ? statusOf(raw) : -1;
    }
    return ChildState::Exited;
}

ChildState waitChild(pid_t pid, int timeoutMs, int* exitStatus)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (pollChild(pid, exitStatus) == ChildState::Exited) {
            return ChildState::Exited;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return ChildState::Running;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void reapChildren()
{
    std::lock_guard lock(childrenLock);
    for (auto it = children.begin(); it != children.end();) {
        int raw = 0;
        const pid_t r = ::waitpid(*it, &raw, WNOHANG);
        if (r == 0) {
            ++it;
            continue;
        }
        ended.emplace_back(*it, r == *it ? statusOf(raw) : -1);
        if (ended.size() > 64) {
            ended.erase(ended.begin()); // nobody asked about those
        }
        it = children.erase(it);
    }
}
