#include "platform/qt/QtForms.h"

#include "ZelnorVersion.h"
#include "platform/qt/QtForm.h"
#include "platform/qt/QtTrayIcon.h"
#include "platform/qt/SystemMenu.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>

#include <vector>

namespace qtforms {

QWidget* widget(forms::HWND window)
{
    return reinterpret_cast<QWidget*>(window);
}

forms::HWND handle(QWidget* window)
{
    return reinterpret_cast<forms::HWND>(window);
}

std::unique_ptr<forms::Window> QtRuntime::NewWindow(const forms::WindowDesign& design)
{
    return newWindow(design);
}

std::unique_ptr<forms::TrayIcon> QtRuntime::NewTrayIcon(const std::u16string& name)
{
    return newTrayIcon(name);
}

std::u16string QtRuntime::NotificationAreaSought() const
{
    return notificationAreaSought();
}

int QtRuntime::DoubleClickTime() const
{
    return QApplication::doubleClickInterval();
}

forms::HMENU QtRuntime::GetSystemMenu(forms::HWND hWnd, bool revert)
{
    return reinterpret_cast<forms::HMENU>(systemMenu(widget(hWnd), revert));
}

bool QtRuntime::DeleteMenu(forms::HMENU menu, int position, unsigned flags)
{
    return deleteMenuEntry(reinterpret_cast<SystemMenu*>(menu), position, (flags & forms::MF_BYPOSITION) != 0);
}

int QtRuntime::GetMenuItemCount(forms::HMENU menu)
{
    return menu == nullptr ? -1 : static_cast<int>(reinterpret_cast<SystemMenu*>(menu)->entries.size());
}

bool QtRuntime::DrawMenuBar(forms::HWND hWnd)
{
    return applySystemMenu(widget(hWnd));
}

Application::Application(int argc, char** argv, const std::string& platforms)
{
    // Without a session bus, Qt's first use of D-Bus would have libdbus start one
    // (dbus-launch --autolaunch) that stays after the program ends: none is
    // started. The bus systemd gives a user session is used as usual.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo(runtime + QStringLiteral("/bus")).exists()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        }
    }
    // The displays that answered, so Qt never tries one that is gone. Qt keeps
    // references to the argument count and vector for the life of the program.
    static std::vector<std::string> storage;
    static std::vector<char*> qtArgs;
    static int qtArgc = 0;
    storage.assign(argv, argv + argc);
    storage.insert(storage.begin() + (argc > 0 ? 1 : 0), {"-platform", platforms});
    qtArgs.clear();
    for (std::string& a : storage) {
        qtArgs.push_back(a.data());
    }
    qtArgs.push_back(nullptr);
    qtArgc = static_cast<int>(qtArgs.size()) - 1;
    m_app = std::make_unique<QApplication>(qtArgc, qtArgs.data());
    QApplication::setApplicationName(QStringLiteral(ZELNOR_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZELNOR_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral(ZELNOR_APP_ID));
    QIcon icon;
    for (const char* size : {"16", "32", "48"}) {
        icon.addFile(QStringLiteral(":/icons/zelnor-%1.png").arg(QLatin1String(size)));
    }
    QApplication::setWindowIcon(icon);
}

Application::~Application() = default;

bool Application::HasScreen() const
{
    return QGuiApplication::primaryScreen() != nullptr;
}

std::string Application::PlatformName() const
{
    return QGuiApplication::platformName().toStdString();
}

void Application::KeepRunningWithoutWindows()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

int Application::Run()
{
    return QApplication::exec();
}

} // namespace qtforms
