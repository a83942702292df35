#pragma once

// Which display Qt can start on, and what happens when it goes away.

#include <functional>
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

/// Makes Qt's fatal errors (a display that goes away, a plug-in that cannot
/// start) end the program with a clear message naming `platforms` and status 2
/// instead of an abort.
/// `lastWords` runs before the end (an unattended run's record) and gives the
/// exit status; without it the status is 2.
/// Until displayStarted(), Qt's warnings are not passed on: a plug-in that
/// cannot start says so in English of its own, and the program tells it instead.
void installFatalHandler(const std::string& platforms, std::function<int()> lastWords = {});

/// The display has started (or the program has said why not).
void displayStarted();

/// What a window's start says when no display can be used: which one was asked
/// for (QT_QPA_PLATFORM) and failed, or how to name one; Japanese, then English.
std::string noDisplayMessage();

} // namespace qtforms
