#pragma once

// The single-instance lock on Linux.

#include <string>

namespace linuxos {

// A per-user exclusive lock held for the life of the process. The kernel drops it
// when the process dies, so a crash or kill -9 leaves nothing stale behind.
class InstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Failed };

    /// Tries the lock named `name` in $XDG_RUNTIME_DIR, else in run/user/<uid>
    /// under `root` (the machine's root folder; a test's own elsewhere), else in a
    /// private folder of this user's in the temp folder.
    explicit InstanceLock(const std::string& name, const std::string& root = "/");
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }
    /// The lock file, or the folder that could not be used.
    const std::string& path() const { return m_path; }
    /// Why the lock could not be taken (State::Failed), in the interface's language.
    const std::string& failure() const { return m_failure; }
    /// Whether the path still names the file this lock holds: false once it was
    /// removed or replaced under it (a cleaner of old files, a runtime folder
    /// made anew), when another copy could take a lock of its own there.
    bool stillNamed() const;

private:
    void fail(std::string path, std::string why);

    int m_fd = -1;
    State m_state = State::Failed;
    std::string m_path;
    std::string m_failure;
};

} // namespace linuxos
