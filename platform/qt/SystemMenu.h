#pragma once

// A window's system menu, as a small model of our own.

#include "platform/Platform.h"

#include <QList>
#include <QObject>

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

using HMENU = SystemMenu*;

constexpr unsigned MF_BYPOSITION = 0x400;

/// The window's menu, made with the standard seven entries on first use (or
/// again when `revert` is set).
HMENU GetSystemMenu(HWND hWnd, bool revert);

/// Removes the entry at `position` (from 0, with MF_BYPOSITION); false when there
/// is none there.
bool DeleteMenu(HMENU menu, int position, unsigned flags);

/// Applies the menu to the window: without a close entry the window offers no
/// close function to the window manager.
bool DrawMenuBar(HWND hWnd);

/// False once the window's close entry is gone.
bool CloseAllowed(const QWidget* window);
