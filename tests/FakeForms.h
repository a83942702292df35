#pragma once

// A forms runtime that records what each window set and drew, for the
// toolkit-free tests of the windows.

#include "platform/Forms.h"
#include "platform/Text.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

/// A window description for tests that make windows of their own.
inline forms::WindowDesign design(std::u16string name, forms::BorderStyle border, double width, double height,
                                  forms::Font font = {})
{
    forms::WindowDesign s;
    s.name = std::move(name);
    s.border = border;
    s.width = width;
    s.height = height;
    s.font = std::move(font);
    return s;
}

class Window;

// What every fake control keeps.
template <class Interface> class Control : public Interface {
public:
    Control(Window& window, std::u16string name, const forms::Twips& at, const forms::Font& font)
        : window(window)
        , name(std::move(name))
        , at(at)
        , font(font)
    {
    }
    void SetVisible(bool v) override { visible = v; }
    bool Visible() const override { return visible; }
    void SetEnabled(bool e) override { enabled = e; }
    bool Enabled() const override { return enabled; }
    void SetFont(const forms::Font& f) override { font = f; }
    forms::Font GetFont() const override { return font; }
    void SetFocus() override;
    void SetAccessibleName(const std::u16string& n) override { accessibleName = n; }

    Window& window;
    std::u16string name;
    forms::Twips at;
    forms::Font font;
    bool visible = true;
    bool enabled = true;
    std::u16string accessibleName;
};

class Label : public Control<forms::Label> {
public:
    using Control::Control;
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetAlignment(forms::Alignment a) override { alignment = a; }
    void SetBorder(bool b) override { border = b; }
    void SetForeColor(forms::Colour c) override { foreColor = c; }
    forms::Colour ForeColor() const override { return foreColor; }
    void SetLineHeight(double twips) override { lineHeight = twips; }
    void AutoSize() override { autoSized = true; }
    void ShrinkToFit() override { shrunkFor.push_back(caption); }
    void SetMousePointer(forms::MousePointer p) override { pointer = p; }
    void SetToolTip(const std::u16string& t) override { toolTip = t; }

    std::u16string caption;
    forms::Alignment alignment = forms::Alignment::Left;
    bool border = false;
    forms::Colour foreColor = forms::vbWindowText;
    double lineHeight = 0;
    bool autoSized = false;
    std::vector<std::u16string> shrunkFor; // captions the font was shrunk to fit
    forms::MousePointer pointer = forms::MousePointer::Default;
    std::u16string toolTip;
};

class TextBox : public Control<forms::TextBox> {
public:
    using Control::Control;
    void SetText(const std::u16string& t) override { text = t; }
    std::u16string Text() const override { return text; }
    std::u16string text;
};

class CommandButton : public Control<forms::CommandButton> {
public:
    using Control::Control;
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetDefault(bool d) override { isDefault = d; }
    void SetCancel(bool c) override { isCancel = c; }
    /// A click as the user makes it: nothing happens on a disabled button or window.
    void UserClick();

    std::u16string caption;
    bool isDefault = false;
    bool isCancel = false;
};

class CheckBox : public Control<forms::CheckBox> {
public:
    using Control::Control;
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetValue(bool v) override { value = v; }
    bool Value() const override { return value; }
    /// A click as the user makes it: the tick changes, then Click runs.
    void UserClick();

    std::u16string caption;
    bool value = false;
};

class ComboBox : public Control<forms::ComboBox> {
public:
    using Control::Control;
    void AddItem(const std::u16string& text) override { items.push_back(text); }
    void SetListIndex(int i) override { index = i >= 0 && i < static_cast<int>(items.size()) ? i : -1; }
    int ListIndex() const override { return index; }
    /// The user chooses item `i` from the list.
    void UserChoose(int i);

    std::vector<std::u16string> items;
    int index = -1;
};

class NumberBox : public Control<forms::NumberBox> {
public:
    using Control::Control;
    void SetRange(int l, int m) override
    {
        least = l;
        most = m;
        value = std::clamp(value, least, most);
    }
    void SetValue(int v) override { value = std::clamp(v, least, most); }
    int Value() const override { return value; }
    /// The user types `v` (brought into the range, as the box does).
    void UserType(int v);

    int least = 0;
    int most = 100;
    int value = 0;
};

class KeyBox : public Control<forms::KeyBox> {
public:
    using Control::Control;
    void SetKeys(const std::string& k) override { keys = k; }
    std::string Keys() const override { return keys; }
    /// The user presses `k` ("Ctrl+Alt+F11") in the box.
    void UserPress(const std::string& k);

    std::string keys;
};

/// The picture box draws into nothing; it keeps the operations, in order, and
/// measures text as a fixed-pitch face 105 twips a character, 195 high.
class PictureBox : public Control<forms::PictureBox> {
public:
    static constexpr double kBorder = 30; // twips of border on each side

    struct Op {
        std::string what; // "cls", "fill", "print", "refresh"
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        forms::Colour colour = 0;
        int mode = 0;
        std::u16string text;
    };

    using Control::Control;
    void SetBackColor(forms::Colour c) override { backColor = c; }
    forms::Colour BackColor() const override { return backColor; }
    void SetForeColor(forms::Colour c) override { foreColor = c; }
    forms::Colour ForeColor() const override { return foreColor; }
    void SetAutoRedraw(bool on) override { autoRedraw = on; }
    bool AutoRedraw() const override { return autoRedraw; }
    void SetDrawMode(int m) override { drawMode = m; }
    int DrawMode() const override { return drawMode; }
    double ScaleWidth() const override { return at.width - 2 * kBorder; }
    double ScaleHeight() const override { return at.height - 2 * kBorder; }
    void Cls() override
    {
        ops.push_back({"cls", 0, 0, 0, 0, 0, 0, {}});
        currentX = currentY = 0;
    }
    void FillBox(double x1, double y1, double x2, double y2, forms::Colour c) override
    {
        ops.push_back({"fill", x1, y1, x2, y2, c, drawMode, {}});
    }
    double TextWidth(const std::u16string& t) const override { return 105.0 * static_cast<double>(t.size()); }
    double TextHeight(const std::u16string&) const override { return 195.0; }
    void SetCurrentX(double x) override { currentX = x; }
    void SetCurrentY(double y) override { currentY = y; }
    double CurrentX() const override { return currentX; }
    double CurrentY() const override { return currentY; }
    void Print(const std::u16string& t) override
    {
        Op op{"print", currentX, currentY, currentX + TextWidth(t), currentY + TextHeight(t), foreColor, drawMode, t};
        ops.push_back(op);
        currentX = 0;
        currentY += TextHeight(t);
    }
    void Refresh() override;
    void SetAccessibleValue(int percent) override { accessibleValue = percent; }

    /// The percent of the last bar drawn: its printed text.
    std::u16string lastText() const
    {
        for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
            if (it->what == "print") {
                return it->text;
            }
        }
        return {};
    }

    forms::Colour backColor = forms::kSystemColour | 15;
    forms::Colour foreColor = forms::vbWindowText;
    bool autoRedraw = false;
    int drawMode = vbCopyPen;
    double currentX = 0;
    double currentY = 0;
    int accessibleValue = 0;
    int refreshes = 0;
    std::vector<Op> ops;
    std::function<void()> onRefresh; // a test's look at each drawing put on screen
};

// An item of a window's menu bar, or (without a window) of the notification-area
// icon's menu.
class MenuItem : public forms::MenuItem {
public:
    MenuItem(Window* window, std::u16string name, std::u16string caption)
        : window(window)
        , name(std::move(name))
        , caption(std::move(caption))
    {
    }
    void SetVisible(bool v) override { visible = v; }
    bool Visible() const override { return visible; }
    void SetEnabled(bool e) override { enabled = e; }
    bool Enabled() const override { return enabled; }
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetShortcut(forms::Shortcut k) override { shortcut = k; }
    void SetChecked(bool c) override { checked = c; }
    bool Checked() const override { return checked; }
    /// The user chooses the item: nothing happens when it or its window is unavailable.
    void UserClick();

    Window* window; // none for the icon's menu
    std::u16string name;
    std::u16string caption;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    forms::MenuMark mark = forms::MenuMark::None;
    std::u16string submenu; // the icon's menu: the submenu it is in
    forms::Shortcut shortcut = forms::Shortcut::None;
};

class Timer : public forms::Timer {
public:
    explicit Timer(std::u16string name)
        : name(std::move(name))
    {
    }
    void SetInterval(int ms) override { interval = ms; }
    int Interval() const override { return interval; }
    void SetEnabled(bool e) override
    {
        enabled = e;
        if (e) {
            ++starts;
        }
    }
    bool Enabled() const override { return enabled; }

    std::u16string name;
    int interval = 0;
    bool enabled = false;
    int starts = 0;
};

class Runtime;

class Window : public forms::Window {
public:
    Window(Runtime& runtime, const forms::WindowDesign& design)
        : runtime(runtime)
        , design(design)
    {
    }
    ~Window() override;
    forms::Label& AddLabel(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<Label>(*this, name, at, design.font));
    }
    forms::TextBox& AddTextBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<TextBox>(*this, name, at, design.font));
    }
    forms::CommandButton& AddCommandButton(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<CommandButton>(*this, name, at, design.font));
    }
    forms::PictureBox& AddPictureBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<PictureBox>(*this, name, at, design.font));
    }
    forms::CheckBox& AddCheckBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<CheckBox>(*this, name, at, design.font));
    }
    forms::ComboBox& AddComboBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<ComboBox>(*this, name, at, design.font));
    }
    forms::NumberBox& AddNumberBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<NumberBox>(*this, name, at, design.font));
    }
    forms::KeyBox& AddKeyBox(const std::u16string& name, const forms::Twips& at) override
    {
        return add(std::make_unique<KeyBox>(*this, name, at, design.font));
    }
    forms::MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption) override
    {
        if (!design.menuBar) {
            throw std::logic_error("a menu item on a window without a menu bar");
        }
        menuItems.push_back(std::make_unique<MenuItem>(this, name, caption));
        return *menuItems.back();
    }
    forms::Timer& AddTimer(const std::u16string& name) override
    {
        timers.push_back(std::make_unique<Timer>(name));
        return *timers.back();
    }
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetEnabled(bool e) override { enabled = e; }
    bool Enabled() const override { return enabled; }
    void Centre() override { ++centred; }
    void Show() override { shown = true; }
    void Hide() override { shown = false; }
    bool Shown() const override { return shown; }
    void ShowModal() override;
    void Unload() override
    {
        unloaded = true;
        shown = false;
    }
    void Refresh() override { ++refreshes; }
    os::HWND hWnd() const override { return reinterpret_cast<os::HWND>(const_cast<Window*>(this)); }

    /// The user or the system asks the window to close (its close button, Alt+F4).
    /// False when it stays open.
    bool RequestClose();

    /// The control named `name`, of type T; throws when there is none.
    template <class T> T& find(const std::u16string& name)
    {
        for (auto& c : controls) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && t->name == name) {
                return *t;
            }
        }
        throw std::out_of_range("no control " + toUtf8(name));
    }
    MenuItem& menu(const std::u16string& name)
    {
        for (auto& m : menuItems) {
            if (m->name == name) {
                return *m;
            }
        }
        throw std::out_of_range("no menu item " + toUtf8(name));
    }
    /// Names of the controls in the order added (Tab order, stacking from below).
    std::vector<std::u16string> order() const { return names; }
    /// Whether input reaches the window: enabled, and no modal window above it.
    bool takesInput() const;

    Runtime& runtime;
    forms::WindowDesign design;
    std::u16string caption;
    bool enabled = true;
    bool shown = false;
    bool unloaded = false;
    int centred = 0;
    int refreshes = 0;
    int modalShows = 0;
    std::vector<std::unique_ptr<forms::Control>> controls;
    std::vector<std::unique_ptr<MenuItem>> menuItems;
    std::vector<std::unique_ptr<Timer>> timers;
    forms::Control* focus = nullptr;

private:
    std::vector<std::u16string> names; // of the controls, in the order added

    template <class T> T& add(std::unique_ptr<T> control)
    {
        T& ref = *control;
        names.push_back(ref.name);
        controls.push_back(std::move(control));
        return ref;
    }
};

/// Installs itself as the forms runtime for its lifetime.
// The notification-area icon: what it was told to show, and when.
class TrayIcon : public forms::TrayIcon {
public:
    struct Notification {
        std::u16string title;
        std::u16string text;
        bool stop;
    };
    void SetFace(const forms::TrayFace& f) override { faces.push_back(f); }
    void SetToolTip(const std::u16string& text) override { toolTips.push_back(text); }
    forms::MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption, forms::MenuMark mark,
                                 const std::u16string& submenu) override
    {
        menu.push_back(std::make_unique<MenuItem>(nullptr, name, caption));
        menu.back()->mark = mark;
        menu.back()->submenu = submenu;
        return *menu.back();
    }
    void Show() override { shown = true; }
    bool Notify(const std::u16string& title, const std::u16string& text, bool stop) override
    {
        notifications.push_back({title, text, stop});
        return notificationService;
    }
    MenuItem& item(const std::u16string& name)
    {
        for (auto& i : menu) {
            if (i->name == name) {
                return *i;
            }
        }
        throw std::out_of_range("no tray menu item " + toUtf8(name));
    }
    /// The user clicks the icon.
    void UserActivate()
    {
        if (Activated) {
            Activated();
        }
    }
    /// The user double-clicks it: its first click, then the double click.
    void UserDoubleClick()
    {
        UserActivate();
        if (DoubleClicked) {
            DoubleClicked();
        }
    }

    std::vector<forms::TrayFace> faces; // every face drawn, in order
    std::vector<std::u16string> toolTips; // every tooltip set, in order
    std::vector<std::unique_ptr<MenuItem>> menu;
    std::vector<Notification> notifications;
    bool shown = false;
    bool notificationService = true; // false: the desktop has none
};

class Runtime : public forms::Runtime {
public:
    Runtime() { forms::setRuntime(this); }
    ~Runtime() override { forms::setRuntime(nullptr); }

    std::unique_ptr<forms::Window> NewWindow(const forms::WindowDesign& design) override
    {
        auto w = std::make_unique<Window>(*this, design);
        windows.push_back(w.get());
        return w;
    }

    std::u16string NotificationAreaSought() const override { return u"テストの通知領域"; }
    int DoubleClickTime() const override { return 400; }
    std::unique_ptr<forms::TrayIcon> NewTrayIcon(const std::u16string&) override
    {
        if (!notificationArea) {
            return nullptr;
        }
        auto icon = std::make_unique<TrayIcon>();
        trayIcons.push_back(icon.get());
        return icon;
    }

    forms::HMENU GetSystemMenu(os::HWND hWnd, bool revert) override
    {
        if (hWnd == nullptr) {
            return nullptr;
        }
        auto& menu = systemMenus[hWnd];
        if (menu.empty() || revert) {
            menu = {u"restore", u"move", u"size", u"minimise", u"maximise", u"separator", u"close"};
        }
        return reinterpret_cast<forms::HMENU>(&menu);
    }
    bool DeleteMenu(forms::HMENU menu, int position, unsigned flags) override
    {
        auto* entries = reinterpret_cast<std::vector<std::u16string>*>(menu);
        if (entries == nullptr || (flags & forms::MF_BYPOSITION) == 0 || position < 0
            || position >= static_cast<int>(entries->size())) {
            return false;
        }
        entries->erase(entries->begin() + position);
        return true;
    }
    int GetMenuItemCount(forms::HMENU menu) override
    {
        return menu == nullptr ? -1 : static_cast<int>(reinterpret_cast<std::vector<std::u16string>*>(menu)->size());
    }
    bool DrawMenuBar(os::HWND hWnd) override
    {
        if (hWnd == nullptr) {
            return false;
        }
        drawnMenus.push_back(hWnd);
        return true;
    }
    /// The entries of the window's system menu as last left; empty when never asked for.
    std::vector<std::u16string> systemMenu(os::HWND hWnd) const
    {
        const auto it = systemMenus.find(hWnd);
        return it == systemMenus.end() ? std::vector<std::u16string>{} : it->second;
    }

    /// The live window named `name` that was made last.
    Window& window(const std::u16string& name)
    {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if ((*it)->design.name == name) {
                return **it;
            }
        }
        throw std::out_of_range("no window " + toUtf8(name));
    }

    /// Called while a modal window is up and has no running timer, as the user
    /// would act on it; the window stays up until unloaded.
    std::function<void(Window&)> whileModal;

    std::vector<Window*> windows; // the windows alive now, in the order made (not owned)
    std::vector<std::u16string> modalLog; // the names of the windows shown modally, in order
    std::vector<Window*> modal; // the modal windows up now, innermost last
    std::map<os::HWND, std::vector<std::u16string>> systemMenus;
    std::vector<os::HWND> drawnMenus;
    bool notificationArea = true; // false: the desktop has none
    std::vector<TrayIcon*> trayIcons; // every icon made (not owned; a test keeps them alive)
};

inline Window::~Window()
{
    std::erase(runtime.windows, this);
    std::erase(runtime.modal, this);
}

template <class Interface> void Control<Interface>::SetFocus()
{
    window.focus = this;
}

inline void CommandButton::UserClick()
{
    if (visible && enabled && window.takesInput() && Click) {
        Click();
    }
}

inline void CheckBox::UserClick()
{
    if (visible && enabled && window.takesInput()) {
        value = !value;
        if (Click) {
            Click();
        }
    }
}

inline void ComboBox::UserChoose(int i)
{
    if (visible && enabled && window.takesInput() && i >= 0 && i < static_cast<int>(items.size()) && i != index) {
        index = i;
        if (Change) {
            Change();
        }
    }
}

inline void NumberBox::UserType(int v)
{
    if (visible && enabled && window.takesInput() && std::clamp(v, least, most) != value) {
        value = std::clamp(v, least, most);
        if (Change) {
            Change();
        }
    }
}

inline void KeyBox::UserPress(const std::string& k)
{
    if (visible && enabled && window.takesInput()) {
        keys = k;
        if (Change) {
            Change();
        }
    }
}

inline void MenuItem::UserClick()
{
    if (visible && enabled && (window == nullptr || window->takesInput()) && Click) {
        Click();
    }
}

inline void PictureBox::Refresh()
{
    ++refreshes;
    ops.push_back({"refresh", 0, 0, 0, 0, 0, 0, {}});
    if (onRefresh) {
        onRefresh();
    }
}

inline bool Window::takesInput() const
{
    return enabled && (runtime.modal.empty() || runtime.modal.back() == this);
}

inline bool Window::RequestClose()
{
    const auto menu = runtime.systemMenu(hWnd());
    const bool closable = menu.empty() || std::find(menu.begin(), menu.end(), u"close") != menu.end();
    if (!closable || (QueryUnload && !QueryUnload())) {
        return false;
    }
    Unload();
    if (Form_Unload) {
        Form_Unload();
    }
    return true;
}

// The modal loop: timers fire in turn while any runs; otherwise the test acts
// through whileModal. Returns once the window is unloaded.
inline void Window::ShowModal()
{
    ++modalShows;
    runtime.modalLog.push_back(design.name);
    shown = true;
    unloaded = false;
    runtime.modal.push_back(this);
    struct Pop {
        Runtime& r;
        ~Pop() { r.modal.pop_back(); }
    } pop{runtime};
    int idle = 0;
    while (!unloaded) {
        bool fired = false;
        for (auto& t : timers) {
            if (t->enabled && t->Tick && !unloaded) {
                t->Tick();
                fired = true;
            }
        }
        if (!fired && !unloaded) {
            if (!runtime.whileModal || ++idle > 100) {
                throw std::logic_error("a modal window that nothing closes");
            }
            runtime.whileModal(*this);
        }
    }
}

} // namespace fake
