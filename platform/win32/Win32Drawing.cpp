#include "platform/win32/Win32Drawing.h"

#include "platform/Translate.h"

#include <algorithm>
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

// --- fonts: the face asked for, then Gothic faces with its metrics, then any
// installed face that draws the interface's texts, fixed pitch first; the GUI
// font last. A face counts only when it really has the glyphs: Windows (and
// Wine) give some other face for a name it does not know, or a substitute
// without Japanese, and text drawn in it would be boxes.

// Characters the windows show, in the interface's language.
std::wstring_view probeText()
{
    if (CurrentUiLanguage() == UiLanguage::Japanese) {
        return L"総物理メモリ空使用量更新開放完了中止＝ＨＰ：　0123456789.%MB";
    }
    return L"Total memory=Free usage Release0123456789.%MB:()";
}

struct FaceFacts {
    bool drawsProbe = false; // a glyph of its own for every character
    bool fixedPitch = false;
};

FaceFacts faceFacts(const std::wstring& face, std::wstring_view probe)
{
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    const HFONT font = ::CreateFontIndirectW(&lf);
    HDC dc = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, font);
    FaceFacts facts;
    std::vector<WORD> glyphs(probe.size());
    if (::GetGlyphIndicesW(dc, probe.data(), static_cast<int>(probe.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS)
        == probe.size()) {
        facts.drawsProbe = std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
    }
    // Fixed pitch as the report needs it: "i" and "W" equally wide.
    SIZE narrow{};
    SIZE wideGlyph{};
    facts.fixedPitch = ::GetTextExtentPoint32W(dc, L"i", 1, &narrow) && ::GetTextExtentPoint32W(dc, L"W", 1, &wideGlyph)
        && narrow.cx == wideGlyph.cx;
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(font);
    return facts;
}

int CALLBACK collectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM faces)
{
    if ((type & TRUETYPE_FONTTYPE) != 0 && font->lfFaceName[0] != L'@') { // '@': vertical writing
        reinterpret_cast<std::vector<std::wstring>*>(faces)->emplace_back(font->lfFaceName);
    }
    return 1;
}

// Every TrueType face installed, in the order the system lists them.
std::vector<std::wstring> installedFaces()
{
    std::vector<std::wstring> faces;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &query, collectFace, reinterpret_cast<LPARAM>(&faces), 0);
    ::ReleaseDC(nullptr, screen);
    return faces;
}

} // namespace

std::wstring chooseFace(const std::u16string& asked)
{
    static std::map<std::pair<std::u16string, UiLanguage>, std::wstring> chosen;
    const auto key = std::pair{asked, CurrentUiLanguage()};
    if (const auto it = chosen.find(key); it != chosen.end()) {
        return it->second;
    }
    const std::wstring_view probe = probeText();
    // Faces with MS Gothic's metrics first, then well-known ones of both kinds.
    std::vector<std::wstring> faces
        = {wide(asked),    L"ＭＳ ゴシック",         L"MS Gothic",       L"IPAGothic", L"IPAexGothic",
           L"VL Gothic",   L"Noto Sans Mono CJK JP", L"Yu Gothic UI",    L"Meiryo UI", L"Consolas",
           L"Courier New", L"Liberation Mono",       L"DejaVu Sans Mono"};
    bool listed = false;
    std::wstring face;
    std::wstring proportional; // the first that draws the texts but not in fixed pitch
    for (size_t i = 0; i < faces.size() && face.empty(); ++i) {
        const FaceFacts facts = faceFacts(faces[i], probe);
        if (facts.drawsProbe && facts.fixedPitch) {
            face = faces[i];
        } else if (facts.drawsProbe && proportional.empty()) {
            proportional = faces[i];
        }
        if (face.empty() && i + 1 == faces.size() && !listed) {
            // None of the known ones: every installed face is tried.
            listed = true;
            const std::vector<std::wstring> more = installedFaces();
            faces.insert(faces.end(), more.begin(), more.end());
        }
    }
    if (face.empty()) {
        face = proportional; // empty: the GUI font
    }
    chosen[key] = face;
    return face;
}

HFONT makeFont(const forms::Font& font, unsigned dpi, bool crisp)
{
    LOGFONTW lf{};
    const std::wstring face = chooseFace(font.face);
    if (face.empty()) {
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    } else {
        face.copy(lf.lfFaceName, LF_FACESIZE - 1);
        // The Japanese set in Japanese; in English the face's own, so that a
        // Latin face chosen is not mapped to some Japanese one.
        lf.lfCharSet = CurrentUiLanguage() == UiLanguage::Japanese ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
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
