/*
 * Draws a label and turns its mouse messages into events. Windows calls labelProc, which finds the
 * Label through the window's user data and hands the message to proc. The text is kept by the
 * window itself, so paint asks for the caption afresh each time, and a new text only has to mark
 * the window for repainting. The tooltip is a separate window, made the first time a text is set
 * for it.
 */
#include "platform/win32/Win32Label.h"

#include <algorithm>

namespace win32 {

namespace {
constexpr int kCursorResource = 2; // the pointing hand in the program's resources
} // namespace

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
        // from may equal the size, so an empty caption, or one ending in a line break, still gets
        // its last, empty line. For "a\r\nb" the first turn ends at 2 and drops the \r, the second
        // runs from 3 to 4, and from = 5 stops the loop.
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
            // DrawTextW centres vertically only with DT_SINGLELINE, which would ignore line
            // breaks, so a caption that has one is drawn from the top instead.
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
    // Reports the background as erased, because paint fills it itself; erasing it first as well
    // would flicker.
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
        // Under capture the pointer may be left of or above the label: a low word of 65531 must
        // read as -5, so both halves go through short. A release outside the label gives no click.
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
    // The update finds its tool by hwnd and uId, so both must be the same as when it was added.
    info.uId = reinterpret_cast<UINT_PTR>(m_hwnd);
    info.lpszText = m_tipText.data();
    ::SendMessageW(m_tip, added ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

LRESULT CALLBACK labelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* label = reinterpret_cast<Label*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent during CreateWindowExW come before the constructor has stored the pointer.
    if (label == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return label->proc(message, wParam, lParam);
}

void registerLabelClass(WNDCLASSEXW windowClass)
{
    windowClass.lpszClassName = kLabelClass;
    windowClass.lpfnWndProc = labelProc;
    ::RegisterClassExW(&windowClass);
}

} // namespace win32
