#include "platform/win32/Win32Form.h"

#include "platform/win32/Win32Choices.h"
#include "platform/win32/Win32CommandButton.h"
#include "platform/win32/Win32Control.h"
#include "platform/win32/Win32Label.h"
#include "platform/win32/Win32MenuItem.h"
#include "platform/win32/Win32PictureBox.h"
#include "platform/win32/Win32TextBox.h"
#include "platform/win32/Win32Timer.h"

#include <algorithm>
#include <map>
#include <vector>

namespace win32 {

namespace {

constexpr wchar_t kFormClass[] = L"ZelnorForm";

class Form : public forms::Window {
public:
    explicit Form(const forms::WindowDesign& design);
    ~Form() override
    {
        // Controls and timers go first, while the window they were made on still exists. The user
        // data is then zeroed, so that the messages DestroyWindow sends go to the default
        // procedure and not to a form half taken down.
        m_controls.clear();
        m_timers.clear();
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
    forms::CheckBox& AddCheckBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add<CheckBox>(L"BUTTON", name, at,
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_AUTOCHECKBOX, 0);
    }
    forms::ComboBox& AddComboBox(const std::u16string& name, const forms::Twips& at) override
    {
        // The window's height is the list's when it drops: room for eight items.
        forms::Twips dropped = at;
        dropped.height = at.height * 9;
        auto& box
            = add<ComboBox>(L"COMBOBOX", name, dropped,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS | CBS_DROPDOWNLIST, 0);
        m_combos.push_back(&box);
        return box;
    }
    forms::NumberBox& AddNumberBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add<NumberBox>(L"EDIT", name, at,
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_NUMBER | ES_RIGHT
                                  | ES_AUTOHSCROLL,
                              WS_EX_CLIENTEDGE);
    }
    forms::KeyBox& AddKeyBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add<KeyBox>(HOTKEY_CLASSW, name, at, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS,
                           WS_EX_CLIENTEDGE);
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
        if (enabled == m_enabled) {
            return;
        }
        if (!m_design.greyWhenDisabled) {
            // A window that only shows (the automatic one): its controls take no
            // input anyway and keep their colours; the window stays enabled so
            // that the desktop can still close it.
            m_enabled = enabled;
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
            // Only controls enabled at this moment are noted, so one that was already disabled
            // stays so when the window is enabled again.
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
            // The keyboard goes back only if nothing in this window has it by now and the window
            // is the active one; otherwise focus would be taken from where the user has moved.
            if (m_focusBefore != nullptr && ::IsWindowEnabled(m_focusBefore) && !::IsChild(m_hwnd, ::GetFocus())
                && ::GetActiveWindow() == m_hwnd) {
                ::SetFocus(m_focusBefore);
            }
        }
        for (auto& item : m_menuItems) {
            item->hold(!enabled);
        }
    }
    bool Enabled() const override { return m_enabled; }
    void Centre() override
    {
        RECT area;
        // Centred over a visible owner, else in the work area, which leaves out the taskbar. In an
        // area from 0 to 1920 a window 400 wide starts at (1920 - 400) / 2 = 760.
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
        ::SetForegroundWindow(m_hwnd);
        focusFirst();
    }
    void Hide() override { ::ShowWindow(m_hwnd, SW_HIDE); }
    bool Shown() const override { return ::IsWindowVisible(m_hwnd) != FALSE; }
    void ShowModal() override;
    void Unload() override
    {
        // Unloading hides the window but does not destroy it, so the form can be shown again. The
        // owner is enabled before this window hides, because a disabled owner could not take the
        // activation and Windows would pick some other window. Form_Unload is not called from
        // here, only after a WM_CLOSE.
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
    /// The control that gets the keyboard once the window shows.
    void focusWhenShown(HWND control) { m_pendingFocus = control; }

private:
    template <class C>
    C& add(const wchar_t* windowClass, const std::u16string& name, const forms::Twips& at, DWORD style, DWORD ex)
    {
        // The child's id is also its key in m_byId, by which the form finds the control again when
        // the child sends a message.
        const UINT id = m_nextId++;
        // Positions and sizes come in twips, 1440 to the inch: 1440 twips are 96 pixels at 96 dots
        // per inch and 144 at 144.
        HWND child = ::CreateWindowExW(ex, windowClass, L"", style, pixels(at.left, m_dpi), pixels(at.top, m_dpi),
                                       pixels(at.width, m_dpi), pixels(at.height, m_dpi), m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                       nullptr);
        (void)name;
        // Later controls stand above earlier ones; Tab follows the order added.
        ::SetWindowPos(child, reinterpret_cast<HWND>(0), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The control is held by pointer, so the reference returned and those in m_byId stay valid
        // while the vector grows.
        auto control = std::make_unique<C>(child, m_design.font);
        C& ref = *control;
        m_byId[id] = &ref;
        m_tabOrder.push_back(child);
        m_controls.push_back(std::move(control));
        return ref;
    }
    void fitClientArea()
    {
        // The design gives the size of the client area; the frame, the caption and one line of
        // menu are added around it.
        RECT r{0, 0, pixels(m_design.width, m_dpi), pixels(m_design.height, m_dpi)};
        ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongW(m_hwnd, GWL_STYLE)), m_menuBar != nullptr,
                             static_cast<DWORD>(::GetWindowLongW(m_hwnd, GWL_EXSTYLE)));
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // A menu bar that wraps takes more room than one line: make the client area whole.
        RECT client;
        ::GetClientRect(m_hwnd, &client);
        // AdjustWindowRectEx does not count a wrapped menu. If 300 pixels are wanted and the
        // client area is 280 high, the window grows by the missing 20.
        const int missing = pixels(m_design.height, m_dpi) - client.bottom;
        if (missing > 0) {
            ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + missing,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    void focusFirst()
    {
        // A control chosen while the window was hidden goes before the first tab stop, and is used
        // once; the next showing starts from the tab order again.
        if (m_pendingFocus != nullptr) {
            ::SetFocus(m_pendingFocus);
            m_pendingFocus = nullptr;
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
        // GetMenuState gives -1 for an entry that is not there, so a system menu without its close
        // entry forbids closing. A window with no system menu at all may close.
        return menu == nullptr || ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1);
    }

    forms::WindowDesign m_design;
    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HMENU m_menuBar = nullptr;
    unsigned m_dpi = 96;
    UINT m_nextId = 100;
    bool m_unloaded = false;
    bool m_enabled = true; // takes input
    std::vector<HWND> m_held; // the controls disabled with the window, enabled again with it
    HWND m_focusBefore = nullptr; // the control that had the keyboard before
    HWND m_pendingFocus = nullptr; // the control given the keyboard while hidden
    Font m_font;
    std::vector<std::unique_ptr<forms::Control>> m_controls;
    std::vector<std::unique_ptr<MenuItem>> m_menuItems;
    std::vector<MenuItem*> m_menuOrder;
    std::vector<std::unique_ptr<Timer>> m_timers;
    std::vector<CommandButton*> m_buttons;
    std::vector<ComboBox*> m_combos;
    std::vector<HWND> m_tabOrder;
    // Points into m_controls, which owns the controls.
    std::map<UINT, forms::Control*> m_byId;
};

LRESULT CALLBACK formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the pointer given to CreateWindowExW; storing it here lets later messages
    // find the form.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // While CreateWindowExW is still running, m_hwnd is not set yet, so the form could not handle
    // a message properly; the default procedure takes those, and also any that come after the
    // destructor has cleared the pointer.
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
    // The border also decides about Escape: the two popup kinds treat it as a close request when
    // no cancel button takes it, the FixedSingle window does not.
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
    // The window may stand on another screen than its owner, so its own dots per inch replace the
    // owner's before anything is measured.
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
        if (auto it = m_byId.find(id); it != m_byId.end()) {
            if (auto* control = dynamic_cast<Native*>(it->second)) {
                control->command(HIWORD(wParam));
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
// Enter for the focused or else the default button, Escape for the cancel button
// or else as a close request,
// F1 for its shortcut.
bool Form::key(WPARAM key)
{
    if (!Enabled()) {
        return true; // a disabled window takes no keys
    }
    // An open drop-down list takes Enter and Escape itself, closing with or
    // without the item under the cursor.
    if (key == VK_RETURN || key == VK_ESCAPE) {
        for (ComboBox* box : m_combos) {
            if (box->hwnd() == ::GetFocus() && box->dropped()) {
                return false;
            }
        }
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
        for (CommandButton* button : m_buttons) {
            if (button->isCancel() && button->Visible() && button->Enabled()) {
                button->clicked();
                return true;
            }
        }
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

void Form::ShowModal()
{
    // Cleared at the start, so that a form unloaded before can be shown modally again.
    m_unloaded = false;
    if (m_owner != nullptr) {
        ::EnableWindow(m_owner, FALSE);
    }
    ::ShowWindow(m_hwnd, SW_SHOW);
    ::UpdateWindow(m_hwnd);
    focusFirst();
    MSG msg;
    // The flag is looked at only between messages, while GetMessageW sleeps until one comes; that
    // is why Unload() posts an empty message.
    while (!m_unloaded) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT is taken off the queue here, so it is posted again with its exit code for the
        // loop outside, which would otherwise never end.
        if (got <= 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        dispatchMessage(msg);
    }
    // Needed for the way out through WM_QUIT, where Unload() has not enabled the owner.
    if (m_owner != nullptr) {
        ::EnableWindow(m_owner, TRUE);
    }
}

Form* formOf(HWND window)
{
    if (window == nullptr) {
        return nullptr;
    }
    // From a control this climbs to its top-level window. It follows parents and not owners, so a
    // dialog gives its own form and not the one behind it.
    HWND root = ::GetAncestor(window, GA_ROOT);
    wchar_t name[32] = {};
    ::GetClassNameW(root, name, 32);
    // User data holds a Form only in windows of this class; in another window, such as a message
    // box, the cast would make a false pointer.
    if (std::wstring(name) != kFormClass) {
        return nullptr;
    }
    return reinterpret_cast<Form*>(::GetWindowLongPtrW(root, GWLP_USERDATA));
}

} // namespace

void focusWhenShown(HWND root, HWND control)
{
    // Does nothing when the control's top-level window is not one of these forms.
    if (Form* form = formOf(root)) {
        form->focusWhenShown(control);
    }
}

std::unique_ptr<forms::Window> newForm(const forms::WindowDesign& design)
{
    return std::make_unique<Form>(design);
}

void registerFormClass(WNDCLASSEXW windowClass)
{
    // The structure comes by value, so these changes stay out of the caller's copy; fields not set
    // here, such as the instance, are used as the caller filled them.
    windowClass.lpszClassName = kFormClass;
    windowClass.lpfnWndProc = formProc;
    // A system colour stands in for a brush when one is added to its index.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm
        = static_cast<HICON>(::LoadImageW(windowClass.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                          ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExW(&windowClass);
}

void dispatchMessage(MSG& msg)
{
    if (msg.message == WM_KEYDOWN) {
        // A key the form has used is neither translated nor dispatched, so the focused control
        // gets no key press and no character from it. Combinations with Alt arrive as
        // WM_SYSKEYDOWN and pass by this test.
        if (Form* form = formOf(msg.hwnd); form != nullptr && form->key(msg.wParam)) {
            return;
        }
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

} // namespace win32
