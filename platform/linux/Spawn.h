#pragma once

// Starting programs from argument vectors (never through a shell) and reaping
// each of them as soon as it ends, so none is left a zombie.

#include <string>
#include <sys/types.h>
#include <vector>

namespace linuxos {

/// Splits a command line into arguments, without a shell: white space separates
/// them, double quotes group, three double quotes in a row stand for one.
/// Each argument as UTF-8.
std::vector<std::string> splitCommand(const std::u16string& commandLine);

/// Where a program name without a slash is looked for: the folders of `path`
/// (a PATH value) that are absolute, in order; "/usr/local/bin:/usr/bin:/bin"
/// when `path` is empty or unset. Never the current folder. Empty when not found.
std::string findProgram(const std::string& name, const char* path);

/// Starts `argv[0]` (looked up with findProgram when it has no slash) with
/// `argv`, in `workingDir` when it is not empty, standard input from /dev/null,
/// and `passFd` (when not -1) as its descriptor 3. The child's pid, or -1.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& workingDir, int passFd = -1);

enum class ChildState { Running, Exited };

/// Whether a child started by spawnProcess still runs; once it has ended its exit
/// status goes to `exitStatus` (-1 after a signal, or for a pid that is not ours).
ChildState pollChild(pid_t pid, int* exitStatus = nullptr);

/// Waits up to `timeoutMs` for the child to end.
ChildState waitChild(pid_t pid, int timeoutMs, int* exitStatus = nullptr);

} // namespace linuxos
