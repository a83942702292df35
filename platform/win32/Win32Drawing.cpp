#include "platform/win32/Win32Drawing.h"

#include <cmath>
#include <map>
#include <vector>

namespace win32 {

unsigned dpiOf(HWND window)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (window != nullptr && getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

int pixels(double twips, unsigned dpi)
{
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

COLORREF colourRef(forms::Colour c)
{
    if (c == forms::vbWindowBackground) {
        return ::GetSysColor(COLOR_WINDOW);
    }
    if (c == forms::vbWindowText) {
        return ::GetSysColor(COLOR_WINDOWTEXT);
    }
    if ((c & forms::kSystemColour) != 0) {
        return ::GetSysColor(static_cast<int>(c & 0xFF));
    }
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

namespace {

// --- fonts: the face asked for, then Gothic faces with its metrics, then the GUI font

int CALLBACK fontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool faceAvailable(const std::wstring& face)
{
    // A face substituted by the system (as Wine does for Japanese faces) counts.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0,
                        KEY_READ, &key)
        == ERROR_SUCCESS) {
        const bool substituted
            = ::RegQueryValueExW(key, face.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        ::RegCloseKey(key);
        if (substituted) {
            return true;
        }
    }
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    face.copy(query.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &query, fontFound, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

std::wstring chooseFace(const std::u16string& asked)
{
    static std::map<std::u16string, std::wstring> chosen;
    if (const auto it = chosen.find(asked); it != chosen.end()) {
        return it->second;
    }
    std::vector<std::wstring> faces = {wide(asked), L"ＭＳ ゴシック", L"MS Gothic", L"Yu Gothic UI", L"Meiryo UI"};
    std::wstring face;
    for (const std::wstring& f : faces) {
        if (faceAvailable(f)) {
            face = f;
            break;
        }
    }
    chosen[asked] = face;
    return face;
}

} // namespace

HFONT makeFont(const forms::Font& font, unsigned dpi, bool crisp)
{
    LOGFONTW lf{};
    const std::wstring face = chooseFace(font.face);
    if (face.empty()) {
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    } else {
        face.copy(lf.lfFaceName, LF_FACESIZE - 1);
        lf.lfCharSet = SHIFTJIS_CHARSET;
    }
    lf.lfHeight = -static_cast<LONG>(std::lround(font.points * dpi / 72.0));
    lf.lfWidth = 0;
    lf.lfWeight = FW_NORMAL;
    lf.lfUnderline = font.underline ? TRUE : FALSE;
    lf.lfQuality = crisp ? NONANTIALIASED_QUALITY : DEFAULT_QUALITY;
    return ::CreateFontIndirectW(&lf);
}

SIZE textExtent(HWND window, const std::u16string& text, HFONT font)
{
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    const std::wstring w = wide(text);
    ::DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

} // namespace win32
