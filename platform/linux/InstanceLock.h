#pragma once

#include <string>

// A per-user exclusive lock held for the life of the process. The kernel drops it
// when the process dies, so a crash or kill -9 leaves nothing stale behind.
class InstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Failed };

    /// Tries the lock in $XDG_RUNTIME_DIR (or a private per-user file under the
    /// temp directory) named `name`.
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }
    const std::string& path() const { return m_path; }

private:
    int m_fd = -1;
    State m_state = State::Failed;
    std::string m_path;
};
