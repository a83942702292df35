// The reference for start-up time on Windows: a bare Win32 window of the same
// size with one Japanese label in the same face, nothing else.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#define UNICODE
#define _UNICODE
#include <windows.h>

namespace {
LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Destroying the window doesn't end a thread's message loop by itself. PostQuitMessage queues
    // WM_QUIT, and its 0 becomes the exit code.
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = proc;
    c.hInstance = instance;
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class brush may be a system colour index plus one, so that index 0 differs from a null
    // brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = L"BareWindow";
    ::RegisterClassExW(&c);
    // The client area wanted. The call below grows it by frame, caption and one menu row, making
    // left and top negative, hence the differences. No menu is attached, so that row stays client
    // area: 20 pixels would turn 113 into 133.
    RECT r{0, 0, 181, 113};
    ::AdjustWindowRectEx(&r, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, TRUE, 0);
    HWND window = ::CreateWindowExW(0, L"BareWindow", L"BareWin32Window", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                    CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                    instance, nullptr);
    HWND label = ::CreateWindowExW(0, L"STATIC", L"総物理メモリ = 24105.05MB", WS_CHILD | WS_VISIBLE, 4, 8, 170, 16,
                                   window, nullptr, instance, nullptr);
    LOGFONTW lf{};
    lstrcpyW(lf.lfFaceName, L"ＭＳ ゴシック");
    lf.lfCharSet = SHIFTJIS_CHARSET;
    // Negative asks for a character height of 13 pixels, without internal leading.
    lf.lfHeight = -13;
    HFONT font = ::CreateFontIndirectW(&lf);
    ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::ShowWindow(window, show);
    ::UpdateWindow(window);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::DeleteObject(font);
    return static_cast<int>(msg.wParam);
}
