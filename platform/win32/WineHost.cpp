#include "platform/win32/WindowsApi.h"

#include "platform/procfs/HostFiles.h"

// Under Wine the program is a Linux process: the kernel's out-of-memory killer
// and memory cgroups apply to it, and Wine's memory figures know nothing of the
// cgroup. Wine names the host's files for a Windows program; on Windows itself
// there are none.

namespace {

// Wine's name for a file of the host, or an empty string when there is no Wine.
std::wstring wineName(const std::string& path)
{
    using DosFileName = WCHAR*(CDECL*)(const char*);
    static const auto dosFileName = [] {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        const FARPROC proc = kernel != nullptr ? ::GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
        return reinterpret_cast<DosFileName>(reinterpret_cast<void (*)()>(proc));
    }();
    if (dosFileName == nullptr) {
        return {};
    }
    WCHAR* name = dosFileName(path.c_str());
    if (name == nullptr) {
        return {};
    }
    std::wstring result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

class File {
public:
    explicit File(HANDLE h)
        : handle(h)
    {
    }
    ~File()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE handle;
};

} // namespace

namespace procfs::hostfiles {

std::optional<std::string> read(const std::string& path)
{
    const std::wstring name = wineName(path);
    if (name.empty()) {
        return std::nullopt;
    }
    const File file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE || ::GetFileType(file.handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    // The kernel's files say they are empty: read until there is no more, up to the cap.
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (true) {
        if (!::ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        if (text.size() + got > kReadCap) {
            return std::nullopt; // no file of interest is this long
        }
        text.append(buffer, got);
    }
}

bool write(const std::string& path, std::string_view text)
{
    const std::wstring name = wineName(path);
    if (name.empty()) {
        return false;
    }
    const File file(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    return ::WriteFile(file.handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
        && written == text.size();
}

} // namespace procfs::hostfiles
