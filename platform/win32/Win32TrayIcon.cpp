#include "platform/win32/Win32TrayIcon.h"

#include "platform/win32/Win32Drawing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace win32 {

namespace {

constexpr wchar_t kTrayClass[] = L"ZelnorTray";
constexpr UINT kTrayMessage = WM_APP + 7;
constexpr UINT kIconId = 1;

// An entry of the icon's menu; the menu is made afresh each time it opens.
class TrayMenuItem : public forms::MenuItem {
public:
    TrayMenuItem(std::u16string caption, forms::MenuMark mark, std::u16string submenu)
        : mark(mark)
        , submenu(std::move(submenu))
        , m_caption(std::move(caption))
    {
    }
    void SetVisible(bool visible) override { m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool Enabled() const override { return m_enabled; }
    void SetCaption(const std::u16string& caption) override { m_caption = caption; } // the next menu shows it
    std::u16string Caption() const override { return m_caption; }
    void SetShortcut(forms::Shortcut) override { }
    void SetChecked(bool checked) override { m_checked = checked; }
    bool Checked() const override { return m_checked; }

    const forms::MenuMark mark;
    const std::u16string submenu;

private:
    std::u16string m_caption;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_checked = false;
};

// Shell_NotifyIconW from the shell, loaded when the first icon is made (a
// window's start does not need the shell). False when it is missing.
bool notifyIcon(DWORD message, NOTIFYICONDATAW& data)
{
    using ShellNotifyIconWFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
    static const auto shellNotifyIconW = systemFunction<ShellNotifyIconWFn>(L"shell32.dll", "Shell_NotifyIconW");
    return shellNotifyIconW != nullptr && shellNotifyIconW(message, &data) != FALSE;
}

template <size_t N> void copyInto(wchar_t (&out)[N], const std::u16string& text)
{
    const std::wstring w = wide(text);
    const size_t n = std::min(w.size(), N - 1);
    std::wmemcpy(out, w.data(), n);
    out[n] = L'\0';
}

// The tooltip as the shell holds it (127 characters): a longer one ends with
// its last whole line and "…", never with half a word.
std::u16string shortTip(const std::u16string& text)
{
    constexpr size_t kMost = 127;
    if (text.size() <= kMost) {
        return text;
    }
    std::u16string cut = text.substr(0, kMost - 1);
    if (const size_t end = cut.rfind(u'\n'); end != std::u16string::npos && end > 0) {
        cut.resize(end);
        cut += u'\n';
    }
    return cut + u"…";
}

} // namespace

int trayIconPixels()
{
    // The notification area is on the task bar's monitor; its dots per inch, when
    // the system can tell them per monitor, else the system's.
    UINT dpi = ::GetDpiForSystem();
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto getDpiForMonitor = systemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    const HMONITOR monitor = ::MonitorFromWindow(::FindWindowW(L"Shell_TrayWnd", nullptr), MONITOR_DEFAULTTOPRIMARY);
    UINT x = 0;
    UINT y = 0;
    if (getDpiForMonitor != nullptr && getDpiForMonitor(monitor, 0 /* effective */, &x, &y) == S_OK && x > 0) {
        dpi = x;
    }
    const int pixels = ::GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    return pixels > 0 ? pixels : 16;
}

namespace {

class Win32TrayIcon : public forms::TrayIcon {
public:
    Win32TrayIcon()
    {
        m_taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
        m_hwnd = ::CreateWindowExW(0, kTrayClass, L"Zelnor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Allowed through the filter of an elevated process too.
        ::ChangeWindowMessageFilterEx(m_hwnd, m_taskbarCreated, MSGFLT_ALLOW, nullptr);
    }
    ~Win32TrayIcon() override
    {
        if (m_shown) {
            NOTIFYICONDATAW data = base();
            notifyIcon(NIM_DELETE, data);
        }
        if (m_icon != nullptr) {
            ::DestroyIcon(m_icon);
        }
        ::DestroyWindow(m_hwnd);
    }
    void SetFace(const forms::TrayFace& face) override
    {
        m_face = face;
        redraw();
        if (m_shown) {
            NOTIFYICONDATAW data = base();
            data.uFlags = NIF_ICON;
            data.hIcon = m_icon;
            notifyIcon(NIM_MODIFY, data);
        }
    }
    void SetToolTip(const std::u16string& text) override
    {
        m_tip = text;
        // Not while the menu is open: the shell would show it again over the
        // menu at every change. Given once the menu closes.
        if (m_shown && !m_menuOpen) {
            NOTIFYICONDATAW data = base();
            data.uFlags = NIF_TIP | NIF_SHOWTIP;
            copyInto(data.szTip, shortTip(m_tip));
            notifyIcon(NIM_MODIFY, data);
        }
    }
    forms::MenuItem& AddMenuItem(const std::u16string&, const std::u16string& caption, forms::MenuMark mark,
                                 const std::u16string& submenu) override
    {
        m_items.push_back(std::make_unique<TrayMenuItem>(caption, mark, submenu));
        return *m_items.back();
    }
    void Show() override
    {
        m_shown = true;
        add();
    }
    bool Notify(const std::u16string& title, const std::u16string& text, bool stop) override
    {
        if (!m_shown) {
            return false;
        }
        // An open menu holds the shell's balloons back until it closes: the
        // outcome of a release is worth more than the menu, which closes.
        if (m_menuOpen) {
            ::EndMenu();
        }
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_INFO;
        copyInto(data.szInfoTitle, title);
        copyInto(data.szInfo, text);
        data.dwInfoFlags = stop ? NIIF_ERROR : NIIF_INFO;
        return notifyIcon(NIM_MODIFY, data);
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == m_taskbarCreated && m_taskbarCreated != 0) {
            // The shell started again: its icons are gone until added anew.
            if (m_shown) {
                add();
            }
            return 0;
        }
        if (message == WM_DISPLAYCHANGE || message == WM_SETTINGCHANGE || message == WM_DPICHANGED) {
            // A monitor or its scale changed: the icon is drawn again at the new size.
            if (m_shown && trayIconPixels() != m_pixels) {
                SetFace(m_face);
            }
            return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
        }
        if (message == kTrayMessage) {
            switch (LOWORD(lParam)) {
            case NIN_SELECT:
            case NIN_KEYSELECT:
                // The selection that closes a double click is part of it, not a
                // click of its own.
                if (m_doubleClicked != 0 && ::GetTickCount() - m_doubleClicked <= ::GetDoubleClickTime()) {
                    m_doubleClicked = 0;
                    return 0;
                }
                if (Activated) {
                    Activated();
                }
                return 0;
            case WM_LBUTTONDBLCLK:
                m_doubleClicked = ::GetTickCount() | 1;
                if (DoubleClicked) {
                    DoubleClicked();
                }
                return 0;
            case WM_CONTEXTMENU:
                openMenu(static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)));
                return 0;
            default:
                return 0;
            }
        }
        return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
    }

private:
    NOTIFYICONDATAW base() const
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = m_hwnd;
        data.uID = kIconId;
        return data;
    }
    void redraw()
    {
        m_pixels = trayIconPixels();
        // GDI out of room draws nothing: the icon shown so far stays.
        if (HICON drawn = drawTrayFace(m_face, m_pixels); drawn != nullptr) {
            if (m_icon != nullptr) {
                ::DestroyIcon(m_icon);
            }
            m_icon = drawn;
        }
    }
    void add()
    {
        if (m_icon == nullptr) {
            redraw();
        }
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = kTrayMessage;
        data.hIcon = m_icon;
        copyInto(data.szTip, shortTip(m_tip));
        notifyIcon(NIM_ADD, data);
        data.uVersion = NOTIFYICON_VERSION_4;
        notifyIcon(NIM_SETVERSION, data);
    }
    void openMenu(int x, int y)
    {
        HMENU menu = ::CreatePopupMenu();
        std::map<std::u16string, HMENU> submenus; // each made where its first item is
        for (size_t i = 0; i < m_items.size(); ++i) {
            const TrayMenuItem& item = *m_items[i];
            if (!item.Visible()) {
                continue;
            }
            HMENU into = menu;
            if (!item.submenu.empty()) {
                HMENU& sub = submenus[item.submenu];
                if (sub == nullptr) {
                    sub = ::CreatePopupMenu();
                    ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                                  wide(item.submenu).c_str());
                }
                into = sub;
            }
            const UINT id = static_cast<UINT>(i + 1);
            ::AppendMenuW(into, MF_STRING | (item.Enabled() ? 0 : MF_GRAYED), id, wide(item.Caption()).c_str());
            if (item.Checked() && item.mark == forms::MenuMark::Radio) {
                ::CheckMenuRadioItem(into, id, id, id, MF_BYCOMMAND); // the dot of a radio item
            } else if (item.Checked()) {
                ::CheckMenuItem(into, id, MF_BYCOMMAND | MF_CHECKED);
            }
        }
        // The menu closes when the user clicks elsewhere only if its window is
        // in front while it is open.
        ::SetForegroundWindow(m_hwnd);
        m_menuOpen = true;
        const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, 0, m_hwnd, nullptr));
        m_menuOpen = false;
        ::PostMessageW(m_hwnd, WM_NULL, 0, 0);
        ::DestroyMenu(menu);
        SetToolTip(m_tip); // what changed meanwhile
        if (chosen >= 1 && chosen <= m_items.size()) {
            TrayMenuItem& item = *m_items[chosen - 1];
            if (item.Enabled() && item.Click) {
                item.Click();
            }
        }
    }

    HWND m_hwnd = nullptr;
    UINT m_taskbarCreated = 0;
    DWORD m_doubleClicked = 0; // when the last double click came (never 0), until its selection
    HICON m_icon = nullptr;
    int m_pixels = 0;
    forms::TrayFace m_face;
    std::u16string m_tip;
    bool m_shown = false;
    bool m_menuOpen = false; // TrackPopupMenu runs
    std::vector<std::unique_ptr<TrayMenuItem>> m_items;
};

LRESULT CALLBACK trayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* icon = reinterpret_cast<Win32TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return icon != nullptr ? icon->proc(message, wParam, lParam) : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

HICON drawTrayFace(const forms::TrayFace& face, int pixels)
{
    BITMAPINFO info = topDownBitmap(pixels, pixels);
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP colour = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (dc == nullptr || colour == nullptr || bits == nullptr) {
        if (colour != nullptr) {
            ::DeleteObject(colour);
        }
        if (dc != nullptr) {
            ::DeleteDC(dc);
        }
        return nullptr;
    }
    HGDIOBJ old = ::SelectObject(dc, colour);
    RECT all{0, 0, pixels, pixels};
    HBRUSH back = ::CreateSolidBrush(colourRef(face.back));
    ::FillRect(dc, &all, back);
    ::DeleteObject(back);
    if (face.progressSteps >= 0) {
        // The release's steps: a bar that fills from the bottom.
        const int margin = std::max(2, pixels / 8);
        RECT track{margin, margin, pixels - margin, pixels - margin};
        HBRUSH fore = ::CreateSolidBrush(colourRef(face.fore));
        ::FrameRect(dc, &track, fore);
        const int height = track.bottom - track.top;
        RECT filled{track.left, track.bottom - height * std::min(face.progressSteps, 10) / 10, track.right,
                    track.bottom};
        ::FillRect(dc, &filled, fore);
        ::DeleteObject(fore);
    } else {
        // The figure as large as fits.
        const std::wstring text = wide(face.text);
        HFONT font = nullptr;
        for (int size = pixels; size > 4; --size) {
            font = ::CreateFontW(-size, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
            HGDIOBJ previous = ::SelectObject(dc, font);
            SIZE extent{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            ::SelectObject(dc, previous);
            if (extent.cx <= pixels && extent.cy <= pixels + pixels / 4) {
                break;
            }
            ::DeleteObject(font);
            font = nullptr;
        }
        HGDIOBJ previous = font != nullptr ? ::SelectObject(dc, font) : nullptr;
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, colourRef(face.fore));
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (font != nullptr) {
            ::SelectObject(dc, previous);
            ::DeleteObject(font);
        }
    }
    ::GdiFlush();
    // GDI leaves its pixels transparent in a 32-bit bitmap: every pixel is opaque.
    auto* pixel = static_cast<uint32_t*>(bits);
    for (int i = 0; i < pixels * pixels; ++i) {
        pixel[i] |= 0xFF000000u;
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // An all-clear mask: every pixel of the colour bitmap shows (rows of whole words).
    const std::vector<uint8_t> clear(static_cast<size_t>((pixels + 15) / 16 * 2 * pixels), 0);
    HBITMAP mask = ::CreateBitmap(pixels, pixels, 1, 1, clear.data());
    ICONINFO icon{};
    icon.fIcon = TRUE;
    icon.hbmColor = colour;
    icon.hbmMask = mask;
    HICON result = ::CreateIconIndirect(&icon);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return result;
}

void registerTrayClass(WNDCLASSEXW windowClass)
{
    windowClass.lpszClassName = kTrayClass;
    windowClass.lpfnWndProc = trayProc;
    ::RegisterClassExW(&windowClass);
}

std::unique_ptr<forms::TrayIcon> newTrayIcon(const std::u16string&)
{
    return std::make_unique<Win32TrayIcon>();
}

} // namespace win32
