#pragma once

// The operating-system seam: everything the program asks of the system, as one
// interface. The names the program knows from Win32 (MEMORYSTATUS, HWND) live in
// this seam's namespace, so <windows.h> and the seam can meet in one unit.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace os {

/// The most a state file holds unless its reader says otherwise; a longer one is not read.
constexpr size_t kStateFileBytes = 4096;

// Physical memory figures in bytes. The fields keep their familiar names but are
// 64-bit: a machine with more than 2 GB must not read as 2 GB.
struct MEMORYSTATUS {
    int64_t dwTotalPhys = 0;
    int64_t dwAvailPhys = 0;
    int64_t dwTotalPageFile = 0;
    int64_t dwAvailPageFile = 0;
};

// What bounds how much more memory this process may make resident without
// pushing the kernel into killing something.
struct MemoryHeadroom {
    int64_t memTotal = 0; // bytes of physical memory
    int64_t memAvailable = 0; // bytes the kernel can hand out without swapping
    int64_t swapFree = 0; // bytes of free swap
    std::optional<int64_t> cgroupLimit; // the memory cgroup's limit, when one applies
    int64_t cgroupUsage = 0; // the cgroup's current usage (meaningful with a limit)
    int overcommitMode = 0; // /proc/sys/vm/overcommit_memory
    int64_t commitLimit = 0; // CommitLimit
    int64_t committedAs = 0; // Committed_AS
    bool swapCounted = true; // free swap counts as room (Linux); Windows counts physical memory alone
    bool zswap = false; // pages moved to swap are first kept compressed in memory
    int64_t zswapPoolLimit = 0; // the most memory zswap's pool may take, in bytes
};

// The system's own accounting of what a release can change, in bytes; a figure
// the system does not tell is left empty, never guessed.
struct MemoryAccounting {
    std::optional<int64_t> available; // what can be handed out without swapping
    std::optional<int64_t> fileCache; // file pages in memory (Linux: Cached less Shmem)
    std::optional<int64_t> swapFree; // free swap or page file
    std::optional<int64_t> swappedOut; // written to swap since the system started (Linux: pswpout)
};

// Address space set aside for a memory block; released when destroyed.
class MemoryRegion {
public:
    MemoryRegion() = default;
    virtual ~MemoryRegion() = default;
    MemoryRegion(const MemoryRegion&) = delete;
    MemoryRegion& operator=(const MemoryRegion&) = delete;

    /// Usable bytes of the region.
    virtual uint64_t size() const = 0;
};

/// A window as the operating-system functions see it: the forms runtime's
/// native handle, opaque to the program.
struct NativeWindow;
using HWND = NativeWindow*;

/// A value passed to or read from an automation object.
using Variant = std::variant<std::monostate, bool, int64_t, std::u16string>;

// A late-bound automation object: methods and properties by name.
class AutomationObject {
public:
    AutomationObject() = default;
    virtual ~AutomationObject() = default;
    AutomationObject(const AutomationObject&) = delete;
    AutomationObject& operator=(const AutomationObject&) = delete;

    /// Calls `method`; false when the call fails.
    virtual bool Invoke(const std::u16string& method, const std::vector<Variant>& arguments) = 0;
    /// Reads `property`; nullopt when the read fails.
    virtual std::optional<Variant> Get(const std::u16string& property) = 0;
    /// Writes `property`; false when the write fails.
    virtual bool Put(const std::u16string& property, const Variant& value) = 0;
};

// Settings of the application object that the program reads and writes. The
// home-page opener saves, changes and restores them as the forms runtime expects;
// the Linux platform has no automation calls to time out, so nothing else reads them.
struct AppObject {
    int OleRequestPendingTimeout = 5000; // automation-call timeout, milliseconds
    std::u16string OleServerBusyMsgText; // shown while an automation call is pending
};

// A small file of the program's own in the user's state folder, as read.
struct StateFile {
    enum class Status {
        Missing, // neither the file nor perhaps its folder is there
        Read,
        Unreadable, // there, but not a small regular file that could be read
    };
    Status status = Status::Missing;
    std::string text; // Read: the whole file
    std::u16string path; // the file in native form, for messages
    std::u16string problem; // Unreadable: why, in the interface's language
};

// Held while this session's one release runs (see Platform::GuardRelease).
class ReleaseGuard {
public:
    ReleaseGuard() = default;
    virtual ~ReleaseGuard() = default;
    ReleaseGuard(const ReleaseGuard&) = delete;
    ReleaseGuard& operator=(const ReleaseGuard&) = delete;
};

/// What the running copy made of a request to open its window.
enum class OpenAnswer { Opened, NotResident, NoAnswer };

// Everything the program asks of the operating system. One real implementation
// per operating system; tests install a recording fake. Message boxes and the
// event loop are the toolkit's (EventLoop.h), windows the forms runtime's (Forms.h).
class Platform {
public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    /// Fills in the physical memory figures; false when they cannot be read.
    virtual bool GlobalMemoryStatus(MEMORYSTATUS& status) = 0;

    /// The accounting a release is measured by, as the system has it now.
    virtual MemoryAccounting ReadAccounting() = 0;

    /// Reads the current memory headroom; false when the figures cannot be read.
    virtual bool ReadHeadroom(MemoryHeadroom& headroom) = 0;

    /// Sets aside address space for `bytes` of memory, none of it resident yet.
    /// nullptr when the system refuses.
    virtual std::unique_ptr<MemoryRegion> ReserveMemory(uint64_t bytes) = 0;

    /// Makes bytes [offset, offset + bytes) of the region resident, each page
    /// written (a page of zeroes alone is one a kernel may drop unswapped).
    /// False when the system could not provide the memory.
    virtual bool PopulateMemory(MemoryRegion& region, uint64_t offset, uint64_t bytes) = 0;

    /// With `on`, asks the kernel to pick this process first should memory run
    /// out; without, puts back the preference it had before. Programs started
    /// meanwhile never inherit the raised preference.
    virtual void PreferOomKill(bool on) = 0;

    /// True when another copy of the program is already running, or when the
    /// single-instance lock could not be taken (InstanceLockFailure says why).
    virtual bool PrevInstance() = 0;

    /// Why the single-instance lock could not be taken, in the interface's language with the
    /// path concerned; empty when it was taken or another copy holds it.
    virtual std::u16string InstanceLockFailure() = 0;

    /// The copy that holds the single-instance lock and stays resident: calls
    /// `open` (on a thread of its own) whenever another start of this user asks
    /// for its window. False when requests cannot be taken.
    virtual bool ServeOpenRequests(std::function<void()> open) = 0;

    /// The copy that holds the single-instance lock keeps it: where the lock's
    /// file (or the folder of it and of the requests) was removed under it, it
    /// is made and taken again, and the requests served there again. Called at
    /// every reading; nothing to do where the lock cannot go.
    virtual void KeepSingleInstance() = 0;

    /// Stops serving those requests and waits for the thread that served them:
    /// `open` is not called after this returns.
    virtual void StopServingOpenRequests() = 0;

    /// Another program (the uninstaller) can ask every copy in the session to
    /// end. Until a copy sets `quit` here it ends at once with status 0; with
    /// one, `quit` is called on a thread of its own and is to end the program.
    /// Nothing where no such request exists.
    virtual void OnQuitRequest(std::function<void()> quit) = 0;

    /// Asks the running copy to open its window: Opened when a resident copy
    /// took the request, NotResident when the running copy takes none (a plain
    /// window), NoAnswer when it serves requests but did not answer in time.
    virtual OpenAnswer AskRunningCopyToOpen() = 0;

    /// Whether the copy that holds the single-instance lock is a resident one
    /// (it serves requests); asks nothing of it.
    virtual bool RunningCopyIsResident() = 0;

    /// One release at a time in the user's session, whichever copy starts it
    /// (the resident copy, an hourly run, the window): the guard while this one
    /// runs, or nullptr while another copy's release holds it. A guard that
    /// cannot be made at all (no folder for it) lets the release go ahead.
    virtual std::unique_ptr<ReleaseGuard> GuardRelease() = 0;

    /// The folder of the executable in backslash form ("\opt\zelnor"), no trailing separator.
    virtual std::u16string AppPath() = 0;

    /// The file name when a regular file exists at the backslash-form `path`, else empty.
    virtual std::u16string Dir(const std::u16string& path) = 0;

    /// The arguments the program was started with, joined by single spaces (an
    /// option "--name=value" whose value holds a space in double quotes).
    virtual std::u16string Command() = 0;

    /// This machine's name on the network (its host name); empty when unknown.
    virtual std::u16string HostName() = 0;

    /// Opens `file` (backslash form) through the desktop's association, with
    /// `directory` as working directory. 2: no such file; 31: nothing could open
    /// it; above 32: accepted.
    virtual int ShellExecute(HWND owner, const std::u16string& file, const std::u16string& directory) = 0;

    /// The document the last ShellExecute tried to open, as it was opened (a help
    /// file's HTML twin, the full path), so a failure can name it.
    virtual std::u16string DocumentTried() const = 0;

    /// Starts a program from a command line (split into arguments, never through
    /// a shell) in a normal window. The task identifier, 0 when nothing started.
    virtual int64_t Shell(const std::u16string& commandLine) = 0;

    /// Creates the automation object `progId`; nullptr when it cannot be created.
    virtual std::unique_ptr<AutomationObject> CreateObject(const std::u16string& progId) = 0;

    /// A start that was accepted (ShellExecute above 32, a browser object's
    /// Navigate) can still fail once the opener it started has looked at the
    /// document. `failed` runs once, on any thread, when the most recent such
    /// start ends with a failure within a short while of it (or has already);
    /// never where the system tells every failure at once.
    virtual void OnLateStartFailure(std::function<void()> failed) = 0;

    /// Reads `name` from the user's state folder for this program
    /// ($XDG_STATE_HOME/zelnor, else ~/.local/state/zelnor; %LOCALAPPDATA%\Zelnor).
    /// A link, a folder or a device in its place, or a file over `most` bytes,
    /// is Unreadable.
    virtual StateFile ReadStateFile(const std::u16string& name, size_t most = kStateFileBytes) = 0;

    /// Replaces `name` there with `text` in one step (a temporary file renamed
    /// over it, readable by this user only), creating the folder, private, when
    /// it is missing. Empty when written; else why not, in the interface's language with the path.
    virtual std::u16string WriteStateFile(const std::u16string& name, const std::string& text) = 0;

    /// The same for the user's settings folder for this program
    /// ($XDG_CONFIG_HOME/zelnor, else ~/.config/zelnor; %APPDATA%\Zelnor), with
    /// the same rules.
    virtual StateFile ReadSettingsFile(const std::u16string& name) = 0;
    virtual std::u16string WriteSettingsFile(const std::u16string& name, const std::string& text) = 0;

    /// Reads `name` in `folder`, a folder the program shares with others (a
    /// collector's): never through a link, never waiting on a FIFO, at most
    /// 64 KiB. The folder itself is taken as given and never made.
    virtual StateFile ReadSharedFile(const std::u16string& folder, const std::u16string& name) = 0;
    /// Replaces `name` in `folder` with `text` in one step (a temporary file there,
    /// renamed over it), readable by everyone: what a collector running as another
    /// user is to read. Empty when written; else why not, with the path.
    virtual std::u16string WriteSharedFile(const std::u16string& folder, const std::u16string& name,
                                           const std::string& text)
        = 0;

    /// How much an entry in the system's log weighs.
    enum class LogLevel { Information, Warning, Error };
    /// Writes `text` to the system's own log of programs where a run's standard
    /// output and error reach nobody (Windows: the Event Log, Application, source
    /// Zelnor). Where they reach the log already (a systemd unit's journal),
    /// nothing more is written. Best effort: a log that cannot be written costs
    /// the entry alone.
    virtual void LogEvent(LogLevel level, const std::u16string& text) = 0;

    /// The application object's settings.
    AppObject App;

    /// Ends the program at once with `status`; never returns. (The tests' fake
    /// throws instead, so a test sees the program end where it would.)
    [[noreturn]] virtual void End(int status) = 0;
};

/// The platform in use; set once at start-up (or by a test).
Platform& platform();
void setPlatform(Platform* p);

} // namespace os
