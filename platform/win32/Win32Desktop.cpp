#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32Desktop.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

desktop::Features Win32Desktop::Offers()
{
    desktop::Features features;
    features.startAtLogin = true; // the user's Run key, on every Windows
    features.hotkey = true;
    return features;
}

namespace {
constexpr wchar_t kHotkeyClass[] = L"ZelnorHotkey";
constexpr int kHotkeyId = 1;

LRESULT CALLBACK hotkeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HOTKEY && wParam == kHotkeyId) {
        if (auto* pressed = reinterpret_cast<std::function<void()>*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            pressed != nullptr && *pressed) {
            (*pressed)();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace

Win32Desktop::~Win32Desktop()
{
    if (m_hotkeyWindow != nullptr) {
        if (m_hotkeyHeld) {
            ::UnregisterHotKey(static_cast<HWND>(m_hotkeyWindow), kHotkeyId);
        }
        ::DestroyWindow(static_cast<HWND>(m_hotkeyWindow));
    }
}

std::u16string Win32Desktop::SetHotkey(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed)
{
    if (m_hotkeyHeld) {
        ::UnregisterHotKey(static_cast<HWND>(m_hotkeyWindow), kHotkeyId);
        m_hotkeyHeld = false;
    }
    m_pressed = nullptr;
    if (!hotkey) {
        return {};
    }
    if (m_hotkeyWindow == nullptr) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = hotkeyProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kHotkeyClass;
        ::RegisterClassExW(&windowClass); // already there from before: fine
        HWND window = ::CreateWindowExW(0, kHotkeyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        windowClass.hInstance, nullptr);
        if (window == nullptr) {
            return tr(u"ホットキーを受け取るウィンドウを作れません（エラー %1）", {number(::GetLastError())});
        }
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_pressed));
        m_hotkeyWindow = window;
    }
    UINT modifiers = MOD_NOREPEAT; // held down, it asks once
    modifiers |= (hotkey->modifiers & desktop::kCtrl) != 0 ? MOD_CONTROL : 0;
    modifiers |= (hotkey->modifiers & desktop::kAlt) != 0 ? MOD_ALT : 0;
    modifiers |= (hotkey->modifiers & desktop::kShift) != 0 ? MOD_SHIFT : 0;
    modifiers |= (hotkey->modifiers & desktop::kMeta) != 0 ? MOD_WIN : 0;
    if (::RegisterHotKey(static_cast<HWND>(m_hotkeyWindow), kHotkeyId, modifiers, desktop::CodesOf(*hotkey).virtualKey)
        == FALSE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HOTKEY_ALREADY_REGISTERED
            ? desktop::HotkeyHeldText(*hotkey)
            : tr(u"Windows が %1 をホットキーにすることを拒みました（エラー %2）",
                 {fromUtf8(desktop::HotkeyText(*hotkey)), number(error)});
    }
    m_hotkeyHeld = true;
    m_pressed = std::move(pressed);
    return {};
}

namespace {
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Zelnor";

// This program's own path, whole however long.
std::wstring ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // count means a whole path. Until then the buffer doubles: 260 characters, 520, 1040.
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

namespace {

// The words of a Run value's command line: the program, quoted or not, then
// the arguments as the program's own start-up splits them (quotes grouping).
std::vector<std::wstring> commandWords(const std::wstring& command)
{
    std::vector<std::wstring> words;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && (command[i] == L' ' || command[i] == L'\t')) {
            ++i;
        }
        if (i == command.size()) {
            break;
        }
        // A quote switches grouping on or off and is itself dropped, even in mid-word: "C:\My
        // Apps\a.exe" /TRAY=1 gives the two words C:\My Apps\a.exe and /TRAY=1. A quote left open
        // groups up to the end of the line.
        std::wstring word;
        bool quoted = false;
        for (; i < command.size() && (quoted || (command[i] != L' ' && command[i] != L'\t')); ++i) {
            if (command[i] == L'"') {
                quoted = !quoted;
            } else {
                word += command[i];
            }
        }
        words.push_back(word);
    }
    return words;
}

bool samePath(const std::wstring& a, const std::wstring& b)
{
    // Ordinal and without regard to case, as Windows treats paths and value names. An empty first
    // string matches nothing, not even another empty one.
    return !a.empty()
        && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE)
        == CSTR_EQUAL;
}

std::u16string whereOf(const std::wstring& name)
{
    return u"HKEY_CURRENT_USER\\" + narrow(kRunKey) + u"\\" + narrow(name);
}

// The values of the user's Run key that hold text.
std::vector<RunValue> runValues()
{
    std::vector<RunValue> values;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return values;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameSize = 16384;
        DWORD type = 0;
        DWORD bytes = 0;
        // Asks only for the name, type and size; the text is read below with RegGetValueW, which
        // closes it with a null even where the stored data has none.
        const LSTATUS status = ::RegEnumValueW(key, index, name, &nameSize, nullptr, &type, nullptr, &bytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > 65536) {
            continue;
        }
        // One character more than the stored data, for that null: 20 bytes give a buffer of 11
        // characters.
        std::wstring command(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(command.size() * sizeof(wchar_t));
        if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                           command.data(), &size)
            != ERROR_SUCCESS) {
            continue;
        }
        command.resize(wcsnlen(command.c_str(), command.size()));
        if (type == REG_EXPAND_SZ) {
            // "%ProgramFiles%\\..." as the shell will start it.
            std::wstring expanded(32768, L'\0');
            const DWORD n
                = ::ExpandEnvironmentStringsW(command.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
            // The count includes the closing null, hence n - 1. A count above the buffer's size
            // means the text did not fit, and the command stays unexpanded.
            if (n > 0 && n <= expanded.size()) {
                expanded.resize(n - 1);
                command = expanded;
            }
        }
        values.push_back({name, command});
    }
    ::RegCloseKey(key);
    return values;
}

} // namespace

desktop::LoginStart LoginStartOf(const std::vector<RunValue>& values, const std::wstring& self)
{
    desktop::LoginStart found;
    // The order of the values does not change the kind of answer: Ours ends the search, Users
    // replaces Other, and Other only replaces None. With "Zelnor" starting another program and a
    // later "X" starting this one, Other is found first and then gives way to Users, naming "X".
    // Of several Users values the first is named.
    for (const RunValue& value : values) {
        const std::vector<std::wstring> words = commandWords(value.command);
        const bool startsUs = !words.empty() && samePath(words.front(), self)
            && std::find(words.begin() + 1, words.end(), L"/TRAY=1") != words.end();
        const bool ourName = samePath(value.name, kRunValue);
        if (startsUs && ourName) {
            return {desktop::LoginStart::Entry::Ours, {}};
        }
        if (startsUs && found.entry != desktop::LoginStart::Entry::Users) {
            found = {desktop::LoginStart::Entry::Users, whereOf(value.name)};
        } else if (ourName && found.entry == desktop::LoginStart::Entry::None) {
            found = {desktop::LoginStart::Entry::Other, whereOf(value.name)};
        }
    }
    return found;
}

desktop::LoginStart Win32Desktop::StartsAtLogin()
{
    return LoginStartOf(runValues(), ownPath());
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
            // The size is in bytes and counts the closing null, as REG_SZ data must.
            status = ::RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        } else {
            // Every value that starts this program (its own, the user's); one of
            // its name for another program stays.
            const std::wstring self = ownPath();
            // The values are read into a list before the first deletion; deleting while counting
            // through the key by index would shift the rest and skip some.
            for (const RunValue& value : runValues()) {
                if (LoginStartOf({value}, self).On()) {
                    // A value already gone counts as removed. Another error is kept for the
                    // message, and the loop still tries the remaining values.
                    if (const LSTATUS removed = ::RegDeleteValueW(key, value.name.c_str());
                        removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
                        status = removed;
                    }
                }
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

namespace {

// One argument as the started program's start-up splits it back
// (CommandLineToArgvW's rules): quoted when it holds a blank or a quote.
std::wstring quotedArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// `program` of the system folder run with `arguments` (an argument vector,
// never a shell's line) and waited for, a minute at most, without a window:
// its exit code, or nothing when it could not start.
std::optional<DWORD> runSystemProgram(const wchar_t* program, const std::vector<std::wstring>& arguments)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return std::nullopt;
    }
    const std::wstring path = std::wstring(folder) + L"\\" + program;
    std::wstring line = quotedArgument(path);
    for (const std::wstring& argument : arguments) {
        line += L" " + quotedArgument(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process)) {
        return std::nullopt;
    }
    ::CloseHandle(process.hThread);
    DWORD code = 1;
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
    } else if (!::GetExitCodeProcess(process.hProcess, &code)) {
        code = 1;
    }
    ::CloseHandle(process.hProcess);
    return code;
}

// Windows starts the scheduler with the system; Wine only on request, and not
// while a new prefix is still being set up: asked to start, it can take a few
// seconds.
void startScheduler()
{
    runSystemProgram(L"sc.exe", {L"start", L"Schedule"});
    ::Sleep(2000);
}

// The kept definition's path: beside the program.
std::wstring definitionPath()
{
    std::wstring path = ownPath();
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Zelnor-task.xml";
}

std::u16string withError(const std::u16string& what, DWORD error)
{
    return what + tr(u"（エラー %1）", {fromUtf8(std::to_string(error))});
}

} // namespace

std::u16string Win32Desktop::ScheduleMachineTask(const std::u16string& name, const std::u16string& definition)
{
    // Written whole, in UTF-16 with its byte-order mark, as schtasks reads it.
    const std::wstring file = definitionPath();
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return withError(tr(u"%1 に書き込めません", {narrow(file)}), ::GetLastError());
    }
    const std::u16string text = u"\xFEFF" + definition;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
    const bool ok = ::WriteFile(h, text.data(), bytes, &written, nullptr) && written == bytes;
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!ok) {
        return withError(tr(u"%1 を書けません", {narrow(file)}), error);
    }
    std::optional<DWORD> code;
    for (int tries = 1;; ++tries) {
        code = runSystemProgram(L"schtasks.exe", {L"/Create", L"/TN", wide(name), L"/XML", file, L"/F"});
        if (!code) {
            return withError(tr(u"schtasks を起動できません"), ::GetLastError());
        }
        if (*code == 0) {
            return {};
        }
        if (tries == 5) {
            break;
        }
        startScheduler();
    }
    return tr(u"タスク スケジューラに登録できませんでした（schtasks の終了コード %1）",
              {fromUtf8(std::to_string(*code))});
}

std::u16string Win32Desktop::UnscheduleMachineTask(const std::vector<std::u16string>& names)
{
    // Registered here, the definition is kept beside the program; without it
    // there is nothing to remove.
    if (::GetFileAttributesW(definitionPath().c_str()) == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    // Under whichever name it was registered: the others are simply not there.
    // Nothing removed may mean a scheduler still starting: asked once more.
    for (int tries = 0; tries < 2; ++tries) {
        bool removed = false;
        for (const std::u16string& name : names) {
            removed = runSystemProgram(L"schtasks.exe", {L"/Delete", L"/TN", wide(name), L"/F"}) == DWORD{0} || removed;
        }
        if (removed) {
            break;
        }
        if (tries == 0) {
            startScheduler();
        }
    }
    ::DeleteFileW(definitionPath().c_str());
    return {};
}

} // namespace win32
