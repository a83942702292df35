#pragma once

// What the operating system on Linux asks of Qt: message boxes, the event loop,
// the display's plugins and fatal errors. Text crosses as std::u16string.

#include "platform/Platform.h"

#include <functional>
#include <string>

namespace qtforms {

/// A modal message with the critical-stop icon and OK; false when there is no
/// application object to show it with (no display).
bool messageBox(const std::u16string& text, const std::u16string& title);

/// One pass over the queued events; nothing without an application object.
void processEvents();

/// Runs `work` on a worker thread while this (the user-interface) thread keeps
/// handling events; off that thread, or with no application object, it runs here.
void runWithEvents(const std::function<void()>& work);

/// Runs `fn` on the user-interface thread and waits until it has returned.
void onUiThread(const std::function<void()>& fn);

/// Waits `milliseconds` handling events; false (at once) when called off the
/// user-interface thread or with no application object.
bool waitWithEvents(int milliseconds);

/// Calls `end` should X tell that `window` was destroyed by another client;
/// nothing on other displays.
void endWhenDestroyed(HWND window, std::function<void()> end);

/// Whether Qt's Wayland platform plugin is installed.
bool waylandPluginInstalled();

/// Makes Qt's fatal errors (a display that goes away, a missing plugin) end the
/// program with a clear message and status 2 instead of an abort.
void installFatalHandler();

} // namespace qtforms
