/*
 * Keeps a list of menu entries as a named child object of each window that asks for one, and turns
 * the presence of Close into window flags. systemMenu finds or makes the list and deleteMenuEntry
 * edits it; applySystemMenu has to follow before an edit reaches the window manager.
 */
#include "platform/qt/SystemMenu.h"

#include <QWidget>

namespace qtforms {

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

SystemMenu* systemMenu(QWidget* window, bool revert)
{
    if (window == nullptr) {
        return nullptr;
    }
    // Direct children only, so that the menu of a window nested inside this one is not taken for
    // its own.
    auto* menu = window->findChild<SystemMenu*>(QStringLiteral("systemMenu"), Qt::FindDirectChildrenOnly);
    if (menu == nullptr) {
        menu = new SystemMenu(window);
    } else if (revert) {
        menu->reset();
    }
    return menu;
}

bool deleteMenuEntry(SystemMenu* menu, int position, bool byPosition)
{
    if (menu == nullptr || !byPosition || position < 0 || position >= menu->entries.size()) {
        return false;
    }
    // Later entries move up: with 5 removed from the standard seven, Close is found at 5 instead
    // of 6.
    menu->entries.removeAt(position);
    return true;
}

bool closeAllowed(const QWidget* window)
{
    const auto* menu = window->findChild<const SystemMenu*>(QStringLiteral("systemMenu"), Qt::FindDirectChildrenOnly);
    // A window whose menu was never asked for has no list and counts as closable.
    return menu == nullptr || menu->entries.contains(SystemMenu::Entry::Close);
}

bool applySystemMenu(QWidget* window)
{
    if (window == nullptr) {
        return false;
    }
    const bool closable = closeAllowed(window);
    Qt::WindowFlags flags = window->windowFlags() | Qt::CustomizeWindowHint;
    // With the customise hint the window manager gets exactly these functions
    // (the Motif hints on X11): no close button, no close in its menu.
    flags.setFlag(Qt::WindowCloseButtonHint, closable);
    // setWindowFlags hides the window, so it runs only on a real change, and a visible window is
    // shown again.
    if (flags != window->windowFlags()) {
        const bool visible = window->isVisible();
        window->setWindowFlags(flags);
        if (visible) {
            window->show();
        }
    }
    return true;
}

} // namespace qtforms
