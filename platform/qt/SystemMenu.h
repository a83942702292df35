#pragma once

// A window's system menu, as a small model of our own.

#include <QList>
#include <QObject>

class QWidget;

namespace qtforms {

// The window menu of a top-level window: restore, move, size, minimise,
// maximise, a separator and close. What it holds decides which functions the
// window offers the window manager; without its close entry the window cannot be
// closed from outside.
class SystemMenu : public QObject {
    Q_OBJECT
public:
    enum class Entry { Restore, Move, Size, Minimize, Maximize, Separator, Close };

    explicit SystemMenu(QObject* window);
    void reset();

    QList<Entry> entries;
};

/// The window's menu, made with the standard seven entries on first use (or
/// again when `revert` is set); nullptr for no window.
SystemMenu* systemMenu(QWidget* window, bool revert);

/// Removes the entry at `position` (from 0; only positions are understood);
/// false when there is none there.
bool deleteMenuEntry(SystemMenu* menu, int position, bool byPosition);

/// Applies the menu to the window: without a close entry the window offers no
/// close function to the window manager.
bool applySystemMenu(QWidget* window);

/// False once the window's close entry is gone.
bool closeAllowed(const QWidget* window);

} // namespace qtforms
