// The history: its file read back as written, a damaged one kept in what can
// be read, seven days and 1 MiB at most, and the plot's columns.
#include "memory/MHistory.h"

#include "TestText.h"

#include <string>
#include <vector>

namespace {
using Kind = HistoryEntry::Kind;
HistoryEntry reading(int64_t time, int64_t usage)
{
    return {Kind::Reading, time, usage, std::nullopt};
}
HistoryEntry released(int64_t time, int64_t usage, std::optional<int64_t> gain)
{
    return {Kind::Release, time, usage, gain};
}
constexpr int64_t kNow = 1'800'000'000;
} // namespace

TEST_CASE("the history's file goes round, and a damaged one keeps what can be read")
{
    const std::vector<HistoryEntry> entries
        = {reading(kNow - 120, 81), released(kNow - 90, 60, 2048), released(kNow - 80, 61, -48),
           released(kNow - 70, 62, std::nullopt), reading(kNow - 60, 62)};
    const std::string text = FormatHistory(entries);
    CHECK(text
          == "format=1\nr 1799999880 81\nx 1799999910 60 2048\nx 1799999920 61 -48\nx 1799999930 62 -\n"
             "r 1799999940 62\n");
    History back = ParseHistory(text);
    CHECK(back.entries == entries);
    CHECK(back.damagedLines == 0);
    // Cut short in a line, lines edited by hand, out of order: the good lines, in time order.
    back = ParseHistory("format=1\nr 1799999940 62\nr 1799999880 81\nr 17999\nq 1 2\nr 1799999900 101\n"
                        "r 1799999900 -1\nx 1799999910 60 lots\nr 1799999900 5 6\nr  1799999900 5\nx 1799999910 60");
    CHECK(back.entries == std::vector<HistoryEntry>{reading(kNow - 120, 81), reading(kNow - 60, 62)});
    CHECK(back.damagedLines == 8);
    // Not ours at all: nothing, and said to be damaged; empty: nothing to say.
    CHECK(ParseHistory("format=2\nr 1 2\n").entries.empty());
    CHECK(ParseHistory("format=2\nr 1 2\n").damagedLines == 1);
    CHECK(ParseHistory("").damagedLines == 0);
}

TEST_CASE("the history keeps seven days, and never more than 1 MiB")
{
    std::vector<HistoryEntry> entries;
    // A reading a minute for eight days: the first day rolls out.
    const int64_t start = kNow - 8 * 86400;
    for (int64_t t = start; t <= kNow; t += 60) {
        AddToHistory(entries, reading(t, 50), t);
    }
    REQUIRE(!entries.empty());
    CHECK(entries.front().time == kNow - kHistorySeconds);
    CHECK(entries.back().time == kNow);
    CHECK(entries.size() == size_t{7 * 24 * 60 + 1});
    CHECK(FormatHistory(entries).size() < kHistoryBytes); // a week of minutes fits well
    // An entry that came late goes in its place.
    AddToHistory(entries, released(kNow - 30, 40, 100), kNow);
    CHECK(entries[entries.size() - 2] == released(kNow - 30, 40, 100));
    // One from a clock far ahead does not stay.
    AddToHistory(entries, reading(kNow + 86400, 50), kNow);
    CHECK(entries.back().time == kNow);
    // Past the bound (a burst of entries within the week): the oldest go first.
    std::vector<HistoryEntry> many;
    for (int64_t i = 0; i < 40000; ++i) {
        many.push_back(released(kNow - 70000 + i, 50, 123456789012345678));
    }
    AddToHistory(many, released(kNow - 1, 50, 123456789012345678), kNow);
    CHECK(FormatHistory(many).size() <= kHistoryBytes);
    CHECK(FormatHistory(many).size() > kHistoryBytes - 40);
    CHECK(many.back().time == kNow - 1);
    CHECK(many.front().time > kNow - 70000);
}

TEST_CASE("the plot's columns: mean usage, gaps where no reading fell, releases where they ended")
{
    const std::vector<HistoryEntry> entries = {
        reading(kNow - 86400 - 60, 99), // before the span: not shown
        reading(kNow - 86400, 10), // the span's first second: column 0
        reading(kNow - 86400 + 599, 21), // column 0 still: mean 15.5, rounded half up
        reading(kNow - 43200, 70), // the middle
        released(kNow - 43190, 40, 2048), reading(kNow, 88), // now: the last column
    };
    const HistoryPlot plot = PlotHistory(entries, kNow, 86400, 144);
    REQUIRE(plot.usage.size() == 144);
    CHECK(plot.usage[0] == std::optional<int64_t>(16));
    CHECK(plot.usage[72] == std::optional<int64_t>(70));
    CHECK(plot.usage[143] == std::optional<int64_t>(88));
    CHECK(!plot.usage[1]);
    CHECK(!plot.usage[142]);
    REQUIRE(plot.releases.size() == 1);
    CHECK(plot.releases[0].column == 72);
    CHECK(plot.releases[0].gainMB == std::optional<int64_t>(2048));
    // Seven days in hours: the same entries, fewer columns.
    const HistoryPlot week = PlotHistory(entries, kNow, 7 * 86400, 168);
    CHECK(week.usage[167] == std::optional<int64_t>(88));
    CHECK(week.usage[143] == std::optional<int64_t>(99)); // the day before is in the week
    CHECK(week.usage[144] == std::optional<int64_t>(16));
    CHECK(week.releases[0].column == 156);
    CHECK(PlotHistory(entries, kNow, 86400, 0).usage.empty());
}
