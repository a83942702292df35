#pragma once

// The operating-system seam on Linux.

#include "platform/Platform.h"
#include "platform/Translate.h"
#include "platform/procfs/Meminfo.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linuxos {

class InstanceLock;
class OpenRequestServer;
struct StartRecord;

// The platform on Linux: /proc and /sys for memory, flock for the single
// instance, argument vectors for starting programs and the browser.
class LinuxPlatform : public os::Platform {
public:
    /// `arguments` are argv without the program path; `rootDir` is where /proc,
    /// /sys and /run/user are looked up ("/" normally, a fixture folder in tests).
    explicit LinuxPlatform(std::vector<std::u16string> arguments, std::string rootDir = "/");
    ~LinuxPlatform() override;

    /// Decodes argv (UTF-8; malformed bytes become U+FFFD) without argv[0].
    static std::vector<std::u16string> argumentsFrom(int argc, char** argv);

    /// The interface's language as the process's locale variables ask.
    static UiLanguage uiLanguage();

    bool GlobalMemoryStatus(os::MEMORYSTATUS& status) override;
    bool ReadHeadroom(os::MemoryHeadroom& headroom) override;
    std::unique_ptr<os::MemoryRegion> ReserveMemory(uint64_t bytes) override;
    bool PopulateMemory(os::MemoryRegion& region, uint64_t offset, uint64_t bytes) override;
    void PreferOomKill(bool on) override;
    bool PrevInstance() override;
    std::u16string InstanceLockFailure() override;
    bool ServeOpenRequests(std::function<void()> open) override;
    void StopServingOpenRequests() override;
    void KeepSingleInstance() override;
    bool RunningCopyIsResident() override;
    std::unique_ptr<os::ReleaseGuard> GuardRelease() override;
    os::OpenAnswer AskRunningCopyToOpen() override;
    os::MemoryAccounting ReadAccounting() override;
    // Files go from under a running copy harmlessly here: nobody asks it to end.
    void OnQuitRequest(std::function<void()>) override { }
    std::u16string AppPath() override;
    std::u16string Dir(const std::u16string& path) override;
    std::u16string Command() override;
    std::u16string HostName() override;
    int ShellExecute(os::HWND owner, const std::u16string& file, const std::u16string& directory) override;
    std::u16string DocumentTried() const override { return m_documentTried; }
    int64_t Shell(const std::u16string& commandLine) override;
    std::unique_ptr<os::AutomationObject> CreateObject(const std::u16string& progId) override;
    void OnLateStartFailure(std::function<void()> failed) override;
    os::StateFile ReadStateFile(const std::u16string& name, size_t most = os::kStateFileBytes) override;
    std::u16string WriteStateFile(const std::u16string& name, const std::string& text) override;
    os::StateFile ReadSettingsFile(const std::u16string& name) override;
    std::u16string WriteSettingsFile(const std::u16string& name, const std::string& text) override;
    os::StateFile ReadSharedFile(const std::u16string& folder, const std::u16string& name) override;
    std::u16string WriteSharedFile(const std::u16string& folder, const std::u16string& name,
                                   const std::string& text) override;
    /// Nothing: standard output and error are the journal's, or the caller's.
    void LogEvent(LogLevel, const std::u16string&) override { }
    [[noreturn]] void End(int status) override;

private:
    std::u16string m_documentTried;
    std::optional<std::string> readFile(const std::string& relative) const;
    std::optional<std::pair<procfs::Meminfo, os::MEMORYSTATUS>> readMeminfo() const;

    std::vector<std::u16string> m_arguments;
    std::string m_root;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<OpenRequestServer> m_openRequests; // before the lock goes: declared after it
    std::function<void()> m_open; // what the requests served call
    // The opener or browser started last, and when: a failure of it is told for a while.
    std::shared_ptr<StartRecord> m_lastStart;
};

/// Native path for a backslash-form path, and back.
std::u16string toNativePath(const std::u16string& backslashPath);
std::u16string fromNativePath(const std::u16string& nativePath);

} // namespace linuxos
