#pragma once

// MSettings, what the resident copy remembers of the user's choices between runs,
// in a small "key=value" file of the user's settings folder: the automatic
// release's threshold, how long the usage must stay at it, the release every
// few minutes, whether notifications are sent, what a click, a double click and
// the hotkey do, and what the icon shows.

#include "memory/MAutoRun.h"
#include "platform/Hotkey.h"
#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The settings file in the user's settings folder.
inline constexpr char16_t kSettingsFile[] = u"zelnor.conf";

/// How long the usage stays at or above the threshold before a resident copy
/// releases by itself, unless the settings say otherwise: a few readings in a
/// row are no proof on a spiky machine.
inline constexpr int64_t kDefaultSustainSeconds = 30;

/// What a click (or a double click) on the icon does.
enum class ClickAction { Window, Release, None };

/// What the icon shows: the usage in percent, or the available memory in GB.
enum class IconFigure { Usage, Available };

/// The least time between two automatic releases, unless the settings say
/// otherwise.
inline constexpr int64_t kDefaultGapMinutes = kGapSeconds / 60;

/// The user's choices; a default for each.
struct Settings {
    std::optional<int64_t> threshold; // threshold=: the automatic release's, 1-99; none (off): no automatic release
    int64_t sustainSeconds = kDefaultSustainSeconds; // sustain=: 2-3600 seconds at or above the threshold
    int64_t gapMinutes = kDefaultGapMinutes; // gap=: 1-1440 minutes at least between two automatic releases
    std::optional<int64_t> intervalMinutes = {}; // interval=: a release every 1-1440 minutes; none (off): none
    bool notify = true; // notify=on|off: off sends none (the tooltip still tells)
    ClickAction click = ClickAction::Window; // click=window|release|none
    ClickAction doubleClick = ClickAction::None; // doubleclick=window|release|none
    std::optional<desktop::Hotkey> hotkey = {}; // hotkey=: "Ctrl+Alt+F11"; none (off): none
    IconFigure icon = IconFigure::Usage; // icon=usage|available
    /// Lines of keys this version does not know (a newer one's), as they were:
    /// kept when the file is written again.
    std::vector<std::string> otherLines = {};
    bool operator==(const Settings&) const = default;
};

/// The file's text: "key=value" lines, the format's version first, then the
/// threshold, the other keys of ours that are not at their defaults, and the
/// lines of other versions.
std::string FormatSettings(const Settings& settings);

/// The file read back; nullopt unless its first line is the format's version.
/// Each key of ours is read strictly: a value out of its range or form, or a
/// key given twice, leaves that setting at its default (or its first value),
/// told in `problems` with `where` (the file), the line and what was expected;
/// so is a line that is no "key=value". Keys of other versions are kept.
std::optional<Settings> ParseSettings(std::string_view text, std::vector<std::u16string>* problems = nullptr,
                                      std::u16string_view where = kSettingsFile);

/// The settings in `file`: the defaults when it is missing; the defaults and
/// why (for standard error) when it cannot be read or is not ours; each of its
/// settings that could not be taken, told.
struct LoadedSettings {
    Settings settings;
    std::vector<std::u16string> warnings;
};
LoadedSettings LoadSettings(const os::StateFile& file);
