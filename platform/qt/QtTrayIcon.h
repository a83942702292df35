#pragma once

// The notification-area icon of the Qt forms runtime: QSystemTrayIcon, which
// speaks StatusNotifierItem over D-Bus where the desktop offers it and docks
// into an XEmbed tray otherwise.

#include "platform/Forms.h"

#include <QIcon>

#include <memory>

namespace qtforms {

/// An icon for the notification area, or nullptr while the desktop has none
/// (neither a StatusNotifierItem host nor an XEmbed tray).
std::unique_ptr<forms::TrayIcon> newTrayIcon(const std::u16string& name);

/// What newTrayIcon looks for, in the interface's language.
std::u16string notificationAreaSought();

/// `face` drawn at `pixels` square: the figure as large as fits, or the steps
/// of a release as a bar that fills from the bottom.
QImage drawTrayFace(const forms::TrayFace& face, int pixels);

} // namespace qtforms
