#pragma once

// Requests from a second start to the resident copy to open its window, over a
// Unix socket beside the single-instance lock. Only processes of this user are
// heard.

#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace linuxos {

/// Requests served on a thread of its own, for as long as the object lives:
/// destroying it stops the thread and waits for it, so `open` is never called
/// after that.
class OpenRequestServer {
public:
    OpenRequestServer(int listener, int stopRead, int stopWrite, std::function<void()> open);
    ~OpenRequestServer();
    OpenRequestServer(const OpenRequestServer&) = delete;
    OpenRequestServer& operator=(const OpenRequestServer&) = delete;

private:
    int m_listener;
    int m_stopRead;
    int m_stopWrite;
    std::thread m_thread;
};

/// Serves requests at `path`, calling `open` for each from a process of this
/// user. The caller holds the single-instance lock, so whatever is at `path`
/// was left by a copy that has ended. nullptr when the socket cannot be made.
std::unique_ptr<OpenRequestServer> serveOpenRequests(const std::string& path, std::function<void()> open);

/// Asks the copy serving at `path` to open its window: Opened once it
/// answered, NotResident when nothing serves there, NoAnswer when it took the
/// connection but did not answer within two seconds.
os::OpenAnswer askToOpen(const std::string& path);

/// Whether a copy serves at `path`: it answers, and opens nothing.
bool runningCopyServes(const std::string& path);

/// The socket's path beside the lock file `lockPath`.
std::string openRequestPath(const std::string& lockPath);

} // namespace linuxos
