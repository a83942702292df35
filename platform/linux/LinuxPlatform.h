#pragma once

// The operating-system seam on Linux.

#include "platform/Platform.h"
#include "platform/linux/Meminfo.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class InstanceLock;

// The platform on Linux: /proc and /sys for memory, flock for the single
// instance, Qt Widgets for message boxes and events.
class LinuxPlatform : public Platform {
public:
    /// `arguments` are argv without the program path; `rootDir` is where /proc and
    /// /sys are looked up ("/" normally, a fixture folder in tests).
    explicit LinuxPlatform(std::vector<std::u16string> arguments, std::string rootDir = "/");
    ~LinuxPlatform() override;

    /// Decodes argv (UTF-8; malformed bytes become U+FFFD) without argv[0].
    static std::vector<std::u16string> argumentsFrom(int argc, char** argv);

    /// The Qt platforms to start with, as Qt's ';' list ("wayland;xcb", or what
    /// QT_QPA_PLATFORM names): those asked for, or usual here, whose display can
    /// be reached, in order, so a stale WAYLAND_DISPLAY or DISPLAY never makes Qt
    /// abort. nullopt when no display can be reached.
    static std::optional<std::string> displayPlatform();

    /// Makes Qt's fatal errors (a display that goes away, a missing plugin) end
    /// the program with a clear message and status 2 instead of an abort.
    static void installFatalHandler();

    bool GlobalMemoryStatus(MEMORYSTATUS& status) override;
    bool ReadHeadroom(MemoryHeadroom& headroom) override;
    std::unique_ptr<MemoryRegion> ReserveMemory(uint64_t bytes) override;
    bool PopulateMemory(MemoryRegion& region, uint64_t offset, uint64_t bytes) override;
    void PreferOomKill(bool on) override;
    void RunWhileHandlingEvents(const std::function<void()>& work) override;
    void OnUiThread(const std::function<void()>& fn) override;
    bool PrevInstance() override;
    std::u16string InstanceLockFailure() override;
    void EndWithWindow(HWND window) override;
    std::u16string AppPath() override;
    std::u16string Dir(const std::u16string& path) override;
    std::u16string Command() override;
    void MsgBoxCritical(const std::u16string& text, const std::u16string& title) override;
    void DoEvents() override;
    void Sleep(int milliseconds) override;
    int ShellExecute(HWND owner, const std::u16string& file, const std::u16string& directory) override;
    int64_t Shell(const std::u16string& commandLine) override;
    std::unique_ptr<AutomationObject> CreateObject(const std::u16string& progId) override;
    [[noreturn]] void End(int status) override;

private:
    std::optional<std::string> readFile(const std::string& relative) const;
    std::optional<std::pair<Meminfo, MEMORYSTATUS>> readMeminfo() const;

    std::vector<std::u16string> m_arguments;
    std::string m_root;
    std::unique_ptr<InstanceLock> m_lock;
};

/// Native path for a backslash-form path, and back.
std::u16string toNativePath(const std::u16string& backslashPath);
std::u16string fromNativePath(const std::u16string& nativePath);
