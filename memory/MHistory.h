#pragma once

// MHistory, what the resident copy keeps of the last seven days: a reading of
// the usage every minute and each release with what it gained, in a bounded
// file of the user's state folder, and the plot the history window draws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The history's file in the user's state folder.
inline constexpr char16_t kHistoryFile[] = u"history";

/// How far back the history reaches, and the most its file may hold.
constexpr int64_t kHistorySeconds = 7 * 24 * 3600;
constexpr size_t kHistoryBytes = size_t{1} << 20;

/// One reading, or one release.
struct HistoryEntry {
    enum class Kind { Reading, Release };
    Kind kind = Kind::Reading;
    int64_t time = 0; // seconds since 1970 (UTC)
    int64_t usage = 0; // percent; a release's: after it (before it, when it stopped without figures)
    std::optional<int64_t> gainMB; // a release's gain in available memory (below zero when it fell)
    bool operator==(const HistoryEntry&) const = default;
};

/// The history read back, oldest first, and the lines that could not be read.
struct History {
    std::vector<HistoryEntry> entries;
    size_t damagedLines = 0;
};

/// The file's text: the format's version, then one line per entry
/// ("r TIME USAGE", "x TIME USAGE GAIN" with "-" for a gain not known).
std::string FormatHistory(const std::vector<HistoryEntry>& entries);

/// `text` read back; a line that is not an entry (a file cut short, edited by
/// hand) is counted and skipped, the others kept, in time order. An empty
/// history for a text that is not of this format (counted as one damaged line).
History ParseHistory(std::string_view text);

/// `entries` with `entry` added (in time order), and what is older than seven
/// days before `now`, or does not fit the file's bound, dropped (the oldest first).
void AddToHistory(std::vector<HistoryEntry>& entries, const HistoryEntry& entry, int64_t now);

/// What the plot shows over the `span` seconds up to `now`, in `columns` equal
/// parts: each column's mean usage (none where no reading fell into it) and
/// each release's column and gain.
struct HistoryPlot {
    std::vector<std::optional<int64_t>> usage; // one per column, percent
    struct Mark {
        size_t column = 0;
        std::optional<int64_t> gainMB;
    };
    std::vector<Mark> releases;
};
HistoryPlot PlotHistory(const std::vector<HistoryEntry>& entries, int64_t now, int64_t span, size_t columns);
