#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32Forms.h"

#include "platform/Text.h"
#include "platform/win32/Win32Accessible.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <oleacc.h>
#include <optional>
#include <vector>

namespace win32 {

namespace {

constexpr wchar_t kFormClass[] = L"ZelnorForm";
constexpr wchar_t kLabelClass[] = L"ZelnorLabel";
constexpr wchar_t kPictureClass[] = L"ZelnorPicture";
constexpr wchar_t kCallClass[] = L"ZelnorCall";
constexpr UINT kRunCall = WM_APP + 1;
constexpr int kCursorResource = 2; // the pointing hand in the program's resources

DWORD uiThread = 0;
HWND callWindow = nullptr;
// The control each hidden window gives the keyboard once shown.
std::map<HWND, HWND> pendingFocus;

HWND native(forms::HWND h)
{
    return reinterpret_cast<HWND>(h);
}
forms::HWND handle(HWND h)
{
    return reinterpret_cast<forms::HWND>(h);
}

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

HFONT makeFont(const forms::Font& font, unsigned dpi, bool crisp = false)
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

// The room `text` takes in `font` on the window's screen: the widest line
// across, all its lines down.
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

// A font object that frees itself.
struct Font {
    HFONT handle = nullptr;
    forms::Font design; // the face and size asked for
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font() { reset(nullptr); }
    void reset(HFONT f)
    {
        if (handle != nullptr) {
            ::DeleteObject(handle);
        }
        handle = f;
    }
};

class Form;

// The native window behind any control, and what screen readers hear of it.
class Native {
public:
    explicit Native(HWND hwnd)
        : m_native(hwnd)
    {
    }
    virtual ~Native() = default;
    HWND nativeWindow() const { return m_native; }
    virtual AccessibleFacts accessibleFacts() const { return {}; }

private:
    HWND m_native;
};

// Answers screen readers for any control, whatever its window class.
LRESULT CALLBACK accessibleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR control)
{
    if (message == WM_GETOBJECT) {
        if (const LRESULT r
            = answerGetObject(hwnd, wParam, lParam, reinterpret_cast<Native*>(control)->accessibleFacts());
            r != 0) {
            return r;
        }
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

// What every control does the same way on any window.
template <class Interface> class Control : public Interface, public Native {
public:
    Control(Form& form, HWND hwnd, const forms::Font& font);
    ~Control() override
    {
        ::RemoveWindowSubclass(m_hwnd, accessibleProc, 1);
        if (::IsWindow(m_hwnd)) {
            ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            ::DestroyWindow(m_hwnd);
        }
    }
    void SetVisible(bool visible) override { ::ShowWindow(m_hwnd, visible ? SW_SHOWNA : SW_HIDE); }
    bool Visible() const override { return (::GetWindowLongW(m_hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }
    void SetEnabled(bool enabled) override { ::EnableWindow(m_hwnd, enabled ? TRUE : FALSE); }
    bool Enabled() const override { return ::IsWindowEnabled(m_hwnd) != FALSE; }
    void SetFont(const forms::Font& font) override
    {
        m_font.design = font;
        m_font.reset(makeFont(font, dpiOf(m_hwnd), crispText()));
        ::SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.handle), TRUE);
    }
    forms::Font GetFont() const override { return m_font.design; }
    void SetFocus() override
    {
        HWND root = ::GetAncestor(m_hwnd, GA_ROOT);
        if (::IsWindowVisible(root)) {
            ::SetFocus(m_hwnd);
        } else {
            pendingFocus[root] = m_hwnd;
        }
    }
    void SetAccessibleName(const std::u16string& name) override { m_accessibleName = name; }
    AccessibleFacts accessibleFacts() const override { return {m_accessibleName, {}, {}}; }

    HWND hwnd() const { return m_hwnd; }
    virtual bool crispText() const { return false; }

protected:
    HWND m_hwnd;
    Font m_font;
    std::u16string m_accessibleName;
};

// --- the label: our own class, transparent over the window's face colour

class Label : public Control<forms::Label> {
public:
    Label(Form& form, HWND hwnd, const forms::Font& font)
        : Control(form, hwnd, font)
    {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    void SetCaption(const std::u16string& caption) override
    {
        ::SetWindowTextW(m_hwnd, wide(caption).c_str());
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetAlignment(forms::Alignment a) override
    {
        m_alignment = a;
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    void SetBorder(bool border) override
    {
        LONG_PTR ex = ::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE);
        ex = border ? (ex | WS_EX_STATICEDGE) : (ex & ~static_cast<LONG_PTR>(WS_EX_STATICEDGE));
        ::SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, ex);
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    void SetForeColor(forms::Colour c) override
    {
        m_fore = c;
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetLineHeight(double twips) override
    {
        m_linePitch = twips > 0 ? pixels(twips, dpiOf(m_hwnd)) : 0;
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    void AutoSize() override
    {
        const SIZE size = textExtent(m_hwnd, Caption(), m_font.handle);
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void ShrinkToFit() override
    {
        RECT client;
        ::GetClientRect(m_hwnd, &client);
        forms::Font f = m_font.design;
        while (f.points > 6.0) {
            Font trial;
            trial.reset(makeFont(f, dpiOf(m_hwnd)));
            if (textExtent(m_hwnd, Caption(), trial.handle).cx <= client.right) {
                break;
            }
            f.points -= 0.25;
        }
        SetFont(f);
    }
    void SetMousePointer(forms::MousePointer p) override { m_pointer = p; }
    void SetToolTip(const std::u16string& text) override;
    // Heard by its name with what it says as its value (the status line), else by
    // what it says (the automatic window's heading and result).
    AccessibleFacts accessibleFacts() const override
    {
        if (m_accessibleName.empty()) {
            return {Caption(), ROLE_SYSTEM_STATICTEXT, {}};
        }
        return {m_accessibleName, ROLE_SYSTEM_STATICTEXT, Caption()};
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paint();

    forms::Alignment m_alignment = forms::Alignment::Left;
    forms::Colour m_fore = forms::vbWindowText;
    int m_linePitch = 0;
    forms::MousePointer m_pointer = forms::MousePointer::Default;
    HWND m_tip = nullptr;
    std::wstring m_tipText;
};

void Label::paint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hwnd, &ps);
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE)); // transparent over the window's face
    HGDIOBJ old = ::SelectObject(dc, m_font.handle);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colourRef(m_fore));
    const std::wstring text = wide(Caption());
    if (m_linePitch > 0) {
        // Lines a fixed distance apart, each on the bottom of its band.
        size_t from = 0;
        for (int line = 0; from <= text.size(); ++line) {
            const size_t end = std::min(text.find(L'\n', from), text.size());
            std::wstring piece = text.substr(from, end - from);
            if (!piece.empty() && piece.back() == L'\r') {
                piece.pop_back();
            }
            RECT band{client.left, client.top + line * m_linePitch, client.right,
                      client.top + (line + 1) * m_linePitch};
            ::DrawTextW(dc, piece.c_str(), static_cast<int>(piece.size()), &band,
                        DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
            from = end + 1;
        }
    } else {
        UINT format = DT_NOPREFIX | DT_EXPANDTABS;
        switch (m_alignment) {
        case forms::Alignment::Left:
            format |= text.find(L'\n') == std::wstring::npos ? DT_LEFT | DT_VCENTER | DT_SINGLELINE : DT_LEFT;
            break;
        case forms::Alignment::TopLeft:
            format |= DT_LEFT | DT_TOP;
            break;
        case forms::Alignment::Centre:
            format |= DT_CENTER | DT_VCENTER | DT_SINGLELINE;
            break;
        }
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
    }
    ::SelectObject(dc, old);
    ::EndPaint(m_hwnd, &ps);
}

LRESULT Label::proc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTEXT: {
        const LRESULT r = ::DefWindowProcW(m_hwnd, message, wParam, lParam);
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
        return r;
    }
    case WM_MOUSEMOVE:
        if (MouseMove) {
            MouseMove();
        }
        return 0;
    case WM_LBUTTONDOWN:
        ::SetCapture(m_hwnd);
        return 0;
    case WM_LBUTTONUP: {
        ::ReleaseCapture();
        RECT client;
        ::GetClientRect(m_hwnd, &client);
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (::PtInRect(&client, at) && Click) {
            Click();
        }
        return 0;
    }
    case WM_SETCURSOR:
        if (m_pointer == forms::MousePointer::PointingHand) {
            HCURSOR hand = ::LoadCursorW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kCursorResource));
            ::SetCursor(hand != nullptr ? hand : ::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        return HTCLIENT; // a label takes the mouse even though it takes no keys
    default:
        break;
    }
    return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
}

void Label::SetToolTip(const std::u16string& text)
{
    const bool added = m_tip != nullptr;
    if (!added) {
        m_tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ::GetParent(m_hwnd), nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    }
    // Each label keeps its own text; the tool is added once and its text changed after.
    m_tipText = wide(text);
    TOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = ::GetParent(m_hwnd);
    info.uId = reinterpret_cast<UINT_PTR>(m_hwnd);
    info.lpszText = m_tipText.data();
    ::SendMessageW(m_tip, added ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

LRESULT CALLBACK labelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* label = reinterpret_cast<Label*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (label == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return label->proc(message, wParam, lParam);
}

// --- the text box: a read-only multi-line edit control

class TextBox : public Control<forms::TextBox> {
public:
    using Control::Control;
    void SetText(const std::u16string& text) override
    {
        ::SetWindowTextW(m_hwnd, wide(text).c_str());
        fit();
    }
    std::u16string Text() const override { return windowText(m_hwnd); }
    void SetFont(const forms::Font& font) override
    {
        m_asked = font;
        Control::SetFont(font);
        fit();
    }

private:
    // The box never wraps a line (a report line broken in two hides the next
    // one). Where the installed face is wider or taller than the design's, the
    // font gets smaller, in quarter points, until every line fits, across and
    // down; a text that fits at the size asked for keeps it.
    void fit()
    {
        if (!m_asked) {
            m_asked = m_font.design;
        }
        RECT room{};
        ::SendMessageW(m_hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
        const std::u16string text = Text();
        forms::Font f = *m_asked;
        while (f.points > 6.0) {
            Font trial;
            trial.reset(makeFont(f, dpiOf(m_hwnd)));
            const SIZE needed = textExtent(m_hwnd, text, trial.handle);
            if (needed.cx <= room.right - room.left && needed.cy <= room.bottom - room.top) {
                break;
            }
            f.points -= 0.25;
        }
        if (f.points != m_font.design.points) {
            Control::SetFont(f);
        }
    }
    std::optional<forms::Font> m_asked; // the size the text is fitted from
};

// --- the command button

class CommandButton : public Control<forms::CommandButton> {
public:
    using Control::Control;
    void SetCaption(const std::u16string& caption) override { ::SetWindowTextW(m_hwnd, wide(caption).c_str()); }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetDefault(bool isDefault) override
    {
        m_default = isDefault;
        ::SendMessageW(m_hwnd, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
    bool isDefault() const { return m_default; }
    AccessibleFacts accessibleFacts() const override { return {m_accessibleName, ROLE_SYSTEM_PUSHBUTTON, {}}; }
    void clicked()
    {
        if (Click) {
            Click();
        }
    }

private:
    bool m_default = false;
};

// --- the picture box: an offscreen bitmap of its own, drawn with raster modes

class PictureBox : public Control<forms::PictureBox> {
public:
    PictureBox(Form& form, HWND hwnd, const forms::Font& font)
        : Control(form, hwnd, font)
    {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        RECT client;
        ::GetClientRect(hwnd, &client);
        m_width = std::max<LONG>(client.right, 1);
        m_height = std::max<LONG>(client.bottom, 1);
        HDC screen = ::GetDC(hwnd);
        m_dc = ::CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        ::ReleaseDC(hwnd, screen);
        m_oldBitmap = ::SelectObject(m_dc, m_bitmap);
        Cls();
    }
    ~PictureBox() override
    {
        ::SelectObject(m_dc, m_oldBitmap);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    bool crispText() const override { return true; }

    void SetBackColor(forms::Colour c) override
    {
        m_back = c;
        Cls();
    }
    forms::Colour BackColor() const override { return m_back; }
    void SetForeColor(forms::Colour c) override { m_fore = c; }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetAutoRedraw(bool on) override { m_autoRedraw = on; }
    bool AutoRedraw() const override { return m_autoRedraw; }
    void SetDrawMode(int mode) override { m_mode = mode; }
    int DrawMode() const override { return m_mode; }
    double ScaleWidth() const override { return m_width * 1440.0 / dpiOf(m_hwnd); }
    double ScaleHeight() const override { return m_height * 1440.0 / dpiOf(m_hwnd); }

    void Cls() override
    {
        RECT all{0, 0, m_width, m_height};
        HBRUSH brush = ::CreateSolidBrush(colourRef(m_back));
        ::FillRect(m_dc, &all, brush);
        ::DeleteObject(brush);
        m_x = m_y = 0;
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
    }
    void FillBox(double x1, double y1, double x2, double y2, forms::Colour c) override
    {
        const unsigned dpi = dpiOf(m_hwnd);
        const int left = pixels(std::min(x1, x2), dpi);
        const int right = pixels(std::max(x1, x2), dpi);
        const int top = pixels(std::min(y1, y2), dpi);
        const int bottom = pixels(std::max(y1, y2), dpi);
        if (right <= left || bottom <= top) {
            return;
        }
        // Pen and brush in one colour under the raster mode: every pixel of
        // [left, right) × [top, bottom) is drawn once.
        const int oldMode = ::SetROP2(m_dc, m_mode == vbNotXorPen ? R2_NOTXORPEN : R2_COPYPEN);
        HPEN pen = ::CreatePen(PS_SOLID, 1, colourRef(c));
        HBRUSH brush = ::CreateSolidBrush(colourRef(c));
        HGDIOBJ oldPen = ::SelectObject(m_dc, pen);
        HGDIOBJ oldBrush = ::SelectObject(m_dc, brush);
        ::Rectangle(m_dc, left, top, right, bottom);
        ::SelectObject(m_dc, oldPen);
        ::SelectObject(m_dc, oldBrush);
        ::DeleteObject(pen);
        ::DeleteObject(brush);
        ::SetROP2(m_dc, oldMode);
    }
    double TextWidth(const std::u16string& text) const override { return extent(text).cx * 1440.0 / dpiOf(m_hwnd); }
    double TextHeight(const std::u16string& text) const override { return extent(text).cy * 1440.0 / dpiOf(m_hwnd); }
    void SetCurrentX(double x) override { m_x = x; }
    void SetCurrentY(double y) override { m_y = y; }
    double CurrentX() const override { return m_x; }
    double CurrentY() const override { return m_y; }
    void Print(const std::u16string& text) override;
    void Refresh() override
    {
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        ::UpdateWindow(m_hwnd);
    }
    void SetAccessibleValue(int percent) override
    {
        if (percent != m_percent) {
            m_percent = percent;
            valueChanged(m_hwnd);
        }
    }
    // A progress bar to screen readers, with its percent.
    AccessibleFacts accessibleFacts() const override
    {
        return {m_accessibleName, ROLE_SYSTEM_PROGRESSBAR, number(m_percent) + u"%"};
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hwnd, &ps);
            ::BitBlt(dc, 0, 0, m_width, m_height, m_dc, 0, 0, SRCCOPY);
            ::EndPaint(m_hwnd, &ps);
            return 0;
        }
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
    }

private:
    SIZE extent(const std::u16string& text) const
    {
        HGDIOBJ old = ::SelectObject(m_dc, m_font.handle);
        SIZE size{0, 0};
        const std::wstring w = wide(text);
        ::GetTextExtentPoint32W(m_dc, w.c_str(), static_cast<int>(w.size()), &size);
        TEXTMETRICW metrics;
        ::GetTextMetricsW(m_dc, &metrics);
        size.cy = metrics.tmHeight;
        ::SelectObject(m_dc, old);
        return size;
    }

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    uint32_t* m_bits = nullptr;
    LONG m_width = 1;
    LONG m_height = 1;
    forms::Colour m_back = forms::kSystemColour | COLOR_BTNFACE;
    forms::Colour m_fore = forms::vbWindowText;
    bool m_autoRedraw = false;
    int m_mode = vbCopyPen;
    double m_x = 0;
    double m_y = 0;
    int m_percent = 0;
};

void PictureBox::Print(const std::u16string& text)
{
    // Text does not take a raster mode in GDI; it is drawn into a mask and the
    // mode applied to the pixels the glyphs cover, as for any other drawing.
    const unsigned dpi = dpiOf(m_hwnd);
    const int x = pixels(m_x, dpi);
    const int y = pixels(m_y, dpi);
    HDC maskDc = ::CreateCompatibleDC(m_dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = -m_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    uint32_t* mask = nullptr;
    HBITMAP maskBitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&mask), nullptr, 0);
    HGDIOBJ oldBitmap = ::SelectObject(maskDc, maskBitmap);
    RECT all{0, 0, m_width, m_height};
    ::FillRect(maskDc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldFont = ::SelectObject(maskDc, m_font.handle);
    ::SetBkMode(maskDc, TRANSPARENT);
    ::SetTextColor(maskDc, RGB(255, 255, 255));
    const std::wstring w = wide(text);
    ::TextOutW(maskDc, x, y, w.c_str(), static_cast<int>(w.size()));
    ::GdiFlush();
    const COLORREF fore = colourRef(m_fore);
    const uint32_t pen = (GetRValue(fore) << 16) | (GetGValue(fore) << 8) | GetBValue(fore);
    for (LONG i = 0; i < m_width * m_height; ++i) {
        if ((mask[i] & 0xFFFFFF) != 0) {
            const uint32_t pixel = m_bits[i] & 0xFFFFFF;
            m_bits[i] = m_mode == vbNotXorPen ? (~(pixel ^ pen) & 0xFFFFFF) : pen;
        }
    }
    ::SelectObject(maskDc, oldFont);
    ::SelectObject(maskDc, oldBitmap);
    ::DeleteObject(maskBitmap);
    ::DeleteDC(maskDc);
    m_x = 0;
    m_y += TextHeight(text);
}

LRESULT CALLBACK pictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* box = reinterpret_cast<PictureBox*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (box == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return box->proc(message, wParam, lParam);
}

// --- menu items and timers

class MenuItem : public forms::MenuItem {
public:
    MenuItem(HWND window, HMENU menuBar, UINT id, std::u16string caption)
        : m_window(window)
        , m_bar(menuBar)
        , m_id(id)
        , m_caption(std::move(caption))
    {
    }
    void SetVisible(bool visible) override;
    bool Visible() const override { return m_visible; }
    void SetEnabled(bool enabled) override
    {
        m_enabled = enabled;
        apply();
    }
    bool Enabled() const override { return m_enabled; }
    std::u16string Caption() const override { return m_caption; }
    void SetShortcut(forms::Shortcut key) override { m_shortcut = key; }

    UINT id() const { return m_id; }
    forms::Shortcut shortcut() const { return m_shortcut; }
    void chosen()
    {
        if (m_visible && m_enabled && !m_held && Click) {
            Click();
        }
    }
    /// Greyed, whatever its own state, while its window takes no input.
    void hold(bool held)
    {
        m_held = held;
        apply();
    }
    std::vector<MenuItem*>* siblings = nullptr;

private:
    HWND m_window;
    HMENU m_bar;
    UINT m_id;
    std::u16string m_caption;
    void apply()
    {
        ::EnableMenuItem(m_bar, m_id, MF_BYCOMMAND | (m_enabled && !m_held ? MF_ENABLED : MF_GRAYED));
        ::DrawMenuBar(m_window);
    }

    bool m_visible = true;
    bool m_enabled = true;
    bool m_held = false;
    forms::Shortcut m_shortcut = forms::Shortcut::None;
};

void MenuItem::SetVisible(bool visible)
{
    if (visible == m_visible) {
        return;
    }
    m_visible = visible;
    if (!visible) {
        ::RemoveMenu(m_bar, m_id, MF_BYCOMMAND);
    } else {
        // Back in its place: after the visible items added before it.
        UINT position = 0;
        for (MenuItem* item : *siblings) {
            if (item == this) {
                break;
            }
            if (item->m_visible) {
                ++position;
            }
        }
        ::InsertMenuW(m_bar, position, MF_BYPOSITION | MF_STRING, m_id, wide(m_caption).c_str());
        ::EnableMenuItem(m_bar, m_id, MF_BYCOMMAND | (m_enabled ? MF_ENABLED : MF_GRAYED));
    }
    ::DrawMenuBar(m_window);
}

class Timer : public forms::Timer {
public:
    Timer(HWND window, UINT_PTR id)
        : m_window(window)
        , m_id(id)
    {
    }
    ~Timer() override { ::KillTimer(m_window, m_id); }
    void SetInterval(int ms) override
    {
        m_interval = ms;
        if (m_enabled) {
            ::SetTimer(m_window, m_id, static_cast<UINT>(std::max(ms, 1)), nullptr);
        }
    }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override
    {
        m_enabled = enabled;
        if (enabled) {
            ::SetTimer(m_window, m_id, static_cast<UINT>(std::max(m_interval, 1)), nullptr);
        } else {
            ::KillTimer(m_window, m_id);
        }
    }
    bool Enabled() const override { return m_enabled; }
    UINT_PTR id() const { return m_id; }
    void tick()
    {
        if (m_enabled && Tick) {
            Tick();
        }
    }

private:
    HWND m_window;
    UINT_PTR m_id;
    int m_interval = 0;
    bool m_enabled = false;
};

// --- the window

class Form : public forms::Window {
public:
    explicit Form(const forms::WindowDesign& design);
    ~Form() override
    {
        m_controls.clear();
        m_timers.clear();
        pendingFocus.erase(m_hwnd);
        if (::IsWindow(m_hwnd)) {
            ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            ::DestroyWindow(m_hwnd);
        }
    }

    forms::Label& AddLabel(const std::u16string& name, const forms::Twips& at) override
    {
        return add<Label>(kLabelClass, name, at, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0);
    }
    forms::TextBox& AddTextBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add<TextBox>(L"EDIT", name, at,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_MULTILINE | ES_AUTOHSCROLL
                                | ES_READONLY,
                            WS_EX_CLIENTEDGE);
    }
    forms::CommandButton& AddCommandButton(const std::u16string& name, const forms::Twips& at) override
    {
        auto& button = add<CommandButton>(L"BUTTON", name, at,
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0);
        m_buttons.push_back(&button);
        return button;
    }
    forms::PictureBox& AddPictureBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add<PictureBox>(kPictureClass, name, at, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, WS_EX_CLIENTEDGE);
    }
    forms::MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption) override
    {
        (void)name;
        if (m_menuBar == nullptr) {
            m_menuBar = ::CreateMenu();
            ::SetMenu(m_hwnd, m_menuBar);
        }
        const UINT id = m_nextId++;
        ::AppendMenuW(m_menuBar, MF_STRING, id, wide(caption).c_str());
        ::DrawMenuBar(m_hwnd);
        m_menuItems.push_back(std::make_unique<MenuItem>(m_hwnd, m_menuBar, id, caption));
        m_menuOrder.push_back(m_menuItems.back().get());
        m_menuItems.back()->siblings = &m_menuOrder;
        fitClientArea();
        return *m_menuItems.back();
    }
    forms::Timer& AddTimer(const std::u16string& name) override
    {
        (void)name;
        m_timers.push_back(std::make_unique<Timer>(m_hwnd, m_nextId++));
        return *m_timers.back();
    }

    void SetCaption(const std::u16string& caption) override { ::SetWindowTextW(m_hwnd, wide(caption).c_str()); }
    std::u16string Caption() const override { return windowText(m_hwnd); }
    void SetEnabled(bool enabled) override
    {
        if (!m_design.greyWhenDisabled) {
            // A window that only shows (the automatic one): it takes no input at all.
            ::EnableWindow(m_hwnd, enabled ? TRUE : FALSE);
            return;
        }
        if (enabled == m_enabled) {
            return;
        }
        // The controls and the menu take no input and show it; the window itself
        // stays enabled, so the desktop can still close it (a disabled window
        // ignores Alt+F4 and the title bar's close button).
        m_enabled = enabled;
        if (!enabled) {
            // The control that has the keyboard gets it back afterwards: a window
            // whose focus went with a disabled control takes no keys at all.
            m_focusBefore = ::IsChild(m_hwnd, ::GetFocus()) ? ::GetFocus() : nullptr;
            m_held.clear();
            for (HWND h : m_tabOrder) {
                if (::IsWindowEnabled(h)) {
                    m_held.push_back(h);
                    ::EnableWindow(h, FALSE);
                }
            }
        } else {
            for (HWND h : m_held) {
                ::EnableWindow(h, TRUE);
            }
            m_held.clear();
            if (m_focusBefore != nullptr && ::IsWindowEnabled(m_focusBefore) && !::IsChild(m_hwnd, ::GetFocus())
                && ::GetActiveWindow() == m_hwnd) {
                ::SetFocus(m_focusBefore);
            }
        }
        for (auto& item : m_menuItems) {
            item->hold(!enabled);
        }
    }
    bool Enabled() const override { return m_design.greyWhenDisabled ? m_enabled : ::IsWindowEnabled(m_hwnd) != FALSE; }
    void Centre() override
    {
        RECT area;
        if (m_owner != nullptr && ::IsWindowVisible(m_owner)) {
            ::GetWindowRect(m_owner, &area);
        } else {
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        }
        RECT frame;
        ::GetWindowRect(m_hwnd, &frame);
        const int w = frame.right - frame.left;
        const int h = frame.bottom - frame.top;
        ::SetWindowPos(m_hwnd, nullptr, area.left + (area.right - area.left - w) / 2,
                       area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void Show() override
    {
        ::ShowWindow(m_hwnd, SW_SHOW);
        ::UpdateWindow(m_hwnd);
        focusFirst();
    }
    void ShowModal() override;
    void Unload() override
    {
        m_unloaded = true;
        if (m_owner != nullptr) {
            ::EnableWindow(m_owner, TRUE);
            ::SetActiveWindow(m_owner);
        }
        ::ShowWindow(m_hwnd, SW_HIDE);
        ::PostMessageW(m_hwnd, WM_NULL, 0, 0); // wakes a modal loop
    }
    void Refresh() override
    {
        ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    forms::HWND hWnd() const override { return handle(m_hwnd); }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam);
    bool key(WPARAM key);
    HWND hwnd() const { return m_hwnd; }

private:
    template <class C>
    C& add(const wchar_t* windowClass, const std::u16string& name, const forms::Twips& at, DWORD style, DWORD ex)
    {
        const UINT id = m_nextId++;
        HWND child = ::CreateWindowExW(ex, windowClass, L"", style, pixels(at.left, m_dpi), pixels(at.top, m_dpi),
                                       pixels(at.width, m_dpi), pixels(at.height, m_dpi), m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                       nullptr);
        (void)name;
        // Later controls stand above earlier ones; Tab follows the order added.
        ::SetWindowPos(child, reinterpret_cast<HWND>(0), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        auto control = std::make_unique<C>(*this, child, m_design.font);
        C& ref = *control;
        m_byId[id] = &ref;
        m_tabOrder.push_back(child);
        m_controls.push_back(std::move(control));
        return ref;
    }
    void fitClientArea()
    {
        RECT r{0, 0, pixels(m_design.width, m_dpi), pixels(m_design.height, m_dpi)};
        ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongW(m_hwnd, GWL_STYLE)), m_menuBar != nullptr,
                             static_cast<DWORD>(::GetWindowLongW(m_hwnd, GWL_EXSTYLE)));
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // A menu bar that wraps takes more room than one line: make the client area whole.
        RECT client;
        ::GetClientRect(m_hwnd, &client);
        const int missing = pixels(m_design.height, m_dpi) - client.bottom;
        if (missing > 0) {
            ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + missing,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    void focusFirst()
    {
        if (const auto it = pendingFocus.find(m_hwnd); it != pendingFocus.end()) {
            ::SetFocus(it->second);
            pendingFocus.erase(it);
        } else if (!m_tabOrder.empty()) {
            for (HWND h : m_tabOrder) {
                if ((::GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) != 0) {
                    ::SetFocus(h);
                    break;
                }
            }
        }
    }
    bool closeAllowed() const
    {
        HMENU menu = ::GetSystemMenu(m_hwnd, FALSE);
        return menu == nullptr || ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1);
    }

    forms::WindowDesign m_design;
    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HMENU m_menuBar = nullptr;
    unsigned m_dpi = 96;
    UINT m_nextId = 100;
    bool m_unloaded = false;
    bool m_enabled = true; // takes input (with greyWhenDisabled)
    std::vector<HWND> m_held; // the controls disabled with the window, enabled again with it
    HWND m_focusBefore = nullptr; // the control that had the keyboard before
    Font m_font;
    std::vector<std::unique_ptr<forms::Control>> m_controls;
    std::vector<std::unique_ptr<MenuItem>> m_menuItems;
    std::vector<MenuItem*> m_menuOrder;
    std::vector<std::unique_ptr<Timer>> m_timers;
    std::vector<CommandButton*> m_buttons;
    std::vector<HWND> m_tabOrder;
    std::map<UINT, forms::Control*> m_byId;
};

template <class Interface>
Control<Interface>::Control(Form&, HWND hwnd, const forms::Font& font)
    : Native(hwnd)
    , m_hwnd(hwnd)
{
    m_font.design = font;
    m_font.reset(makeFont(font, dpiOf(hwnd)));
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.handle), FALSE);
    ::SetWindowSubclass(hwnd, accessibleProc, 1, reinterpret_cast<DWORD_PTR>(static_cast<Native*>(this)));
}

LRESULT CALLBACK formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr || form->hwnd() == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return form->proc(message, wParam, lParam);
}

Form::Form(const forms::WindowDesign& design)
    : m_design(design)
    , m_owner(native(design.owner))
    , m_dpi(dpiOf(native(design.owner)))
{
    DWORD style = WS_CLIPCHILDREN;
    DWORD ex = 0;
    switch (design.border) {
    case forms::BorderStyle::FixedSingle:
        style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU; // no minimise or maximise button, no resizing
        break;
    case forms::BorderStyle::FixedDialog:
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        ex |= WS_EX_DLGMODALFRAME;
        break;
    case forms::BorderStyle::Line:
        style |= WS_POPUP | WS_BORDER; // no caption, no control box
        break;
    }
    m_hwnd = ::CreateWindowExW(ex, kFormClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, m_owner, nullptr,
                               ::GetModuleHandleW(nullptr), this);
    m_dpi = dpiOf(m_hwnd);
    m_font.design = design.font;
    m_font.reset(makeFont(design.font, m_dpi));
    fitClientArea();
}

LRESULT Form::proc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        if (lParam == 0) {
            for (auto& item : m_menuItems) {
                if (item->id() == id) {
                    item->chosen();
                    return 0;
                }
            }
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED) {
            if (auto it = m_byId.find(id); it != m_byId.end()) {
                if (auto* button = dynamic_cast<CommandButton*>(it->second)) {
                    button->clicked();
                }
            }
        }
        return 0;
    }
    case WM_TIMER:
        for (auto& timer : m_timers) {
            if (timer->id() == wParam) {
                timer->tick();
            }
        }
        return 0;
    case WM_CTLCOLORSTATIC:
        // The read-only report box keeps a text box's white.
        if (auto it = m_byId.find(static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam))));
            it != m_byId.end() && dynamic_cast<TextBox*>(it->second) != nullptr) {
            ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOW));
            ::SetTextColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_CLOSE:
        // No close entry in the system menu: no closing from outside (Alt+F4, the
        // title bar); and the window itself may say no.
        if (!closeAllowed() || (QueryUnload && !QueryUnload())) {
            return 0;
        }
        Unload();
        if (Form_Unload) {
            Form_Unload();
        }
        return 0;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        break;
    }
    return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
}

// Keys the window handles itself: Tab through the controls in the order added,
// Enter for the focused or else the default button, Escape as a close request,
// F1 for its shortcut.
bool Form::key(WPARAM key)
{
    if (!Enabled()) {
        return true; // a disabled window takes no keys
    }
    switch (key) {
    case VK_TAB: {
        std::vector<HWND> stops;
        for (HWND h : m_tabOrder) {
            if ((::GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) != 0 && ::IsWindowVisible(h) && ::IsWindowEnabled(h)) {
                stops.push_back(h);
            }
        }
        if (stops.empty()) {
            return true;
        }
        const bool back = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        auto it = std::find(stops.begin(), stops.end(), ::GetFocus());
        size_t next = 0;
        if (it != stops.end()) {
            const size_t at = static_cast<size_t>(it - stops.begin());
            next = back ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
        }
        ::SetFocus(stops[next]);
        return true;
    }
    case VK_RETURN:
        // The button that has the keyboard, as in any Windows form; else the default one.
        for (CommandButton* button : m_buttons) {
            if (button->hwnd() == ::GetFocus() && button->Visible() && button->Enabled()) {
                button->clicked();
                return true;
            }
        }
        for (CommandButton* button : m_buttons) {
            if (button->isDefault() && button->Visible() && button->Enabled()) {
                button->clicked();
                return true;
            }
        }
        return false;
    case VK_ESCAPE:
        if (m_design.border == forms::BorderStyle::FixedDialog || m_design.border == forms::BorderStyle::Line) {
            ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
            return true;
        }
        return false;
    case VK_F1:
        for (auto& item : m_menuItems) {
            if (item->shortcut() == forms::Shortcut::F1) {
                item->chosen();
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

bool dispatch(MSG& msg);

void Form::ShowModal()
{
    m_unloaded = false;
    if (m_owner != nullptr) {
        ::EnableWindow(m_owner, FALSE);
    }
    ::ShowWindow(m_hwnd, SW_SHOW);
    ::UpdateWindow(m_hwnd);
    focusFirst();
    MSG msg;
    while (!m_unloaded) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        dispatch(msg);
    }
    if (m_owner != nullptr) {
        ::EnableWindow(m_owner, TRUE);
    }
}

Form* formOf(HWND window)
{
    if (window == nullptr) {
        return nullptr;
    }
    HWND root = ::GetAncestor(window, GA_ROOT);
    wchar_t name[32] = {};
    ::GetClassNameW(root, name, 32);
    if (std::wstring(name) != kFormClass) {
        return nullptr;
    }
    return reinterpret_cast<Form*>(::GetWindowLongPtrW(root, GWLP_USERDATA));
}

// One message: our windows' keys first, then the usual translation and dispatch.
bool dispatch(MSG& msg)
{
    if (msg.message == WM_KEYDOWN) {
        if (Form* form = formOf(msg.hwnd); form != nullptr && form->key(msg.wParam)) {
            return true;
        }
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    return true;
}

LRESULT CALLBACK callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunCall) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window class of ours; the form's adds the face colour and the icon.
WNDCLASSEXW windowClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = proc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.lpszClassName = name;
    return c;
}

void registerClasses()
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXW form = windowClass(kFormClass, formProc);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.hIcon = ::LoadIconW(form.hInstance, MAKEINTRESOURCEW(1));
    form.hIconSm
        = static_cast<HICON>(::LoadImageW(form.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                          ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExW(&form);
    for (const WNDCLASSEXW& c : {windowClass(kLabelClass, labelProc), windowClass(kPictureClass, pictureProc),
                                 windowClass(kCallClass, callProc)}) {
        ::RegisterClassExW(&c);
    }
}

} // namespace

Win32Runtime::Win32Runtime()
{
    uiThread = ::GetCurrentThreadId();
    // Screen readers reach the controls' accessible objects through COM.
    m_com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    registerClasses();
    callWindow = ::CreateWindowExW(0, kCallClass, L"", 0, 0, 0, 0, 0, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)),
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    forms::setRuntime(this);
}

Win32Runtime::~Win32Runtime()
{
    forms::setRuntime(nullptr);
    if (callWindow != nullptr) {
        ::DestroyWindow(callWindow);
        callWindow = nullptr;
    }
    if (m_com) {
        ::CoUninitialize();
    }
}

std::unique_ptr<forms::Window> Win32Runtime::NewWindow(const forms::WindowDesign& design)
{
    return std::make_unique<Form>(design);
}

forms::HMENU Win32Runtime::GetSystemMenu(forms::HWND hWnd, bool revert)
{
    if (hWnd == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<forms::HMENU>(::GetSystemMenu(native(hWnd), revert ? TRUE : FALSE));
}

bool Win32Runtime::DeleteMenu(forms::HMENU menu, int position, unsigned flags)
{
    if (menu == nullptr || (flags & MF_BYPOSITION) == 0 || position < 0) {
        return false;
    }
    return ::DeleteMenu(reinterpret_cast<HMENU>(menu), static_cast<UINT>(position), MF_BYPOSITION) != FALSE;
}

int Win32Runtime::GetMenuItemCount(forms::HMENU menu)
{
    return menu == nullptr ? -1 : ::GetMenuItemCount(reinterpret_cast<HMENU>(menu));
}

bool Win32Runtime::DrawMenuBar(forms::HWND hWnd)
{
    if (hWnd == nullptr) {
        return false;
    }
    // The title bar's close button follows the system menu's close entry.
    ::SetWindowPos(native(hWnd), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return ::DrawMenuBar(native(hWnd)) != FALSE;
}

int Win32Runtime::Run()
{
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        dispatch(msg);
    }
    return static_cast<int>(msg.wParam);
}

void processPending()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        dispatch(msg);
    }
}

void waitDispatching(void* waitable, unsigned milliseconds)
{
    const ULONGLONG start = ::GetTickCount64();
    HANDLE handles[1] = {waitable};
    const DWORD count = waitable != nullptr ? 1 : 0;
    while (true) {
        DWORD timeout = INFINITE;
        if (milliseconds != ~0u) {
            const ULONGLONG elapsed = ::GetTickCount64() - start;
            if (elapsed >= milliseconds) {
                return;
            }
            timeout = static_cast<DWORD>(milliseconds - elapsed);
        }
        const DWORD r = ::MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (count == 1 && r == WAIT_OBJECT_0) {
            return;
        }
        if (r == WAIT_TIMEOUT) {
            return;
        }
        processPending();
    }
}

bool onUiThreadNow()
{
    return uiThread == 0 || ::GetCurrentThreadId() == uiThread;
}

void onUiThread(const std::function<void()>& fn)
{
    if (onUiThreadNow() || callWindow == nullptr) {
        fn();
        return;
    }
    // A sent message runs on the window's thread and returns when done.
    ::SendMessageW(callWindow, kRunCall, 0, reinterpret_cast<LPARAM>(&fn));
}

forms::HWND controlHandle(const forms::Control& control)
{
    const auto* native = dynamic_cast<const Native*>(&control);
    return native != nullptr ? handle(native->nativeWindow()) : nullptr;
}

int twipsToPixels(double twips, forms::HWND window)
{
    return pixels(twips, dpiOf(native(window)));
}

} // namespace win32
