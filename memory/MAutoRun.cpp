#include "memory/MAutoRun.h"

#include "ZelnorVersion.h"
#include "platform/Platform.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kFormat = "format=1";

std::optional<int64_t> wholeNumber(std::string_view text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// `seconds` since 1970 in `format` (strftime's), in UTC or local time; the bare
// number when the C library cannot say.
std::string timeText(int64_t seconds, bool utc, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    const std::tm* when = utc ? std::gmtime(&t) : std::localtime(&t);
    char text[32] = {};
    if (when == nullptr || std::strftime(text, sizeof text, format, when) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

std::string isoTime(int64_t seconds)
{
    return timeText(seconds, true, "%Y-%m-%dT%H:%M:%SZ");
}

std::u16string localTime(int64_t seconds)
{
    return fromUtf8(timeText(seconds, false, "%Y-%m-%d %H:%M"));
}

std::string megabytes(int64_t bytes)
{
    return std::to_string(std::max<int64_t>(bytes, 0) / (int64_t{1} << 20));
}

// One decimal, rounded half away from zero, with a point in every locale.
std::string tenths(double seconds)
{
    const auto t = static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * 10.0));
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

} // namespace

std::string FormatLastRelease(const LastRelease& last)
{
    return std::string(kFormat) + "\nended=" + std::to_string(last.ended)
        + "\nusage_after=" + std::to_string(last.usageAfter) + "\nthreshold=" + std::to_string(last.threshold) + "\n";
}

std::optional<LastRelease> ParseLastRelease(std::string_view text)
{
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.size() != 4 || lines[0] != kFormat) {
        return std::nullopt;
    }
    const auto value = [&](size_t i, std::string_view key) -> std::optional<int64_t> {
        if (!lines[i].starts_with(key) || lines[i].size() <= key.size() || lines[i][key.size()] != '=') {
            return std::nullopt;
        }
        return wholeNumber(lines[i].substr(key.size() + 1));
    };
    const auto ended = value(1, "ended");
    const auto usage = value(2, "usage_after");
    const auto threshold = value(3, "threshold");
    if (!ended || !usage || !threshold || *usage > 100 || *threshold < 1 || *threshold > 99) {
        return std::nullopt;
    }
    return LastRelease{*ended, *usage, *threshold};
}

BackOff CheckBackOff(const os::StateFile& state, int64_t now)
{
    BackOff b;
    const auto ignored
        = [&](const std::u16string& why) { b.warning = tr(u"前回の開放の記録を使わずに続けます: %1。", {why}); };
    switch (state.status) {
    case os::StateFile::Status::Missing:
        return b;
    case os::StateFile::Status::Unreadable:
        ignored(state.problem);
        return b;
    case os::StateFile::Status::Read:
        break;
    }
    const auto last = ParseLastRelease(state.text);
    if (!last) {
        ignored(tr(u"%1 の内容が正しくありません", {state.path}));
    } else if (last->ended > now) {
        ignored(tr(u"%1 の時刻 %2 が未来です", {state.path, fromUtf8(isoTime(last->ended))}));
    } else if (!last->Helped() && now - last->ended < kBackOffSeconds) {
        b.holdingBack = last;
    }
    return b;
}

std::u16string NoGainLine(const LastRelease& last)
{
    return tr(u"前回の開放は %1 にメモリ使用量 %2 % で終わり、/ABOVE=%3 を下回らなかったため、%4 まで開放しません。",
              {localTime(last.ended), number(last.usageAfter), number(last.threshold),
               localTime(last.ended + kBackOffSeconds)});
}

RunRecord UnmeasuredRun(RunRecord::Result result, std::string reason, std::optional<int64_t> threshold)
{
    RunRecord run;
    run.result = result;
    run.reason = std::move(reason);
    run.measured = false;
    run.threshold = threshold;
    return run;
}

namespace {
// A name (host, version) as one word of the record.
std::string recordWord(const std::string& host)
{
    std::string word = host;
    for (char& c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        if (!plain) {
            c = '_';
        }
    }
    return word;
}
} // namespace

int64_t SecondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RunRecord StampRecord(RunRecord run, int64_t now)
{
    run.time = now;
    run.host = toUtf8(os::platform().HostName());
    run.version = ZELNOR_VERSION_TEXT;
    return run;
}

std::string RecordLine(const RunRecord& r)
{
    static constexpr const char* results[] = {"completed", "stopped", "skipped", "refused"};
    const bool measured = r.measured && r.result != RunRecord::Result::Refused;
    const bool released = measured && r.result != RunRecord::Result::Skipped;
    const auto figure = [](bool known, const std::string& value) { return known ? value : std::string(); };
    std::string line = "time=" + figure(r.time > 0, isoTime(r.time));
    line += " host=" + recordWord(r.host);
    line += " version=" + recordWord(r.version);
    line += std::string(" result=") + results[static_cast<size_t>(r.result)];
    line += " reason=" + figure(r.result != RunRecord::Result::Completed, r.reason);
    line += " usage_before=" + figure(measured, std::to_string(r.usageBefore));
    line += " usage_after=" + figure(released, std::to_string(r.usageAfter));
    line += " free_before_mb=" + figure(measured, megabytes(r.freeBeforeKB * 1024));
    line += " free_after_mb=" + figure(released, megabytes(r.freeAfterKB * 1024));
    line += " claimed_mb=" + figure(released, megabytes(r.claimedBytes));
    line += " seconds=" + figure(released, tenths(r.seconds));
    line += " threshold=" + figure(r.threshold.has_value(), std::to_string(r.threshold.value_or(0)));
    line += " last_ended=" + figure(r.last.has_value(), isoTime(r.last ? r.last->ended : 0));
    line += " last_usage=" + figure(r.last.has_value(), std::to_string(r.last ? r.last->usageAfter : 0));
    return line;
}

std::string RecordReason(const ReleaseResult& r)
{
    // The words, by HeadroomLimit and by ReleaseFailure; a value past a table's
    // end takes its last word.
    static constexpr std::string_view limits[] = {"memory", "memory", "cgroup", "commit"};
    static constexpr std::string_view failures[]
        = {"unexpected",    "total-unknown",   "figures-unreadable", "reserve-refused",
           "claim-refused", "ended-by-system", "claim-stalled",      "unexpected"};
    static_assert(std::size(limits) == static_cast<size_t>(HeadroomLimit::Commit) + 1);
    static_assert(std::size(failures) == static_cast<size_t>(ReleaseFailure::Unexpected) + 1);
    const auto word = [](const auto& table, auto value) {
        return std::string(table[std::min(static_cast<size_t>(value), std::size(table) - 1)]);
    };
    switch (r.stop) {
    case ReleaseStop::None:
        return "none";
    case ReleaseStop::Refused:
        return "no-room-" + word(limits, r.limit);
    case ReleaseStop::Stopped:
        return "room-ran-out-" + word(limits, r.limit);
    case ReleaseStop::Failed:
        break;
    }
    return word(failures, r.failure);
}
