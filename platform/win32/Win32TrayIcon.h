#pragma once

// The notification-area icon of the Win32 forms runtime: Shell_NotifyIconW with
// NOTIFYICON_VERSION_4, a hidden window of its own for the shell's messages, put
// back when the task bar is made again (TaskbarCreated).

#include "platform/win32/WindowsApi.h"

#include "platform/Forms.h"

#include <memory>
#include <string>

namespace win32 {

std::unique_ptr<forms::TrayIcon> newTrayIcon(const std::u16string& name);

/// `face` as an icon `pixels` square: the figure as large as fits, or a
/// release's steps as a bar that fills from the bottom. The caller destroys it;
/// nullptr when GDI could not give the bitmap.
HICON drawTrayFace(const forms::TrayFace& face, int pixels);

/// The notification area's icon size: the small-icon size at the dots per inch of
/// the task bar's monitor.
int trayIconPixels();

void registerTrayClass(WNDCLASSEXW windowClass);

} // namespace win32
