#include "platform/win32/Win32Choices.h"

#include "platform/Hotkey.h"
#include "platform/Text.h"

#include <algorithm>

namespace win32 {

NumberBox::NumberBox(HWND hwnd, const forms::Font& font)
    : Control(hwnd, font)
{
    // The arrows sit at the edit's right end (taking their room from it) and
    // step the number there; Up and Down do the same from the keyboard.
    m_arrows
        = ::CreateWindowExW(0, UPDOWN_CLASSW, L"",
                            WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                            0, 0, 0, 0, ::GetParent(hwnd), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(m_arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hwnd), 0);
    SetRange(m_least, m_most);
}

NumberBox::~NumberBox()
{
    if (::IsWindow(m_arrows)) {
        ::DestroyWindow(m_arrows);
    }
}

void NumberBox::SetVisible(bool visible)
{
    Control::SetVisible(visible);
    ::ShowWindow(m_arrows, visible ? SW_SHOWNA : SW_HIDE);
}

void NumberBox::SetEnabled(bool enabled)
{
    Control::SetEnabled(enabled);
    ::EnableWindow(m_arrows, enabled ? TRUE : FALSE);
}

void NumberBox::SetRange(int least, int most)
{
    m_least = least;
    m_most = most;
    const int value = Value();
    m_setting = true;
    ::SendMessageW(m_arrows, UDM_SETRANGE32, static_cast<WPARAM>(least), static_cast<LPARAM>(most));
    ::SendMessageW(m_arrows, UDM_SETPOS32, 0, static_cast<LPARAM>(std::clamp(value, least, most)));
    m_setting = false;
}

void NumberBox::SetValue(int value)
{
    m_setting = true;
    ::SendMessageW(m_arrows, UDM_SETPOS32, 0, static_cast<LPARAM>(std::clamp(value, m_least, m_most)));
    m_setting = false;
}

int NumberBox::Value() const
{
    // The edit's text, as typed: a number out of the range, or none, is
    // brought into it.
    const std::u16string text = windowText(m_hwnd);
    long long n = 0;
    bool digits = false;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        digits = true;
        n = std::min<long long>(n * 10 + (c - u'0'), 1000000000LL);
    }
    if (!digits) {
        return m_least;
    }
    return static_cast<int>(std::clamp<long long>(n, m_least, m_most));
}

void NumberBox::command(unsigned code)
{
    if (code == EN_CHANGE && !m_setting && Change) {
        Change();
    } else if (code == EN_KILLFOCUS) {
        // Leaving the box shows the number taken.
        const int value = Value();
        if (windowText(m_hwnd) != number(value)) {
            SetValue(value);
        }
    }
}

void KeyBox::SetKeys(const std::string& keys)
{
    WORD word = 0;
    if (const std::optional<desktop::Hotkey> hotkey = desktop::ParseHotkey(keys)) {
        BYTE flags = 0;
        flags |= (hotkey->modifiers & desktop::kShift) != 0 ? HOTKEYF_SHIFT : 0;
        flags |= (hotkey->modifiers & desktop::kCtrl) != 0 ? HOTKEYF_CONTROL : 0;
        flags |= (hotkey->modifiers & desktop::kAlt) != 0 ? HOTKEYF_ALT : 0;
        word = MAKEWORD(static_cast<BYTE>(desktop::CodesOf(*hotkey).virtualKey), flags);
    }
    m_setting = true;
    ::SendMessageW(m_hwnd, HKM_SETHOTKEY, word, 0);
    m_setting = false;
}

std::string KeyBox::Keys() const
{
    const auto word = static_cast<WORD>(::SendMessageW(m_hwnd, HKM_GETHOTKEY, 0, 0));
    const unsigned virtualKey = LOBYTE(word);
    const unsigned flags = HIBYTE(word);
    if (virtualKey == 0) {
        return {};
    }
    desktop::Hotkey pressed;
    pressed.modifiers |= (flags & HOTKEYF_CONTROL) != 0 ? unsigned{desktop::kCtrl} : 0U;
    pressed.modifiers |= (flags & HOTKEYF_ALT) != 0 ? unsigned{desktop::kAlt} : 0U;
    pressed.modifiers |= (flags & HOTKEYF_SHIFT) != 0 ? unsigned{desktop::kShift} : 0U;
    std::string key = desktop::KeyOfVirtualKey(virtualKey);
    if (key.empty()) {
        // A key a hotkey cannot name, shown as the keyboard calls it.
        wchar_t name[64] = {};
        const LONG scan = static_cast<LONG>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
        if (::GetKeyNameTextW(scan, name, 64) > 0) {
            key = toUtf8(std::u16string(reinterpret_cast<const char16_t*>(name)));
        } else {
            key.push_back('?');
        }
    }
    pressed.key = key;
    return desktop::HotkeyText(pressed);
}

} // namespace win32
