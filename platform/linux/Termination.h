#pragma once

// Termination: a request to end (SIGTERM from a service manager at its time
// limit, SIGINT from a terminal) noted rather than obeyed at once, so that an
// unattended run can free its claim, and record and publish how it ended.

#include <sys/types.h>

namespace linuxos {

/// From now on SIGTERM and SIGINT are noted (terminationRequested) and end the
/// claim's process under way, if any, at once.
void watchTermination();

/// Whether termination was asked for since watchTermination.
bool terminationRequested();

/// The claim's process to end on a request (0: none); ended at once when the
/// request came before it started.
void setProcessToEnd(pid_t pid);

} // namespace linuxos
