/*
 * Starts child programs with posix_spawn, tracks how they end and splits command text into
 * arguments. spawnProcess resolves the program, starts it and enters its pid in a shared map; a
 * detached thread then reaps the child and stores its status there. pollChild and waitChild read
 * only that map, so neither calls waitpid itself. One mutex guards the map, and one condition
 * variable wakes waiters whichever child ended.
 */
#include "platform/linux/Spawn.h"

#include "platform/Text.h"
#include "platform/linux/OomScore.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace linuxos {

namespace {
std::mutex childrenLock;
std::condition_variable childEnded;
// An entry without a value is a running child, one with a value has ended. A pid with no entry was
// never started here or has been forgotten, and the readers report it as Exited with -1.
std::map<pid_t, std::optional<int>> children; // started by us; the status once ended
constexpr size_t kRemembered = 64; // ended children whose status nobody asked for

// Exit codes are 0 to 255, so -1 cannot be mistaken for one; a child killed by a signal gets it.
int statusOf(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// One small thread per child waits for it and reaps it the moment it ends.
void reapWhenEnded(pid_t pid)
{
    std::thread([pid] {
        int raw = 0;
        pid_t r = -1;
        do {
            r = ::waitpid(pid, &raw, 0);
        } while (r < 0 && errno == EINTR);
        // Taken only after waitpid returns, so a long-running child never blocks the readers or
        // another start.
        std::lock_guard lock(childrenLock);
        children[pid] = r == pid ? statusOf(raw) : -1;
        // Forget the oldest ended children nobody asked about.
        for (auto it = children.begin(); children.size() > kRemembered && it != children.end();) {
            // Running children are skipped, since waiters still need their entries; the map can
            // therefore stay above 64.
            it = it->second ? children.erase(it) : std::next(it);
        }
        childEnded.notify_all();
    }).detach();
}

bool isExecutableFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
} // namespace

std::string findProgram(const std::string& name, const char* path)
{
    if (name.empty()) {
        return std::string();
    }
    // A name with a slash bypasses the search and is not checked here; a bad one shows up as a
    // posix_spawn error.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const std::string folders = (path != nullptr && path[0] != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The bound includes the size itself: for "/bin:" the last pass starts at 5, finds an empty
    // entry and stops.
    while (start <= folders.size()) {
        const size_t colon = folders.find(':', start);
        const std::string dir = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty or relative entry means the current folder: never looked in.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return std::string();
}

pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& workingDir, int passFd)
{
    if (argv.empty()) {
        return -1;
    }
    const std::string program = findProgram(argv.front(), std::getenv("PATH"));
    if (program.empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // These point into the strings of `argv`, which must stay unchanged until posix_spawn
        // returns.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (passFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    }
    if (!workingDir.empty()) {
        // Runs in the child, so this process keeps its own current folder. A relative program path
        // containing a slash is resolved after this change.
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    // Signals this program ignores (SIGPIPE) are the default again in what it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // Stays -1 if whileOriginal declines to run the start, which then counts as a failed spawn.
    int rc = -1;
    // The lock keeps the reaper of a fast child from running before it is known.
    std::unique_lock lock(childrenLock);
    oomscore::whileOriginal(
        [&] { rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ); });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        return -1;
    }
    children[pid] = std::nullopt;
    // Released first because the reaper needs the same lock to store the status.
    lock.unlock();
    reapWhenEnded(pid);
    return pid;
}

ChildState pollChild(pid_t pid, int* exitStatus)
{
    std::lock_guard lock(childrenLock);
    const auto it = children.find(pid);
    if (it == children.end() || it->second) {
        if (exitStatus != nullptr) {
            *exitStatus = it == children.end() ? -1 : *it->second;
        }
        return ChildState::Exited; // ended, or not ours
    }
    return ChildState::Running;
}

ChildState waitChild(pid_t pid, int timeoutMs, int* exitStatus)
{
    std::unique_lock lock(childrenLock);
    // Checked before sleeping and after each wake, so a child that has already ended returns at
    // once and another child's end does not finish the wait.
    const auto ended = [&] {
        const auto it = children.find(pid);
        return it == children.end() || it->second.has_value();
    };
    if (!childEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
        return ChildState::Running;
    }
    if (exitStatus != nullptr) {
        const auto it = children.find(pid);
        *exitStatus = it == children.end() ? -1 : *it->second;
    }
    return ChildState::Exited;
}

namespace {
bool isSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
} // namespace

// Quotes are counted in runs and acted on at the next other character: one toggles quoting, two do
// nothing, three add a literal quote. In `"b c" d` the b turns quoting on, the inner space is
// kept, and the space after the closing quote turns it off and splits, giving `b c` and `d`. Empty
// arguments are dropped, so `""` yields none.
std::vector<std::string> splitCommand(const std::u16string& commandLine)
{
    std::vector<std::string> args;
    std::u16string current;
    int quotes = 0;
    bool inQuote = false;
    for (const char16_t c : commandLine) {
        if (c == u'"') {
            if (++quotes == 3) {
                quotes = 0;
                current += c; // three in a row: a quote of its own
            }
            continue;
        }
        if (quotes == 1) {
            inQuote = !inQuote;
        }
        quotes = 0;
        if (!inQuote && isSpace(c)) {
            if (!current.empty()) {
                args.push_back(toUtf8(current));
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        args.push_back(toUtf8(current));
    }
    return args;
}

} // namespace linuxos
