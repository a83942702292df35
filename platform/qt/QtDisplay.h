#pragma once

// Which display Qt can start on, and what happens when it goes away.

#include <optional>
#include <string>

namespace qtforms {

/// The Qt platforms to start with, as Qt's ';' list ("wayland;xcb", or what
/// QT_QPA_PLATFORM names): those asked for, or usual here, whose display can
/// be reached, in order, so a stale WAYLAND_DISPLAY or DISPLAY never makes Qt
/// abort. nullopt when no display can be reached.
std::optional<std::string> displayPlatform();

/// Makes Qt's fatal errors (a display that goes away, a missing plugin) end the
/// program with a clear message and status 2 instead of an abort.
void installFatalHandler();

} // namespace qtforms
