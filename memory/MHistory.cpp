#include "memory/MHistory.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

constexpr std::string_view kFormat = "format=1";

std::string lineOf(const HistoryEntry& e)
{
    std::string line(e.kind == HistoryEntry::Kind::Release ? "x" : "r");
    line.push_back(' ');
    line.append(std::to_string(e.time));
    line.push_back(' ');
    line.append(std::to_string(e.usage));
    if (e.kind == HistoryEntry::Kind::Release) {
        line.push_back(' ');
        line.append(e.gainMB ? std::to_string(*e.gainMB) : std::string("-"));
    }
    return line;
}

std::optional<HistoryEntry> entryOf(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const size_t space = line.find(' ');
        words.push_back(line.substr(0, space));
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    HistoryEntry e;
    if (words.size() == 3 && words[0] == "r") {
        e.kind = HistoryEntry::Kind::Reading;
    } else if (words.size() == 4 && words[0] == "x") {
        e.kind = HistoryEntry::Kind::Release;
        if (words[3] != "-") {
            e.gainMB = integerOf(words[3]);
            if (!e.gainMB) {
                return std::nullopt;
            }
        }
    } else {
        return std::nullopt;
    }
    const auto time = integerOf(words[1]);
    const auto usage = integerOf(words[2]);
    if (!time || !usage || *time < 0 || *usage < 0 || *usage > 100) {
        return std::nullopt;
    }
    e.time = *time;
    e.usage = *usage;
    return e;
}

} // namespace

std::string FormatHistory(const std::vector<HistoryEntry>& entries)
{
    std::string text(kFormat);
    text.push_back('\n');
    for (const HistoryEntry& e : entries) {
        text.append(lineOf(e));
        text.push_back('\n');
    }
    return text;
}

History ParseHistory(std::string_view text)
{
    History history;
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || lines[0] != kFormat) {
        history.damagedLines = text.empty() ? 0 : 1;
        return history;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            continue;
        }
        if (const auto e = entryOf(lines[i])) {
            history.entries.push_back(*e);
        } else {
            ++history.damagedLines;
        }
    }
    std::stable_sort(history.entries.begin(), history.entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.time < b.time; });
    return history;
}

void AddToHistory(std::vector<HistoryEntry>& entries, const HistoryEntry& entry, int64_t now)
{
    const auto later = std::upper_bound(entries.begin(), entries.end(), entry.time,
                                        [](int64_t t, const HistoryEntry& e) { return t < e.time; });
    entries.insert(later, entry);
    // Seven days, and a clock set back leaves nothing "from the future" to stay for ever.
    std::erase_if(entries,
                  [&](const HistoryEntry& e) { return e.time < now - kHistorySeconds || e.time > now + 3600; });
    // No line is longer than 48 bytes: fewer lines than fill the bound need no counting.
    if ((entries.size() + 1) * 48 <= kHistoryBytes) {
        return;
    }
    size_t bytes = kFormat.size() + 1;
    for (const HistoryEntry& e : entries) {
        bytes += lineOf(e).size() + 1;
    }
    size_t drop = 0;
    while (bytes > kHistoryBytes && drop < entries.size()) {
        bytes -= lineOf(entries[drop]).size() + 1;
        ++drop;
    }
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
}

HistoryPlot PlotHistory(const std::vector<HistoryEntry>& entries, int64_t now, int64_t span, size_t columns)
{
    HistoryPlot plot;
    plot.usage.resize(columns);
    if (columns == 0 || span <= 0) {
        return plot;
    }
    std::vector<int64_t> sums(columns, 0);
    std::vector<int64_t> counts(columns, 0);
    const int64_t from = now - span;
    for (const HistoryEntry& e : entries) {
        if (e.time < from || e.time > now) {
            continue;
        }
        // Column c holds [from + c·span/columns, from + (c+1)·span/columns); now goes in the last.
        const auto column
            = std::min(columns - 1, static_cast<size_t>((e.time - from) * static_cast<int64_t>(columns) / span));
        if (e.kind == HistoryEntry::Kind::Release) {
            plot.releases.push_back({column, e.gainMB});
            continue;
        }
        sums[column] += e.usage;
        ++counts[column];
    }
    for (size_t c = 0; c < columns; ++c) {
        if (counts[c] > 0) {
            // The mean, rounded half up.
            plot.usage[c] = (sums[c] * 2 + counts[c]) / (counts[c] * 2);
        }
    }
    return plot;
}
