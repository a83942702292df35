#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32Desktop.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <string>

namespace win32 {

desktop::Features Win32Desktop::Offers()
{
    desktop::Features features;
    features.startAtLogin = true; // the user's Run key, on every Windows
    return features;
}

namespace {
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Zelnor";

// This program's own path, whole however long.
std::wstring ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
} // namespace

bool Win32Desktop::StartsAtLogin()
{
    DWORD type = 0;
    DWORD size = 0;
    return ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                          &type, nullptr, &size)
        == ERROR_SUCCESS;
}

std::u16string Win32Desktop::SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments)
{
    HKEY key = nullptr;
    LSTATUS status
        = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        if (on) {
            // The path quoted: it may hold spaces; so may an argument (a folder).
            std::wstring command = L"\"" + ownPath() + L"\"";
            for (const std::u16string& argument : arguments) {
                const std::wstring word = wide(argument);
                command += word.find_first_of(L" \t") == std::wstring::npos ? L" " + word : L" \"" + word + L"\"";
            }
            command += L" /TRAY=1";
            status = ::RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        } else {
            status = ::RegDeleteValueW(key, kRunValue);
            if (status == ERROR_FILE_NOT_FOUND) {
                status = ERROR_SUCCESS;
            }
        }
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        return tr(u"HKEY_CURRENT_USER\\%1 の %2 を変えられません（エラー %3）",
                  {narrow(kRunKey), narrow(kRunValue), number(static_cast<int64_t>(status))});
    }
    return {};
}

} // namespace win32
