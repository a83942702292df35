#pragma once

// The forms runtime on Qt 6 Widgets.

#include "platform/Forms.h"

#include <memory>
#include <string>

class QApplication;
class QWidget;

namespace qtforms {

/// The Qt widget behind a window handle, and back.
QWidget* widget(forms::HWND window);
forms::HWND handle(QWidget* window);

/// Windows, controls and system menus as Qt widgets. Needs a QApplication.
class QtRuntime : public forms::Runtime {
public:
    std::unique_ptr<forms::Window> NewWindow(const forms::WindowDesign& design) override;
    std::unique_ptr<forms::TrayIcon> NewTrayIcon(const std::u16string& name) override;
    std::u16string NotificationAreaSought() const override;
    int DoubleClickTime() const override;
    forms::HMENU GetSystemMenu(forms::HWND hWnd, bool revert) override;
    bool DeleteMenu(forms::HMENU menu, int position, unsigned flags) override;
    int GetMenuItemCount(forms::HMENU menu) override;
    bool DrawMenuBar(forms::HWND hWnd) override;
};

/// The application object of the program: Qt started on `platforms` (Qt's ';'
/// list), the program's name, version, desktop id and icon set.
class Application {
public:
    Application(int argc, char** argv, const std::string& platforms);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// Runs the event loop until the program ends; its status.
    int Run();

    /// Keeps the program running when its last window closes or hides (the
    /// resident icon holds it).
    void KeepRunningWithoutWindows();

    /// Whether the platform gave Qt a screen to show windows on (a plug-in can
    /// start without one, linuxfb without a framebuffer).
    bool HasScreen() const;

    /// The Qt platform the program runs on: "xcb", "wayland", "offscreen"...
    std::string PlatformName() const;

private:
    std::unique_ptr<QApplication> m_app;
};

} // namespace qtforms
