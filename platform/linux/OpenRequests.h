#pragma once

// Requests from a second start to the resident copy to open its window, over a
// Unix socket beside the single-instance lock. Only processes of this user are
// heard.

#include <functional>
#include <string>

namespace linuxos {

/// Serves requests at `path` on a thread of its own, calling `open` for each
/// from a process of this user. The caller holds the single-instance lock, so
/// whatever is at `path` was left by a copy that has ended. False when the
/// socket cannot be made.
bool serveOpenRequests(const std::string& path, std::function<void()> open);

/// Asks the copy serving at `path` to open its window; true once it answered.
bool askToOpen(const std::string& path);

/// The socket's path beside the lock file `lockPath`.
std::string openRequestPath(const std::string& lockPath);

} // namespace linuxos
