/*
 * Turns the settings into text and back, refusing the whole text at the first line that breaks the
 * format, so half-read settings never come out. ParseSettings accepts what FormatSettings writes
 * as long as the threshold is within 1 to 99 and the other lines came from an earlier parse.
 * LoadSettings sits on top and turns a refusal into the defaults plus a warning.
 */
#include "memory/MSettings.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <charconv>
#include <vector>

namespace {

constexpr std::string_view kFormat = "format=1";

// "off", or a whole percent from 1 to 99.
std::optional<std::optional<int64_t>> thresholdValue(std::string_view text)
{
    // Two levels of optional keep "off" (a value that holds no threshold) apart from malformed
    // text (no value at all).
    if (text == "off") {
        return std::optional<int64_t>();
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "80%" yields 80 but stops at the "%", so it is
    // malformed.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '+' || value < 1
        || value > 99) {
        return std::nullopt;
    }
    return std::optional<int64_t>(value);
}

} // namespace

std::string FormatSettings(const Settings& settings)
{
    std::string text = std::string(kFormat)
        + "\nthreshold=" + (settings.threshold ? std::to_string(*settings.threshold) : std::string("off")) + "\n";
    for (const std::string& line : settings.otherLines) {
        text += line + "\n";
    }
    return text;
}

std::optional<Settings> ParseSettings(std::string_view text)
{
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || (lines[0] != kFormat && lines[0] != std::string(kFormat) + "\r")) {
        return std::nullopt;
    }
    Settings settings;
    bool threshold = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.ends_with('\r')) {
            line.remove_suffix(1); // a file edited where lines end in CR LF
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        if (key.empty()) {
            return std::nullopt;
        }
        const std::string_view value = line.substr(equals + 1);
        // Without a threshold line the setting stays empty, which means off.
        if (key == "threshold" && !threshold) {
            const auto parsed = thresholdValue(value);
            if (!parsed) {
                return std::nullopt;
            }
            settings.threshold = *parsed;
            threshold = true;
        } else if (key == "threshold") {
            return std::nullopt; // ours twice: not guessed at
        } else {
            // Stored after any CR is cut, so it is written back with LF alone, below the threshold
            // line.
            settings.otherLines.emplace_back(line); // another version's: kept
        }
    }
    return settings;
}

LoadedSettings LoadSettings(const os::StateFile& file)
{
    LoadedSettings loaded;
    // Sets only the warning, so the settings stay at their defaults.
    const auto ignored
        = [&](const std::u16string& why) { loaded.warning = tr(u"設定を使わずに既定のまま続けます: %1。", {why}); };
    switch (file.status) {
    case os::StateFile::Status::Missing:
        break;
    case os::StateFile::Status::Unreadable:
        ignored(file.problem);
        break;
    case os::StateFile::Status::Read:
        if (const auto settings = ParseSettings(file.text)) {
            loaded.settings = *settings;
        } else {
            ignored(tr(u"%1 の内容が正しくありません", {file.path}));
        }
        break;
    }
    return loaded;
}
