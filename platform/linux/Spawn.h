#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starting programs from argument vectors (never through a shell) and keeping
// track of them so none is left a zombie.

/// Starts `argv[0]` (looked up in PATH) with `argv`, in `workingDir` when it is
/// not empty, standard input from /dev/null. The child's pid, or -1.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& workingDir);

enum class ChildState { Running, Exited };

/// Whether a child started by spawnProcess still runs; once it has ended its exit
/// status goes to `exitStatus` (-1 after a signal) and it is reaped.
ChildState pollChild(pid_t pid, int* exitStatus = nullptr);

/// Waits up to `timeoutMs` for the child to end.
ChildState waitChild(pid_t pid, int timeoutMs, int* exitStatus = nullptr);

/// Reaps every child started by spawnProcess that has ended.
void reapChildren();
