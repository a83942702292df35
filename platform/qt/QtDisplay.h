#pragma once

// Which display Qt can start on, and what happens when it goes away.

#include <optional>
#include <string>

namespace qtforms {

/// How far an X display is tried before Qt is given it.
enum class DisplayCheck {
    /// A local display's socket takes a connection: quick (an X handshake costs
    /// a window's start tens of milliseconds on a busy server); a display that
    /// then refuses Qt ends the program with the clear message of installFatalHandler.
    Socket,
    /// The X server answers a full connection: for runs that must fall back to
    /// working without a window rather than fail.
    Handshake,
};

/// The Qt platforms to start with, as Qt's ';' list ("wayland;xcb", or what
/// QT_QPA_PLATFORM names): those asked for, or usual here, whose display can
/// be reached, in order, so a stale WAYLAND_DISPLAY or DISPLAY never makes Qt
/// abort. nullopt when no display can be reached.
std::optional<std::string> displayPlatform(DisplayCheck check = DisplayCheck::Handshake);

/// Makes Qt's fatal errors (a display that goes away, a missing plugin) end the
/// program with a clear message and status 2 instead of an abort.
void installFatalHandler();

} // namespace qtforms
