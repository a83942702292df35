#pragma once

// The operating-system seam on Windows.

#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace win32 {

/// A thread that calls `fired` whenever the named event of this session is set
/// (once only, for a manual-reset event), until stopped or destroyed.
class EventWatch {
public:
    EventWatch() = default;
    ~EventWatch() { Stop(); }
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;
    /// False when the event or the thread cannot be had.
    bool Start(const wchar_t* name, bool manualReset, std::function<void()> fired);
    /// Stops the thread and waits for it: `fired` is not called after this returns.
    void Stop();

private:
    std::thread m_thread;
    void* m_stop = nullptr;
};

// The platform on Windows: GlobalMemoryStatusEx for the figures, reserve-then-
// commit for the claim, a named mutex for the single instance, the shell for
// documents and addresses.
class Win32Platform : public os::Platform {
public:
    Win32Platform();
    ~Win32Platform() override;

    /// The command line less the program's own path, as the switch reader expects.
    static std::u16string CommandTail(const std::u16string& commandLine);

    bool GlobalMemoryStatus(os::MEMORYSTATUS& status) override;
    bool ReadHeadroom(os::MemoryHeadroom& headroom) override;
    std::unique_ptr<os::MemoryRegion> ReserveMemory(uint64_t bytes) override;
    bool PopulateMemory(os::MemoryRegion& region, uint64_t offset, uint64_t bytes) override;
    void PreferOomKill(bool on) override;
    bool PrevInstance() override;
    std::u16string InstanceLockFailure() override;
    bool ServeOpenRequests(std::function<void()> open) override;
    void StopServingOpenRequests() override;
    void KeepSingleInstance() override { } // a named mutex cannot be taken away
    bool RunningCopyIsResident() override;
    std::unique_ptr<os::ReleaseGuard> GuardRelease() override;
    os::OpenAnswer AskRunningCopyToOpen() override;
    os::MemoryAccounting ReadAccounting() override;
    void OnQuitRequest(std::function<void()> quit) override;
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
    os::StateFile ReadSharedFile(const std::u16string& folder, const std::u16string& name) override;
    std::u16string WriteSharedFile(const std::u16string& folder, const std::u16string& name,
                                   const std::string& text) override;
    os::StateFile ReadSettingsFile(const std::u16string& name) override;
    std::u16string WriteSettingsFile(const std::u16string& name, const std::string& text) override;
    /// The Event Log, Application, source Zelnor, event 1 (the installer
    /// registers the source, with Zelnor.exe as its message file).
    void LogEvent(LogLevel level, const std::u16string& text) override;
    [[noreturn]] void End(int status) override;

private:
    std::u16string m_documentTried;
    class PageWriter;
    std::unique_ptr<PageWriter> m_writer; // the claim's second thread, once needed
    void* m_mutex = nullptr;
    bool m_mutexTried = false;
    bool m_otherCopy = false;
    std::u16string m_lockFailure;
    EventWatch m_openRequests; // serves other starts' requests for the window
    std::mutex m_quitLock;
    std::function<void()> m_quit; // guarded by m_quitLock
    EventWatch m_quitRequests; // last: stopped first, before what it calls goes
};

} // namespace win32
