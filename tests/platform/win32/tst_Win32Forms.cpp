// The forms runtime on Win32, under Wine on a real (virtual) display: window
// sizes from twips at 96 dpi, texts read back from the controls, the bar's
// pixels, the version window's system menu and close rules.
#include "platform/win32/WindowsApi.h"

#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "platform/Translate.h"
#include "platform/win32/Win32Accessible.h"
#include "platform/win32/Win32Drawing.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32Forms.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32TrayIcon.h"
#include "windows/MPRO_BAR.h"
#include "windows/MResident.h"
#include "windows/frmHistory.h"
#include "windows/frmSettings.h"
#include "windows/frmSplash.h"
#include "windows/frmVersion.h"
#include "windows/frmZelnor.h"

#include "TestText.h"

#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <thread>

namespace {
constexpr int64_t GiB = int64_t(1) << 30;

HWND native(forms::HWND h)
{
    return reinterpret_cast<HWND>(h);
}
HWND native(const forms::Control& c)
{
    return native(win32::controlHandle(c));
}

std::u16string textOf(HWND window)
{
    wchar_t buffer[4096] = {};
    const auto n = ::SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
    return win32::narrow(std::wstring(buffer, static_cast<size_t>(n)));
}

SIZE clientSize(HWND window)
{
    RECT r;
    ::GetClientRect(window, &r);
    return {r.right, r.bottom};
}

// Where a control stands in its window's client area.
RECT placeOf(HWND control)
{
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// How much room `text` takes in the control's own font.
SIZE textExtent(HWND control, std::wstring_view text)
{
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return extent;
}

bool samePlace(const RECT& r, int left, int top, int width, int height)
{
    return r.left == left && r.top == top && r.right - r.left == width && r.bottom - r.top == height;
}

// Each test: the fake platform, the real runtime, the program's variables as at start-up.
struct Fixture {
    Fixture() { fake.setRoomy(16 * GiB, 12 * GiB); }
    FakePlatform fake;
    FakeEventLoop events;
    win32::Win32Runtime runtime;
};
} // namespace

TEST_CASE_FIXTURE(Fixture, "the main window in pixels, and its texts")
{
    fake.existingFiles.push_back(u"\\opt\\zelnor\\Zelnor.hlp");
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    const HWND main = native(w.Me->hWnd());
    REQUIRE(main != nullptr);
    CHECK(textOf(main) == u"Zelnor"s);
    const SIZE client = clientSize(main);
    CHECK(client.cx == 181);
    CHECK(client.cy == 113);
    CHECK(samePlace(placeOf(native(*w.txtData)), 0, 8, 181, 49));
    CHECK(samePlace(placeOf(native(*w.Command2)), 70, 64, 105, 25));
    CHECK(samePlace(placeOf(native(*w.Command1)), 6, 64, 57, 25));
    CHECK(samePlace(placeOf(native(*w.lblStatus)), 0, 96, 181, 17));
    CHECK(samePlace(placeOf(native(*w.picPar)), 0, 96, 182, 17));
    CHECK(textOf(native(*w.Command1)) == u"更新"s);
    CHECK(textOf(native(*w.Command2)) == u"8192 MB空ける"s);
    CHECK(textOf(native(*w.txtData)) == BuildMemoryReport());
    CHECK(contains(textOf(native(*w.txtData)), u"\r\n空物理メモリ = 12288.00MB\r\n"));
    CHECK(textOf(native(*w.lblStatus)).empty());
    CHECK(!::IsWindowVisible(native(*w.picPar)));
    // Help, then Version, on the menu bar; no minimise or maximise box.
    const HMENU bar = ::GetMenu(main);
    REQUIRE(bar != nullptr);
    CHECK(::GetMenuItemCount(bar) == 2);
    wchar_t item[64] = {};
    ::GetMenuStringW(bar, 0, item, 64, 0x400);
    CHECK(win32::narrow(item) == u"ヘルプ"s);
    ::GetMenuStringW(bar, 1, item, 64, 0x400);
    CHECK(win32::narrow(item) == u"バージョン"s);
    const LONG style = ::GetWindowLongW(main, GWL_STYLE);
    CHECK((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) == 0);
    // The refresh button takes the keyboard first.
    CHECK(::GetFocus() == native(*w.Command1));
}

// The report box never wraps a line: each of the three lines stays one visual
// line inside the box, whatever the face and the figures, so the usage line is
// never pushed out of sight.
TEST_CASE_FIXTURE(Fixture, "the report shows its three lines whole")
{
    struct Row {
        const char* name;
        forms::Font font;
        int64_t total;
    };
    const Row rows[] = {
        {"the design's face, a small machine", {u"ＭＳ ゴシック", 9}, 2 * GiB},
        {"the design's face, 24 GB: ten-character figures", {u"ＭＳ ゴシック", 9}, 24 * GiB},
        {"a face wider than the design's", {u"ＭＳ ゴシック", 12}, 24 * GiB},
        {"a proportional fallback face", {u"Tahoma", 10}, 1024 * GiB},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        fake.setRoomy(row.total, row.total / 2);
        frmZelnor w;
        w.Form_Load();
        w.Me->Show();
        const HWND box = native(*w.txtData);
        w.txtData->SetFont(row.font);
        w.txtData->SetText(BuildMemoryReport());
        CHECK(::SendMessageW(box, EM_GETLINECOUNT, 0, 0) == 3);
        RECT room{};
        ::SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
        const std::wstring text = win32::wide(textOf(box));
        size_t from = 0;
        for (int line = 0; line < 3; ++line) {
            const size_t end = std::min(text.find(L"\r\n", from), text.size());
            const SIZE extent = textExtent(box, std::wstring_view(text).substr(from, end - from));
            const LRESULT at = ::SendMessageW(box, EM_POSFROMCHAR, from, 0);
            CAPTURE(line);
            CHECK(static_cast<short>(LOWORD(at)) + extent.cx <= room.right); // ends inside the box
            CHECK(static_cast<short>(HIWORD(at)) + extent.cy <= room.bottom); // and is in sight
            from = end + 2;
        }
        // The size asked for is kept where the text fits at it.
        if (row.total == 2 * GiB) {
            CHECK(w.txtData->GetFont().points == doctest::Approx(row.font.points));
        }
    }
}

namespace {
// Lets the windows of this thread handle what is waiting, for `ms` milliseconds.
void pump(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        win32::processPending();
        ::Sleep(10);
    }
}

// Real key events: the keys go down in order and come up in reverse.
void press(std::initializer_list<WORD> keys, int settle = 250)
{
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        input.push_back(down);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    if (settle > 0) {
        pump(settle);
    }
}

// Real key events: each key pressed and let go in turn, all queued at once (a
// menu's own loop takes the later ones).
void tap(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        INPUT up = down;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(down);
        input.push_back(up);
    }
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    pump(300);
}
} // namespace

namespace {
// The real event loop (the claim on a worker thread, the window's messages
// handled meanwhile), but a message is kept rather than shown: a stop must fail
// the test, not wait for a click.
struct KeptMessagesLoop : win32::Win32EventLoop {
    std::vector<std::u16string> messages;
    void MsgBoxCritical(const std::u16string& text, const std::u16string&) override { messages.push_back(text); }
};

// The main window loaded, shown and in front, as a user starts it; its window.
HWND showInFront(frmZelnor& w)
{
    w.Form_Load();
    w.Me->Show();
    const HWND main = native(w.Me->hWnd());
    ::SetForegroundWindow(main);
    pump(300);
    REQUIRE(::GetForegroundWindow() == main);
    return main;
}
} // namespace

// The keyboard as a user has it, through real key events.
TEST_CASE_FIXTURE(Fixture, "the keyboard: Tab, Enter, Space, F1, the menu, the version window")
{
    fake.existingFiles.push_back(u"\\opt\\zelnor\\Zelnor.hlp");
    frmZelnor w;
    const HWND main = showInFront(w);
    const HWND command1 = native(*w.Command1);
    const HWND command2 = native(*w.Command2);
    const HWND report = native(*w.txtData);
    const HWND status = native(*w.lblStatus);

    // Tab: the refresh button, the release button, the report, and round again.
    CHECK(::GetFocus() == command1);
    press({VK_TAB});
    CHECK(::GetFocus() == command2);
    press({VK_TAB});
    CHECK(::GetFocus() == report);
    press({VK_TAB});
    CHECK(::GetFocus() == command1);
    press({VK_SHIFT, VK_TAB});
    CHECK(::GetFocus() == report);
    press({VK_TAB});

    // Enter and Space press the button that has the keyboard.
    w.lblStatus->SetCaption(u"");
    press({VK_RETURN});
    CHECK(textOf(status) == u"更新完了"s);
    w.lblStatus->SetCaption(u"");
    press({VK_SPACE});
    CHECK(textOf(status) == u"更新完了"s);
    press({VK_TAB});
    REQUIRE(::GetFocus() == command2);
    press({VK_RETURN});
    CHECK(textOf(status) == u"メモリ開放完了"s);
    CHECK(fake.reserved.size() == size_t{10});

    // F1 opens Help; not while the window takes no input (as during a release).
    press({VK_F1});
    CHECK(fake.opened.size() == size_t{1});
    w.Me->SetEnabled(false);
    press({VK_F1});
    press({VK_RETURN});
    CHECK(fake.opened.size() == size_t{1});
    CHECK(fake.reserved.size() == size_t{10});
    w.Me->SetEnabled(true);

    // F10, or Alt, reaches the menu bar: Enter chooses Help, its first item.
    tap({VK_F10, VK_RETURN});
    CHECK(fake.opened.size() == size_t{2});
    tap({VK_MENU, VK_RETURN});
    CHECK(fake.opened.size() == size_t{3});

    // The version window: Alt+F4 leaves it open, Enter (OK) closes it.
    bool stayed = false;
    std::thread keys([&] {
        ::Sleep(400);
        press({VK_MENU, VK_F4}, 0);
        ::Sleep(400);
        HWND version = ::GetForegroundWindow();
        stayed = version != main && ::IsWindowVisible(version);
        press({VK_RETURN}, 0);
    });
    w.mnuVer_Click(); // returns once the window is closed
    keys.join();
    CHECK(stayed);
    pump(100);
    CHECK(::GetForegroundWindow() == main);
    // ... and Escape closes it as Enter does.
    std::thread escape([] {
        ::Sleep(400);
        press({VK_ESCAPE}, 0);
    });
    w.mnuVer_Click();
    escape.join();
    pump(100);
    CHECK(::GetForegroundWindow() == main);
}

// After a message box the control that had the keyboard has it again, its
// focus cue drawn, not the window as a whole.
TEST_CASE_FIXTURE(Fixture, "the keyboard comes back to its control after a message box")
{
    frmZelnor w;
    const HWND main = showInFront(w);
    press({VK_TAB});
    const HWND command2 = native(*w.Command2);
    REQUIRE(::GetFocus() == command2);
    win32::Win32EventLoop loop;
    std::thread enter([] {
        ::Sleep(500);
        press({VK_RETURN}, 0);
    });
    loop.MsgBoxCritical(u"text", u"title");
    enter.join();
    pump(100);
    CHECK(::GetForegroundWindow() == main);
    CHECK(::GetFocus() == command2);
    CHECK((::SendMessageW(command2, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0);
}

// Keys pressed while a release is under way reach a window that takes no input:
// Help does not open, the release button does not start a second release, Tab
// moves nothing, and the button has the keyboard again afterwards.
TEST_CASE_FIXTURE(Fixture, "keys during a release do nothing")
{
    fake.existingFiles.push_back(u"\\opt\\zelnor\\Zelnor.hlp");
    frmZelnor w;
    showInFront(w);
    press({VK_TAB});
    const HWND command2 = native(*w.Command2);
    REQUIRE(::GetFocus() == command2);
    std::atomic<bool> sent{false};
    fake.populateHook = [&](uint64_t) {
        if (fake.populates.size() == 4 && !sent) {
            // On the claiming thread: the window handles the keys while it waits here.
            sent = true;
            press({VK_F1}, 0);
            press({VK_RETURN}, 0);
            press({VK_SPACE}, 0);
            press({VK_TAB}, 0);
            ::Sleep(600);
        }
    };
    KeptMessagesLoop loop;
    events::setEventLoop(&loop);
    w.Command2_Click();
    events::setEventLoop(&events);
    fake.populateHook = nullptr;
    pump(300);
    REQUIRE(sent);
    CHECK(loop.messages.empty());
    CHECK(fake.opened.empty());
    CHECK(fake.reserved.size() == size_t{10});
    CHECK(textOf(native(*w.lblStatus)) == u"メモリ開放完了"s);
    CHECK(::GetFocus() == command2);
}

namespace {
// What a screen reader hears of a control: its name, role and value.
struct Heard {
    std::u16string name;
    long role = 0;
    std::u16string value;
};
Heard hear(HWND control)
{
    Heard heard;
    IAccessible* object = nullptr;
    REQUIRE(SUCCEEDED(::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), win32::kIidAccessible,
                                                   reinterpret_cast<void**>(&object))));
    REQUIRE(object != nullptr);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accName(self, &text)) && text != nullptr) {
        heard.name = win32::narrow(std::wstring(text, ::SysStringLen(text)));
        ::SysFreeString(text);
    }
    VARIANT role{};
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) {
        heard.role = role.lVal;
    }
    text = nullptr;
    if (SUCCEEDED(object->get_accValue(self, &text)) && text != nullptr) {
        heard.value = win32::narrow(std::wstring(text, ::SysStringLen(text)));
        ::SysFreeString(text);
    }
    object->Release();
    return heard;
}
} // namespace

// Screen readers hear the report, the status line and the bar by their names,
// and the bar as a progress bar with its percent, as it moves.
TEST_CASE_FIXTURE(Fixture, "screen readers: names, the bar's role and value")
{
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    CHECK(hear(native(*w.txtData)).name == u"メモリ情報"s);
    CHECK(hear(native(*w.lblStatus)).name == u"状態"s);
    w.picPar->SetVisible(true);
    ShowProgress(*w.picPar, 50);
    Heard bar = hear(native(*w.picPar));
    CHECK(bar.name == u"進行状況"s);
    CHECK(bar.role == ROLE_SYSTEM_PROGRESSBAR);
    CHECK(bar.value == u"50%"s);
    ShowProgress(*w.picPar, 100);
    CHECK(hear(native(*w.picPar)).value == u"100%"s);
    // A label without a name is heard by what it says (the automatic window's
    // heading and result); a button by its caption, as Windows says it.
    w.lblStatus->SetCaption(u"メモリ開放完了");
    CHECK(hear(native(*w.lblStatus)).value == u"メモリ開放完了"s); // the status line says it as its value
    w.lblStatus->SetAccessibleName(u"");
    CHECK(hear(native(*w.lblStatus)).name == u"メモリ開放完了"s);
    CHECK(hear(native(*w.lblStatus)).role == ROLE_SYSTEM_STATICTEXT);
    CHECK(hear(native(*w.Command1)).name == u"更新"s);
    CHECK(hear(native(*w.Command1)).role == ROLE_SYSTEM_PUSHBUTTON);
}

// The settings window as a keyboard user has it, through real key events: Tab
// in order past greyed boxes, Space for a check box, Up for a number, Down for
// a list, a combination pressed into the key box (Tab leaving it), Enter for
// OK and Escape for Cancel; screen readers hear each box by its caption.
TEST_CASE_FIXTURE(Fixture, "the settings window from the keyboard")
{
    frmSettings w;
    std::vector<Settings> applied;
    w.Apply = [&](const Settings& settings, bool) {
        applied.push_back(settings);
        return std::u16string();
    };
    SettingsChoices now;
    now.hotkeyOffered = true;
    now.settings.hotkey = desktop::ParseHotkey("Ctrl+Alt+F11");
    w.ShowSettings(now);
    const HWND window = native(w.Me->hWnd());
    ::SetForegroundWindow(window);
    pump(300);
    REQUIRE(::GetForegroundWindow() == window);
    CHECK(clientSize(window).cx == 440);
    CHECK(clientSize(window).cy == 377);
    REQUIRE(::GetFocus() == native(*w.chkAuto));
    CHECK(w.keyHotkey->Keys() == "Ctrl+Alt+F11");
    CHECK(!w.cmdApply->Enabled()); // the settings shown are no change
    press({VK_SPACE});
    CHECK(w.chkAuto->Value());
    CHECK(w.cmdApply->Enabled());
    press({VK_TAB});
    CHECK(::GetFocus() == native(*w.nudThreshold));
    press({VK_UP});
    CHECK(w.nudThreshold->Value() == 81);
    press({VK_TAB});
    CHECK(::GetFocus() == native(*w.nudSustain));
    press({VK_TAB});
    CHECK(::GetFocus() == native(*w.nudGap));
    press({VK_TAB});
    CHECK(::GetFocus() == native(*w.chkInterval)); // its minutes greyed: passed over
    press({VK_TAB});
    press({VK_TAB});
    CHECK(::GetFocus() == native(*w.cboClick));
    press({VK_DOWN});
    CHECK(w.cboClick->ListIndex() == 1);
    press({VK_TAB});
    press({VK_TAB});
    press({VK_TAB});
    REQUIRE(::GetFocus() == native(*w.keyHotkey));
    press({VK_CONTROL, VK_MENU, VK_F10});
    CHECK(w.keyHotkey->Keys() == "Ctrl+Alt+F10");
    press({VK_TAB});
    CHECK(::GetFocus() == native(*w.cmdNoHotkey));
    CHECK(w.keyHotkey->Keys() == "Ctrl+Alt+F10");
    // A key that moves, with Shift alone, cannot be a hotkey: OK is held back.
    ::SetFocus(native(*w.keyHotkey));
    press({VK_SHIFT, VK_HOME});
    CHECK(w.keyHotkey->Keys() == "Shift+Home");
    CHECK(!w.cmdOK->Enabled());
    press({VK_CONTROL, VK_SHIFT, VK_HOME});
    CHECK(w.cmdOK->Enabled());
    press({VK_RETURN});
    REQUIRE(applied.size() == 1);
    CHECK(applied[0].threshold == 81);
    CHECK(applied[0].click == ClickAction::Release);
    CHECK(applied[0].hotkey == desktop::ParseHotkey("Ctrl+Shift+Home"));
    CHECK(!w.Me->Shown());

    w.ShowSettings(now);
    ::SetForegroundWindow(window);
    pump(300);
    press({VK_SPACE});
    press({VK_ESCAPE});
    CHECK(!w.Me->Shown());
    CHECK(applied.size() == 1);

    CHECK(hear(native(*w.nudSustain)).name == w.lblSustain->Caption());
    CHECK(hear(native(*w.cboIcon)).name == w.lblIcon->Caption());
    CHECK(hear(native(*w.keyHotkey)).name == w.lblHotkey->Caption());
    CHECK(hear(native(*w.chkNotify)).name == w.chkNotify->Caption());
}

// The windows in proportion at the display's dots per inch (the DPI test runs
// this at 96, 120, 144 and 192 and names the DPI in ZELNOR_EXPECT_DPI). As a
// Windows program, the test asks to see the real DPI, as Zelnor.exe's manifest does.
TEST_CASE_FIXTURE(Fixture, "sizes follow the display's dots per inch")
{
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    } else {
        ::SetProcessDPIAware();
    }
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    const HWND main = native(w.Me->hWnd());
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    if (const char* expected = std::getenv("ZELNOR_EXPECT_DPI")) {
        REQUIRE(dpi == std::atoi(expected));
    }
    const auto px = [dpi](double twips) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); };
    CAPTURE(dpi);
    const SIZE client = clientSize(main);
    CHECK(client.cx == px(2715));
    CHECK(client.cy == px(1695));
    CHECK(samePlace(placeOf(native(*w.txtData)), px(0), px(120), px(2710), px(735)));
    CHECK(samePlace(placeOf(native(*w.Command1)), px(90), px(960), px(855), px(375)));
    CHECK(samePlace(placeOf(native(*w.Command2)), px(1050), px(960), px(1575), px(375)));
    // The notification area's icon: 16 pixels at 96 dots per inch, 20, 24, 32 at 120, 144, 192.
    CHECK(win32::trayIconPixels() == 16 * dpi / 96);
    // Nothing clipped: each button's caption fits inside it.
    for (HWND button : {native(*w.Command1), native(*w.Command2)}) {
        const SIZE extent = textExtent(button, win32::wide(textOf(button)));
        CHECK(extent.cx < clientSize(button).cx);
        CHECK(extent.cy < clientSize(button).cy);
    }
    frmVersion v(w.Me->hWnd());
    CHECK(clientSize(native(v.Me->hWnd())).cx == px(4380));
    CHECK(clientSize(native(v.Me->hWnd())).cy == px(2130));
    // The history and settings windows in proportion, their texts whole: the
    // plot's labels as tall in twips at every DPI (its font grows with it).
    frmHistory h;
    CHECK(clientSize(native(h.Me->hWnd())).cx == px(7440));
    CHECK(clientSize(native(h.Me->hWnd())).cy == px(4320));
    CHECK(samePlace(placeOf(native(*h.picPlot)), px(120), px(120), px(7200), px(3540)));
    CHECK(std::abs(h.picPlot->TextHeight(u"100 %") - 180) <= 60); // a 9-point line, give or take the face
    frmSettings s;
    CHECK(clientSize(native(s.Me->hWnd())).cx == px(6600));
    // (a screen too small for the dots per inch, 768 pixels at 192, holds the
    // window whole with its frame and no taller: Windows keeps it so)
    RECT frame{};
    ::GetWindowRect(native(s.Me->hWnd()), &frame);
    const int frameHeight = frame.bottom - frame.top - clientSize(native(s.Me->hWnd())).cy;
    if (px(5655) + frameHeight <= ::GetSystemMetrics(SM_CYSCREEN)) {
        CHECK(clientSize(native(s.Me->hWnd())).cy == px(5655));
    } else {
        CHECK(frame.bottom - frame.top <= ::GetSystemMetrics(SM_CYMAXTRACK));
    }
    for (const forms::CheckBox* box : {s.chkAuto, s.chkInterval, s.chkNotify, s.chkLogin}) {
        const HWND h = native(*box);
        CHECK(textExtent(h, win32::wide(textOf(h))).cx + ::GetSystemMetrics(SM_CXMENUCHECK) < clientSize(h).cx);
    }
    for (const forms::Label* label : {s.lblSustain, s.lblGap, s.lblClick, s.lblDoubleClick, s.lblIcon, s.lblHotkey}) {
        const HWND h = native(*label);
        CHECK(textExtent(h, win32::wide(textOf(h))).cx <= clientSize(h).cx);
    }
}

TEST_CASE_FIXTURE(Fixture, "the help item goes when there is no help file")
{
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    CHECK(::GetMenuItemCount(::GetMenu(native(w.Me->hWnd()))) == 1);
    w.mnuHelp->SetVisible(true);
    CHECK(::GetMenuItemCount(::GetMenu(native(w.Me->hWnd()))) == 2);
    wchar_t item[64] = {};
    ::GetMenuStringW(::GetMenu(native(w.Me->hWnd())), 0, item, 64, 0x400);
    CHECK(win32::narrow(item) == u"ヘルプ"s); // back in its place
}

// The bar drawn exactly as on Linux: navy to the fraction, white after it, the
// text inverted where the bar covers it.
// A real claim through the real Win32 platform and event loop: the window keeps
// answering throughout (a message sent from another thread with a one-second
// timeout always comes back), a timer on the window's thread keeps ticking, and
// the bar moves forward step by step to the end. A claim run on the window's
// own thread would fail all three.
TEST_CASE_FIXTURE(Fixture, "a real release keeps the window answering")
{
    fake.setRoomy(4 * GiB, 3 * GiB); // the window reads a total that makes a 2 GiB release
    frmZelnor w;
    w.Form_Load(); // on the fake platform: the single-instance lock is another test's
    w.Me->Show();
    win32::Win32Platform real;
    KeptMessagesLoop loop;
    os::setPlatform(&real);
    events::setEventLoop(&loop);
    const HWND main = native(w.Me->hWnd());
    const HWND bar = native(*w.picPar);
    os::MEMORYSTATUS figures{};
    REQUIRE(real.GlobalMemoryStatus(figures));
    if (figures.dwAvailPhys < 5 * GiB) {
        MESSAGE("less than 5 GiB available here: no room for a 2 GiB claim");
        os::setPlatform(&fake);
        events::setEventLoop(&events);
        return;
    }
    std::atomic<bool> done{false};
    std::atomic<bool> watcherEnded{false};
    std::atomic<int> answered{0};
    std::atomic<int> missed{0};
    std::vector<int> fills; // the bar's filled width, sampled
    double slowest = 0; // seconds, the longest wait for an answer
    std::string missedAt; // when, after the watch began
    const auto begun = std::chrono::steady_clock::now();
    std::thread watcher([&] {
        while (!done) {
            DWORD_PTR result = 0;
            const auto asked = std::chrono::steady_clock::now();
            if (::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0) {
                ++answered;
            } else {
                ++missed;
                missedAt += std::to_string(std::chrono::duration<double>(asked - begun).count()) + " s ";
            }
            slowest
                = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
            if (::IsWindowVisible(bar)) {
                // The navy pixels of the top row, leaving out the middle where the
                // percentage stands: more of them with every step, never fewer.
                HDC dc = ::GetDC(bar);
                int fill = 0;
                for (int x = 0; x < 178; ++x) {
                    fill += (x < 60 || x >= 118) && ::GetPixel(dc, x, 0) == RGB(0, 0, 128) ? 1 : 0;
                }
                ::ReleaseDC(bar, dc);
                fills.push_back(fill);
            }
            ::Sleep(20);
        }
        watcherEnded = true;
    });
    static std::atomic<int> ticks{0};
    ticks = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
    const auto start = std::chrono::steady_clock::now();
    w.Command2_Click();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::KillTimer(nullptr, timer);
    done = true;
    // The watcher's last message is answered too, before it is let go.
    while (!watcherEnded) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    }
    watcher.join();
    os::setPlatform(&fake);
    events::setEventLoop(&events);
    std::string runs; // the samples, each value once per run
    for (size_t i = 0; i < fills.size(); ++i) {
        if (i == 0 || fills[i] != fills[i - 1]) {
            runs += std::to_string(fills[i]) + ' ';
        }
    }
    INFO("release took " << seconds << " s; " << answered.load() << " answers, " << missed.load() << " missed; "
                         << ticks.load() << " ticks; slowest answer " << slowest << " s; missed at " << missedAt
                         << "; bar " << runs);
    CHECK(loop.messages.empty());
    CHECK(textOf(native(*w.lblStatus)) == u"メモリ開放完了"s);
    CHECK(missed == 0);
    CHECK(answered >= static_cast<int>(seconds * 5)); // about one every 20 ms, at least a few a second
    CHECK(ticks >= static_cast<int>(seconds * 10)); // 50 ms apart, at least half of them
    REQUIRE(fills.size() >= 3);
    CHECK(std::is_sorted(fills.begin(), fills.end())); // only forward
    CHECK(std::set<int>(fills.begin(), fills.end()).size() >= 3); // in steps
}

TEST_CASE_FIXTURE(Fixture, "the bar's pixels at 50 and 100 percent")
{
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    w.picPar->SetVisible(true);
    const HWND box = native(*w.picPar);
    const SIZE size = clientSize(box);
    CHECK(size.cx == 178); // 182 less the sunken border's two pixels a side
    CHECK(size.cy == 13);
    const COLORREF navy = RGB(0, 0, 128);
    const COLORREF white = RGB(255, 255, 255);
    const auto pixelsAt = [&](int x, int y) {
        HDC dc = ::GetDC(box);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(box, dc);
        return c;
    };
    ShowProgress(*w.picPar, 50);
    w.picPar->Refresh();
    const int half = (size.cx + 1) / 2; // half the scale width, to the nearest pixel
    // Only the two colours; outside the text navy up to the half and white after
    // it; the text "50%" straddles the edge, white over the bar, navy after it.
    int left = size.cx;
    int right = -1;
    int whiteOnBar = 0;
    int navyAfter = 0;
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            const COLORREF c = pixelsAt(x, y);
            CHECK((c == navy || c == white));
            if (c != (x < half ? navy : white)) {
                left = std::min(left, x);
                right = std::max(right, x);
                whiteOnBar += x < half ? 1 : 0;
                navyAfter += x >= half ? 1 : 0;
            }
        }
    }
    CHECK(left < half);
    CHECK(right >= half);
    CHECK(std::abs((left + right + 1) / 2 - size.cx / 2) <= 2); // centred
    CHECK(whiteOnBar > 0);
    CHECK(navyAfter > 0);
    for (int y = 0; y < size.cy; ++y) {
        CHECK(pixelsAt(0, y) == navy);
        CHECK(pixelsAt(size.cx - 1, y) == white);
    }
    ShowProgress(*w.picPar, 100);
    w.picPar->Refresh();
    CHECK(pixelsAt(0, 0) == navy);
    CHECK(pixelsAt(size.cx - 1, size.cy - 1) == navy);
}

TEST_CASE_FIXTURE(Fixture, "the version window: sizes, texts, and only OK closes it")
{
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    frmVersion v(w.Me->hWnd());
    const HWND window = native(v.Me->hWnd());
    const SIZE client = clientSize(window);
    CHECK(client.cx == 292);
    CHECK(client.cy == 142);
    CHECK(textOf(window) == u"Zelnor バージョン情報"s);
    CHECK(samePlace(placeOf(native(*v.cmdEnd)), 96, 104, 97, 22));
    CHECK(placeOf(native(*v.lblHttp)).left == 72);
    CHECK(placeOf(native(*v.lblHttp)).top == 60);
    CHECK(textOf(native(*v.cmdEnd)) == u"OK"s);
    CHECK(contains(textOf(native(*v.lblTitle)), u"　　Zelnor  　バージョン　3.00\r\n"));
    CHECK(::GetWindow(window, GW_OWNER) == native(w.Me->hWnd()));
    // Close and the separator above it are gone from the real system menu: two
    // entries fewer than a window of the same kind has (Wine adds "About Wine").
    forms::WindowDesign same;
    same.name = u"fresh";
    same.border = forms::BorderStyle::FixedDialog;
    same.width = 4380;
    same.height = 2130;
    same.owner = w.Me->hWnd();
    const auto fresh = runtime.NewWindow(same);
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    CHECK(::GetMenuItemCount(menu) == ::GetMenuItemCount(::GetSystemMenu(native(fresh->hWnd()), FALSE)) - 2);
    CHECK(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) == static_cast<UINT>(-1));
    CHECK(::GetMenuItemID(menu, 4) == SC_MAXIMIZE);
    bool stayedOpen = false;
    bool ownerBlocked = false;
    // While it is shown modally: Alt+F4 and close requests do nothing, OK closes it.
    std::thread([&] {
        ::Sleep(300);
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ::Sleep(300);
        stayedOpen = ::IsWindowVisible(window) != FALSE;
        ownerBlocked = ::IsWindowEnabled(native(w.Me->hWnd())) == FALSE;
        ::PostMessageW(native(*v.cmdEnd), BM_CLICK, 0, 0);
    }).detach();
    v.Me->ShowModal();
    CHECK(stayedOpen);
    CHECK(ownerBlocked);
    CHECK(!::IsWindowVisible(window));
    CHECK(::IsWindowEnabled(native(w.Me->hWnd())));
}

namespace {
// The tool tip a label shows, as the tool-tip control holds it.
std::u16string tipOf(HWND label)
{
    // The label's tool tip is a top-level window owned by the label's window.
    struct Search {
        HWND owner;
        HWND label;
        std::u16string text;
    } search{::GetParent(label), label, {}};
    ::EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            wchar_t cls[64] = {};
            ::GetClassNameW(candidate, cls, 64);
            if (std::wstring(cls) != TOOLTIPS_CLASSW || ::GetWindow(candidate, GW_OWNER) != s.owner) {
                return TRUE;
            }
            wchar_t text[256] = {};
            TOOLINFOW info{};
            info.cbSize = sizeof(info);
            info.hwnd = s.owner;
            info.uId = reinterpret_cast<UINT_PTR>(s.label);
            info.lpszText = text;
            if (::SendMessageW(candidate, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)) != 0) {
                ::SendMessageW(candidate, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
                s.text = win32::narrow(text);
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.text;
}
} // namespace

TEST_CASE_FIXTURE(Fixture, "each label keeps its own tool tip")
{
    forms::WindowDesign design;
    design.name = u"tips";
    design.width = 3000;
    design.height = 1000;
    const auto window = runtime.NewWindow(design);
    forms::Label& first = window->AddLabel(u"first", {0, 0, 1500, 300});
    forms::Label& second = window->AddLabel(u"second", {0, 400, 1500, 300});
    first.SetToolTip(u"ホームページをブラウザで開きます");
    second.SetToolTip(u"second tip");
    CHECK(tipOf(native(first)) == u"ホームページをブラウザで開きます"s);
    CHECK(tipOf(native(second)) == u"second tip"s);
    first.SetToolTip(u"changed"); // a new text replaces the old one
    CHECK(tipOf(native(first)) == u"changed"s);
    CHECK(tipOf(native(second)) == u"second tip"s);
}

TEST_CASE_FIXTURE(Fixture, "the home-page link: blue and underlined, cyan under the mouse, the pointing hand")
{
    frmZelnor w;
    w.Form_Load();
    w.Me->Show();
    frmVersion v(w.Me->hWnd());
    v.Me->Show();
    const HWND link = native(*v.lblHttp);
    const SIZE size = clientSize(link);
    REQUIRE(size.cx > 100);
    REQUIRE(size.cy > 8);
    struct Count {
        int colour = 0; // pixels of the colour asked for
        int other = 0; // pixels of the other link colour
        int widestRow = 0; // the longest run of the colour in one row
    };
    const auto count = [&](COLORREF colour, COLORREF other) {
        ::RedrawWindow(link, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = ::GetDC(link);
        Count n;
        for (int y = 0; y < size.cy; ++y) {
            int row = 0;
            for (int x = 0; x < size.cx; ++x) {
                const COLORREF c = ::GetPixel(dc, x, y);
                n.colour += c == colour ? 1 : 0;
                n.other += c == other ? 1 : 0;
                row = c == colour ? row + 1 : 0;
                n.widestRow = std::max(n.widestRow, row);
            }
        }
        ::ReleaseDC(link, dc);
        return n;
    };
    const COLORREF blue = RGB(0, 0, 255);
    const COLORREF cyan = RGB(0, 255, 255);
    const Count atRest = count(blue, cyan);
    CHECK(atRest.colour > 50);
    CHECK(atRest.other == 0);
    CHECK(atRest.widestRow >= size.cx * 9 / 10); // the underline runs under the whole address

    ::SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    const Count hovered = count(cyan, blue);
    CHECK(hovered.colour == atRest.colour); // the same glyphs, only the colour changed
    CHECK(hovered.other == 0);
    CHECK(::SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    CHECK(::GetCursor() == ::LoadCursorW(nullptr, IDC_HAND)); // the program's own hand lives in Zelnor.exe

    // Off the link, over the title: blue again.
    ::SendMessageW(native(*v.lblTitle), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    const Count left = count(blue, cyan);
    CHECK(left.colour == atRest.colour);
    CHECK(left.other == 0);
    v.Me->Unload();
}

TEST_CASE_FIXTURE(Fixture, "the automatic window: size, no caption, one release and its result")
{
    UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
    frmSplash s(run);
    const HWND window = native(s.Me->hWnd());
    const SIZE client = clientSize(window);
    CHECK(client.cx == 185);
    CHECK(client.cy == 155);
    const LONG style = ::GetWindowLongW(window, GWL_STYLE);
    CHECK((style & WS_CAPTION) != WS_CAPTION); // no title bar
    CHECK((style & WS_BORDER) != 0);
    CHECK(!s.Me->Enabled()); // its controls take no input
    CHECK(::IsWindowEnabled(window) != FALSE); // but the desktop can close it (Alt+F4)
    CHECK(textOf(native(*s.Label1)) == u"メモリ開放中"s);
    CHECK(samePlace(placeOf(native(*s.picPar)), 8, 88, 169, 17));
    s.Me->ShowModal(); // the 100 ms timer starts the release
    CHECK((run.Outcome().result == RunOutcome::Result::Completed ? 0 : 1) == 0);
    CHECK(fake.reserved.size() == size_t{10});
    CHECK(textOf(native(*s.Label1)) == u"実行結果"s);
    CHECK(textOf(native(*s.Label2)).starts_with(u"総物理メモリ = 16384.00MB\r\n"));
    CHECK(events.sleeps == std::vector<int>{2000});
    CHECK(!::IsWindowVisible(window));
}

namespace {
// Whether every line of `text` fits the control's client width less `margin`
// pixels, in the font the runtime gave it.
bool fitsAcross(const forms::Control& c, std::u16string_view text, int margin)
{
    const HWND control = native(c);
    RECT room{};
    ::GetClientRect(control, &room);
    const HFONT font = win32::makeFont(c.GetFont(), win32::dpiOf(control));
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = std::min(text.find(u'\n', from), text.size());
        std::u16string line(text.substr(from, end - from));
        if (!line.empty() && line.back() == u'\r') {
            line.pop_back();
        }
        const SIZE extent = win32::textExtent(control, line, font);
        if (extent.cx > room.right - margin) {
            ::DeleteObject(font);
            MESSAGE(toUtf8(line) << ": " << extent.cx << " px, room " << room.right - margin << " px");
            return false;
        }
        from = end + 1;
    }
    ::DeleteObject(font);
    return true;
}
} // namespace

// Under an English interface every text fits its control at the design's sizes,
// with a 200 GB machine's figures; the stop's short texts fit in both languages.
TEST_CASE_FIXTURE(Fixture, "English texts fit their controls, and every stop's short text fits in both languages")
{
    {
        const InLanguage english(UiLanguage::English);
        fake.setRoomy(int64_t{199999} << 20, int64_t{199998} << 20);
        frmZelnor w;
        w.Form_Load();
        w.Me->Show();
        CHECK(clientSize(native(w.Me->hWnd())).cx == 181);
        CHECK(textOf(native(*w.Command2)) == u"Release 100000 MB"s);
        CHECK(fitsAcross(*w.Command2, textOf(native(*w.Command2)), 6));
        CHECK(fitsAcross(*w.Command1, textOf(native(*w.Command1)), 6));
        for (const char16_t* status : {u"更新完了", u"メモリ開放完了", u"メモリ開放中止"}) {
            CHECK(fitsAcross(*w.lblStatus, tr(status), 2));
        }
        CHECK(textOf(native(*w.txtData)).starts_with(u"Total memory = "));
        CHECK(::SendMessageW(native(*w.txtData), EM_GETLINECOUNT, 0, 0) == 3);

        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        CHECK(textOf(native(*s.Label1)) == u"Releasing"s);
        CHECK(fitsAcross(*s.Label1, textOf(native(*s.Label1)), 0));
        s.Me->ShowModal();
        CHECK(textOf(native(*s.Label1)) == u"Result"s);
        CHECK(fitsAcross(*s.Label2, textOf(native(*s.Label2)), 0));

        frmVersion v;
        CHECK(textOf(native(v.Me->hWnd())) == u"About Zelnor"s);
        // Each line of the version text is no wider than its Japanese line, so the
        // layout (the link after the home page's heading) holds.
        const std::u16string englishText = textOf(native(*v.lblTitle));
        SetUiLanguage(UiLanguage::Japanese);
        const std::u16string japaneseText = frmVersion::VersionText(3, 0);
        SetUiLanguage(UiLanguage::English);
        const auto widths = [&](const std::u16string& text) {
            std::vector<LONG> out;
            const HFONT font = win32::makeFont(v.lblTitle->GetFont(), win32::dpiOf(native(*v.lblTitle)));
            for (const std::u16string& line : split(replaceAll(text, u"\r", u""), u'\n')) {
                out.push_back(win32::textExtent(native(*v.lblTitle), line, font).cx);
            }
            ::DeleteObject(font);
            return out;
        };
        const std::vector<LONG> en = widths(englishText);
        const std::vector<LONG> ja = widths(japaneseText);
        REQUIRE(en.size() == ja.size());
        for (size_t i = 0; i < en.size(); ++i) {
            CAPTURE(i);
            CHECK(en[i] <= ja[i]);
        }
    }
    for (const UiLanguage language : {UiLanguage::Japanese, UiLanguage::English}) {
        const InLanguage in(language);
        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        std::vector<ReleaseResult> results;
        for (const auto stop : {ReleaseStop::Refused, ReleaseStop::Stopped}) {
            for (const auto limit : {HeadroomLimit::Memory, HeadroomLimit::Cgroup, HeadroomLimit::Commit}) {
                ReleaseResult r;
                r.stop = stop;
                r.limit = limit;
                results.push_back(r);
            }
        }
        for (const auto failure :
             {ReleaseFailure::TotalUnknown, ReleaseFailure::HeadroomUnreadable, ReleaseFailure::PopulateRefused,
              ReleaseFailure::EndedBySystem, ReleaseFailure::Stalled, ReleaseFailure::Unexpected}) {
            ReleaseResult r;
            r.stop = ReleaseStop::Failed;
            r.failure = failure;
            results.push_back(r);
        }
        for (ReleaseResult& r : results) {
            r.neededBytes = int64_t{99999} << 20; // a 200 GB machine
            r.roomBytes = int64_t{99998} << 20;
            r.reserveBytes = int64_t{19999} << 20;
            r.claimedBytes = int64_t{99998} << 20;
            const std::u16string summary = StopSummary(r);
            INFO(toUtf8(summary));
            s.Label2->SetCaption(summary);
            s.Label2->ShrinkToFit(); // as the window does with a stop's text
            CHECK(fitsAcross(*s.Label2, summary, 0));
            CHECK(std::count(summary.begin(), summary.end(), u'\n') <= 2);
        }
    }
}

// An unattended run's message goes by itself after its time; a plain one waits
// for OK. A guard thread answers a box still open after two seconds, so the test
// never hangs, and tells whether it had to.
TEST_CASE("an unattended run's message closes by itself")
{
    win32::Win32EventLoop loop;
    struct Row {
        const char* name;
        int closesAfter; // 0: the plain message
    };
    for (const Row& row : {Row{"unattended", 300}, Row{"plain", 0}}) {
        INFO(row.name);
        const DWORD ui = ::GetCurrentThreadId();
        std::atomic<bool> shown = false;
        std::atomic<bool> answeredByGuard = false;
        std::atomic<bool> returned = false;
        const auto openBox = [ui] {
            HWND found = nullptr;
            ::EnumThreadWindows(
                ui,
                [](HWND w, LPARAM out) -> BOOL {
                    wchar_t name[16] = {};
                    if (::GetClassNameW(w, name, 16) > 0 && std::wstring_view(name) == L"#32770"
                        && ::IsWindowVisible(w)) {
                        *reinterpret_cast<HWND*>(out) = w;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&found));
            return found;
        };
        std::thread guard([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!returned && std::chrono::steady_clock::now() < until) {
                if (openBox() != nullptr) {
                    shown = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (HWND box = openBox(); box != nullptr && !returned) {
                answeredByGuard = true;
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        });
        if (row.closesAfter > 0) {
            loop.MsgBoxCriticalFor(u"text", u"Zelnor test", row.closesAfter);
        } else {
            loop.MsgBoxCritical(u"text", u"Zelnor test");
        }
        returned = true;
        guard.join();
        CHECK(shown);
        CHECK(answeredByGuard == (row.closesAfter == 0));
    }
}

namespace {
// The icon's pixels as 0xAARRGGBB, top row first.
std::vector<uint32_t> iconPixels(HICON icon, int pixels)
{
    ICONINFO info{};
    REQUIRE(::GetIconInfo(icon, &info));
    BITMAPINFO header = win32::topDownBitmap(pixels, pixels);
    std::vector<uint32_t> out(static_cast<size_t>(pixels * pixels));
    HDC dc = ::GetDC(nullptr);
    const int rows = ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(pixels), out.data(), &header, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    CHECK(rows == pixels);
    return out;
}
} // namespace

// The notification-area icon is drawn, not blank: its colour behind white
// digits, opaque, at every small-icon size; a release's steps fill from below.
TEST_CASE("the notification-area icon's pixels")
{
    for (const int pixels : {16, 20, 24, 32}) {
        INFO(pixels << " px");
        HICON icon = win32::drawTrayFace(UsageFace(85, std::nullopt), pixels);
        REQUIRE(icon != nullptr);
        const auto image = iconPixels(icon, pixels);
        ::DestroyIcon(icon);
        const auto count = [&](uint32_t rgb) {
            return std::count_if(image.begin(), image.end(), [&](uint32_t p) { return (p & 0xFFFFFF) == rgb; });
        };
        CHECK(count(kTrayAmber) > pixels * pixels / 3); // mostly its colour
        CHECK(count(kTrayDigits) > pixels); // and the figure's strokes
        CHECK(std::all_of(image.begin(), image.end(), [](uint32_t p) { return (p >> 24) == 0xFF; }));
    }
    HICON half = win32::drawTrayFace(ProgressFace(50), 32);
    const auto image = iconPixels(half, 32);
    ::DestroyIcon(half);
    const auto whiteIn = [&](int row) {
        return std::count_if(image.begin() + row * 32, image.begin() + row * 32 + 32,
                             [](uint32_t p) { return (p & 0xFFFFFF) == kTrayDigits; });
    };
    CHECK(whiteIn(26) > 16); // the lower half is filled
    CHECK(whiteIn(10) <= 2); // the upper half is not, but for the frame
}

namespace {
// The pixels `text` leaves drawn in `font`, black on white, in a bitmap of its own.
std::vector<COLORREF> drawn(const std::wstring& text, HFONT font)
{
    constexpr int width = 64;
    constexpr int height = 32;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT all{0, 0, width, height};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutW(dc, 2, 2, text.c_str(), static_cast<int>(text.size()));
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(::GetPixel(dc, x, y));
        }
    }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}
} // namespace

// The windows' face draws the interface's texts, even where none of the Gothic
// faces is installed (a fresh prefix: Wine has none of them): a Japanese
// character drawn is not the box drawn for a character no face has, and in
// English the report's face is fixed pitch, so its "=" signs line up.
TEST_CASE("the face drawn has the interface's glyphs")
{
    for (const UiLanguage language : {UiLanguage::Japanese, UiLanguage::English}) {
        const InLanguage in(language);
        CAPTURE(int(language));
        const std::wstring face = win32::chooseFace(u"ＭＳ ゴシック");
        MESSAGE("face: " << toUtf8(win32::narrow(face)));
        REQUIRE(!face.empty());
        const HFONT font = win32::makeFont({u"ＭＳ ゴシック", 9}, 96);
        const std::vector<COLORREF> box = drawn(L"\x0378", font); // unassigned: the missing-glyph box
        const std::vector<COLORREF> blank = drawn(L" ", font);
        if (language == UiLanguage::Japanese) {
            for (const wchar_t* character : {L"総", L"メ", L"＝"}) {
                CAPTURE(toUtf8(win32::narrow(character)));
                const std::vector<COLORREF> glyph = drawn(character, font);
                CHECK(glyph != box);
                CHECK(glyph != blank);
            }
        } else {
            CHECK(drawn(L"T", font) != box);
            HDC dc = ::CreateCompatibleDC(nullptr);
            const HGDIOBJ old = ::SelectObject(dc, font);
            SIZE i{};
            SIZE w{};
            ::GetTextExtentPoint32W(dc, L"i", 1, &i);
            ::GetTextExtentPoint32W(dc, L"W", 1, &w);
            ::SelectObject(dc, old);
            ::DeleteDC(dc);
            CHECK(i.cx == w.cx);
        }
        ::DeleteObject(font);
    }
}
