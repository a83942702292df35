#include "platform/qt/SystemMenu.h"

#include <QWidget>

SystemMenu::SystemMenu(QObject* window)
    : QObject(window)
{
    setObjectName(QStringLiteral("systemMenu"));
    reset();
}

void SystemMenu::reset()
{
    entries
        = {Entry::Restore, Entry::Move, Entry::Size, Entry::Minimize, Entry::Maximize, Entry::Separator, Entry::Close};
}

HMENU GetSystemMenu(HWND hWnd, bool revert)
{
    if (hWnd == nullptr) {
        return nullptr;
    }
    auto* menu = hWnd->findChild<SystemMenu*>(QStringLiteral("systemMenu"), Qt::FindDirectChildrenOnly);
    if (menu == nullptr) {
        menu = new SystemMenu(hWnd);
    } else if (revert) {
        menu->reset();
    }
    return menu;
}

bool DeleteMenu(HMENU menu, int position, unsigned flags)
{
    if (menu == nullptr || (flags & MF_BYPOSITION) == 0 || position < 0 || position >= menu->entries.size()) {
        return false;
    }
    menu->entries.removeAt(position);
    return true;
}

bool CloseAllowed(const QWidget* window)
{
    const auto* menu = window->findChild<const SystemMenu*>(QStringLiteral("systemMenu"), Qt::FindDirectChildrenOnly);
    return menu == nullptr || menu->entries.contains(SystemMenu::Entry::Close);
}

bool DrawMenuBar(HWND hWnd)
{
    if (hWnd == nullptr) {
        return false;
    }
    const bool closable = CloseAllowed(hWnd);
    Qt::WindowFlags flags = hWnd->windowFlags() | Qt::CustomizeWindowHint;
    // With the customise hint the window manager gets exactly these functions
    // (the Motif hints on X11): no close button, no close in its menu.
    flags.setFlag(Qt::WindowCloseButtonHint, closable);
    if (flags != hWnd->windowFlags()) {
        const bool visible = hWnd->isVisible();
        hWnd->setWindowFlags(flags);
        if (visible) {
            hWnd->show();
        }
    }
    return true;
}
