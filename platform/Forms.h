#pragma once

// The forms-runtime seam: windows and controls as the program's windows use
// them. One implementation per toolkit; tests install a recording fake. The
// system-menu names the program knows from Win32 live in this namespace.

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace forms {

/// A window's native handle, as the operating-system functions see it.
using os::HWND;

/// A window's system menu (restore, move, size, minimise, maximise, a separator, close).
struct SystemMenuHandle;
using HMENU = SystemMenuHandle*;
constexpr unsigned MF_BYPOSITION = 0x400;

/// A colour: 0x00RRGGBB, or a system colour (kSystemColour | index).
using Colour = uint32_t;
constexpr Colour kSystemColour = 0x80000000;
constexpr Colour vbWindowBackground = kSystemColour | 5; // the window (text area) background
constexpr Colour vbWindowText = kSystemColour | 8; // text in windows

constexpr Colour rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return (Colour{r} << 16) | (Colour{g} << 8) | Colour{b};
}

/// A font by face name; the runtime falls back to faces with the same metrics.
struct Font {
    std::u16string face = u"ＭＳ ゴシック";
    double points = 9.0;
    bool underline = false;
};

/// Where a control sits in its window's client area, in twips.
struct Twips {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

/// What every control has.
class Control {
public:
    Control() = default;
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetFont(const Font& font) = 0;
    virtual Font GetFont() const = 0;
    /// Takes the keyboard.
    virtual void SetFocus() = 0;
    /// The name a screen reader gives the control.
    virtual void SetAccessibleName(const std::u16string& name) = 0;
};

/// Left: left, centred top to bottom (the default); TopLeft; Centre: both ways.
enum class Alignment { Left, TopLeft, Centre };
enum class MousePointer { Default, PointingHand };

/// A label: text that takes no input but can report the mouse.
class Label : public Control {
public:
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    virtual void SetAlignment(Alignment alignment) = 0;
    /// A sunken single-line border.
    virtual void SetBorder(bool border) = 0;
    virtual void SetForeColor(Colour colour) = 0;
    virtual Colour ForeColor() const = 0;
    /// Lines this far apart (twips), whatever the installed face's spacing; 0: the face's own.
    virtual void SetLineHeight(double twips) = 0;
    /// Sizes the label to its caption, keeping its top left corner.
    virtual void AutoSize() = 0;
    /// Makes the font smaller, in quarter points, until each line of the
    /// caption fits the label's width; a caption that fits keeps the font.
    virtual void ShrinkToFit() = 0;
    virtual void SetMousePointer(MousePointer pointer) = 0;
    virtual void SetToolTip(const std::u16string& text) = 0;

    std::function<void()> MouseMove; // the mouse moved over the label
    std::function<void()> Click; // left button pressed and released over it
};

/// A multi-line, read-only text box without scroll bars.
class TextBox : public Control {
public:
    /// Lines are separated by CR LF.
    virtual void SetText(const std::u16string& text) = 0;
    virtual std::u16string Text() const = 0;
};

class CommandButton : public Control {
public:
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    /// The button Enter presses.
    virtual void SetDefault(bool isDefault) = 0;
    /// The button Escape presses (in place of the window's close request).
    virtual void SetCancel(bool isCancel) = 0;

    std::function<void()> Click;
};

/// A box the user ticks or clears, with its caption beside it.
class CheckBox : public Control {
public:
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    virtual void SetValue(bool checked) = 0;
    virtual bool Value() const = 0;

    std::function<void()> Click; // the user ticked or cleared it (not SetValue)
};

/// A drop-down list to choose one of its items from; no typing of its own.
class ComboBox : public Control {
public:
    /// An item after those added before.
    virtual void AddItem(const std::u16string& text) = 0;
    /// The item chosen, from 0; -1 for none.
    virtual void SetListIndex(int index) = 0;
    virtual int ListIndex() const = 0;

    std::function<void()> Change; // the user chose another item (not SetListIndex)
};

/// A box for a whole number within its range, typed or stepped with the
/// arrows beside it (and the Up and Down keys).
class NumberBox : public Control {
public:
    virtual void SetRange(int least, int most) = 0;
    /// Brought into the range.
    virtual void SetValue(int value) = 0;
    /// What the box shows, brought into the range.
    virtual int Value() const = 0;

    std::function<void()> Change; // the user changed the number (not SetValue)
};

/// A box that takes a key combination by the user pressing it: modifiers and
/// one key. Tab, Enter and Escape keep their meaning in the window.
class KeyBox : public Control {
public:
    /// A key combination in the portable text ("Ctrl+Alt+F11"); empty: none.
    virtual void SetKeys(const std::string& keys) = 0;
    /// The combination pressed last, in the portable text as the toolkit names
    /// it (one this program may not take, "Shift+!"); empty for none.
    virtual std::string Keys() const = 0;

    std::function<void()> Change; // the user pressed a combination (not SetKeys)
};

enum class Shortcut { None, F1 };

/// An item of the window's menu bar, with no submenu.
class MenuItem {
public:
    MenuItem() = default;
    virtual ~MenuItem() = default;
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    /// A key that chooses the item while its window is active.
    virtual void SetShortcut(Shortcut key) = 0;
    /// The item's mark shown (a tick, or a radio item's dot) or not.
    virtual void SetChecked(bool checked) = 0;
    virtual bool Checked() const = 0;

    std::function<void()> Click;
};

/// How a menu item shows a choice: not at all, with a tick that comes and goes,
/// or as one of a group of radio items (the items of one submenu).
enum class MenuMark { None, Check, Radio };

class Timer {
public:
    Timer() = default;
    virtual ~Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;

    std::function<void()> Tick; // every interval while enabled
};

/// A sunken box that keeps what is drawn into it. Coordinates are twips from
/// the top left of the drawing area.
class PictureBox : public Control {
public:
    /// Raster modes: 13 copies the pen colour, 10 makes NOT (pixel XOR pen).
    static constexpr int vbCopyPen = 13;
    static constexpr int vbNotXorPen = 10;

    virtual void SetBackColor(Colour colour) = 0;
    virtual Colour BackColor() const = 0;
    virtual void SetForeColor(Colour colour) = 0;
    virtual Colour ForeColor() const = 0;
    /// Persistent drawing: what is drawn survives being covered.
    virtual void SetAutoRedraw(bool on) = 0;
    virtual bool AutoRedraw() const = 0;
    virtual void SetDrawMode(int mode) = 0;
    virtual int DrawMode() const = 0;

    /// Width and height of the drawing area in twips.
    virtual double ScaleWidth() const = 0;
    virtual double ScaleHeight() const = 0;

    /// Clears the drawing to the background colour and homes the print position.
    virtual void Cls() = 0;
    /// Filled box from (x1, y1) to (x2, y2) in `colour` under the current raster mode.
    virtual void FillBox(double x1, double y1, double x2, double y2, Colour colour) = 0;
    virtual double TextWidth(const std::u16string& text) const = 0;
    virtual double TextHeight(const std::u16string& text) const = 0;
    virtual void SetCurrentX(double x) = 0;
    virtual void SetCurrentY(double y) = 0;
    virtual double CurrentX() const = 0;
    virtual double CurrentY() const = 0;
    /// Prints `text` in the fore colour at the current position, under the
    /// current raster mode, then moves to the start of the next line.
    virtual void Print(const std::u16string& text) = 0;
    /// Puts the drawing on screen now.
    virtual void Refresh() = 0;
    /// The percent a screen reader reads for the box (it always shows progress).
    virtual void SetAccessibleValue(int percent) = 0;
};

enum class BorderStyle {
    FixedSingle, // a main window: title bar, close button, no resizing
    FixedDialog, // a dialog: title bar, close button, no task-bar entry
    Line, // a thin line and no title bar
};

/// What a window is before its controls are added.
struct WindowDesign {
    std::u16string name;
    BorderStyle border = BorderStyle::FixedSingle;
    double width = 0; // client area, twips
    double height = 0;
    Font font;
    HWND owner = nullptr; // centred on it and kept above it
    bool menuBar = false;
    /// A disabled window shows its controls greyed; without, it keeps its
    /// normal colours (a window that takes no input but is not unavailable).
    bool greyWhenDisabled = true;
};

/// A window with its controls. Controls added to it belong to it, stacked in
/// the order added (later ones above) and reached by Tab in that order.
class Window {
public:
    Window() = default;
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual Label& AddLabel(const std::u16string& name, const Twips& at) = 0;
    virtual TextBox& AddTextBox(const std::u16string& name, const Twips& at) = 0;
    virtual CommandButton& AddCommandButton(const std::u16string& name, const Twips& at) = 0;
    virtual PictureBox& AddPictureBox(const std::u16string& name, const Twips& at) = 0;
    virtual CheckBox& AddCheckBox(const std::u16string& name, const Twips& at) = 0;
    virtual ComboBox& AddComboBox(const std::u16string& name, const Twips& at) = 0;
    virtual NumberBox& AddNumberBox(const std::u16string& name, const Twips& at) = 0;
    virtual KeyBox& AddKeyBox(const std::u16string& name, const Twips& at) = 0;
    /// An item of the menu bar (WindowDesign::menuBar), after those added before.
    virtual MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption) = 0;
    /// A timer, stopped, interval 0.
    virtual Timer& AddTimer(const std::u16string& name) = 0;

    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    /// A disabled window takes no input, its controls included.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    /// Centres the window on its owner, or on the screen.
    virtual void Centre() = 0;
    /// Shows the window and returns.
    virtual void Show() = 0;
    /// Hides the window; it stays loaded and can be shown again.
    virtual void Hide() = 0;
    /// Whether the window is shown.
    virtual bool Shown() const = 0;
    /// Shows the window, its owner disabled, and returns once it is unloaded.
    virtual void ShowModal() = 0;
    /// Closes the window; ShowModal returns.
    virtual void Unload() = 0;
    /// Repaints the window now, without waiting for the event loop.
    virtual void Refresh() = 0;
    virtual HWND hWnd() const = 0;

    /// Asked when the user or the system would close the window; false keeps it open.
    std::function<bool()> QueryUnload;
    /// The window closes by the user's or the system's doing.
    std::function<void()> Form_Unload;
};

/// What the notification-area icon shows: a short text (the memory usage in
/// percent) in one colour on another, or instead a release's progress in steps
/// of ten percent.
struct TrayFace {
    std::u16string text;
    Colour back = 0;
    Colour fore = 0;
    int progressSteps = -1; // 0 to 10 during a release; -1: the text
    bool operator==(const TrayFace&) const = default;
};

/// An icon in the notification area (the system tray) with its tooltip, its
/// menu and its notifications. It lives until destroyed, with or without a
/// window shown.
class TrayIcon {
public:
    TrayIcon() = default;
    virtual ~TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    /// Draws `face` at the system's small-icon size.
    virtual void SetFace(const TrayFace& face) = 0;
    /// The tooltip, which is also the icon's accessible name.
    virtual void SetToolTip(const std::u16string& text) = 0;
    /// An item of the icon's menu, after those added before; in the submenu
    /// captioned `submenu` when one is given (made where its first item is).
    /// The item shows its Checked state as `mark` says; choosing it only runs
    /// its Click, which sets the marks.
    virtual MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption,
                                  MenuMark mark = MenuMark::None, const std::u16string& submenu = {})
        = 0;
    virtual void Show() = 0;
    /// A notification beside the icon (`stop`: a failure); false when the
    /// desktop has no notification service to show it.
    virtual bool Notify(const std::u16string& title, const std::u16string& text, bool stop) = 0;

    /// The user activates the icon (Linux: activate; Windows: a left click).
    std::function<void()> Activated;
    /// The user double-clicks the icon; its first click was Activated, the
    /// second is this alone.
    std::function<void()> DoubleClicked;
};

/// The forms runtime: makes windows and keeps their system menus.
class Runtime {
public:
    Runtime() = default;
    virtual ~Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    virtual std::unique_ptr<Window> NewWindow(const WindowDesign& design) = 0;
    /// An icon in the notification area, not yet shown; nullptr while the
    /// desktop has none (one may come later: asking again is cheap).
    virtual std::unique_ptr<TrayIcon> NewTrayIcon(const std::u16string& name) = 0;
    /// What the runtime looks for as the desktop's notification area, for a
    /// message when none comes.
    virtual std::u16string NotificationAreaSought() const = 0;
    /// The most time between the two clicks of a double click, as the user set it.
    virtual int DoubleClickTime() const = 0;

    /// The window's system menu, made with the standard seven entries on first
    /// use (or again with `revert`); nullptr for no window.
    virtual HMENU GetSystemMenu(HWND hWnd, bool revert) = 0;
    /// Removes the entry at `position` (from 0, with MF_BYPOSITION); false when there is none.
    virtual bool DeleteMenu(HMENU menu, int position, unsigned flags) = 0;
    /// How many entries the menu holds; -1 for no menu.
    virtual int GetMenuItemCount(HMENU menu) = 0;
    /// Applies the menu to its window: without a close entry the window cannot
    /// be closed from outside (no close button, no Alt+F4).
    virtual bool DrawMenuBar(HWND hWnd) = 0;
};

/// The forms runtime in use; set once at start-up (or by a test).
Runtime& runtime();
void setRuntime(Runtime* r);

// The system menu functions, as the operating system names them.
inline HMENU GetSystemMenu(HWND hWnd, bool revert)
{
    return forms::runtime().GetSystemMenu(hWnd, revert);
}
inline bool DeleteMenu(HMENU menu, int position, unsigned flags)
{
    return forms::runtime().DeleteMenu(menu, position, flags);
}
inline bool DrawMenuBar(HWND hWnd)
{
    return forms::runtime().DrawMenuBar(hWnd);
}

} // namespace forms
