#pragma once

// MSettings, what the resident copy remembers of the user's choices between runs:
// the automatic release's threshold, in a small "key=value" file of the user's
// settings folder.

#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The settings file in the user's settings folder.
inline constexpr char16_t kSettingsFile[] = u"zelnor.conf";

/// The user's choices; a default for each.
struct Settings {
    std::optional<int64_t> threshold; // the automatic release's, 1-99; none: off
    /// "key=value" lines of keys this version does not know (a newer one's),
    /// as they were: kept when the file is written again.
    std::vector<std::string> otherLines = {};
    bool operator==(const Settings&) const = default;
};

/// The file's text: "key=value" lines, the format's version first.
std::string FormatSettings(const Settings& settings);

/// The file read back; nullopt unless it is the format's version followed by
/// "key=value" lines, ours each once with a value in range (the keys of other
/// versions are kept as they are).
std::optional<Settings> ParseSettings(std::string_view text);

/// The settings in `file`: the defaults when it is missing; the defaults and
/// why (for standard error) when it cannot be read or is not ours.
struct LoadedSettings {
    Settings settings;
    std::u16string warning;
};
LoadedSettings LoadSettings(const os::StateFile& file);
