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

void RecordRelease(RunRecord& run, const ReleaseResult& result, double seconds)
{
    run.result = result.completed ? RunRecord::Result::Completed : RunRecord::Result::Stopped;
    run.reason = result.completed ? std::string() : RecordReason(result);
    run.claimedBytes = result.claimedBytes;
    run.seconds = seconds;
}

namespace {
// A label value in the text format: backslash, double quote and line end escaped.
std::string labelValue(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// A whole percentage as a ratio with two decimals ("0.83", "1.00").
std::string ratio(int64_t percent)
{
    const int64_t magnitude = percent < 0 ? -percent : percent;
    std::string text = percent < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += magnitude % 100 < 10 ? ".0" : ".";
    text += std::to_string(magnitude % 100);
    return text;
}

// A number as the text format writes one: digits with at most one point.
bool numeric(std::string_view text)
{
    bool point = false;
    bool digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (!(c == '-' && i == 0)) {
            return false;
        }
    }
    return digit;
}

// One metric family: its help and type, then its samples (name and labels, value).
void family(std::string& out, const char* name, const char* help,
            const std::vector<std::pair<std::string, std::string>>& samples)
{
    if (samples.empty()) {
        return;
    }
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " gauge\n";
    for (const auto& [labels, value] : samples) {
        out += name + labels + " " + value + "\n";
    }
}
} // namespace

std::optional<ReleaseMetrics> ReleaseMetricsIn(std::string_view text)
{
    ReleaseMetrics m;
    const std::pair<std::string_view, std::string*> wanted[] = {
        {"zelnor_last_release_timestamp_seconds ", &m.ended},
        {"zelnor_release_claimed_bytes ", &m.claimedBytes},
        {"zelnor_release_duration_seconds ", &m.seconds},
    };
    for (const std::string_view line : splitLines(text)) {
        for (const auto& [prefix, value] : wanted) {
            if (line.starts_with(prefix) && numeric(line.substr(prefix.size()))) {
                *value = std::string(line.substr(prefix.size()));
            }
        }
    }
    if (m.ended.empty() || m.claimedBytes.empty() || m.seconds.empty()) {
        return std::nullopt;
    }
    return m;
}

std::string MetricsText(const RunRecord& r, const std::optional<ReleaseMetrics>& previous)
{
    static constexpr const char* results[] = {"completed", "stopped", "skipped", "refused"};
    const bool measured = r.measured && r.result != RunRecord::Result::Refused;
    const bool released = measured && r.result != RunRecord::Result::Skipped;
    using Samples = std::vector<std::pair<std::string, std::string>>;
    std::string out;
    family(out, "zelnor_last_run_timestamp_seconds", "When Zelnor's last run ended, in seconds since 1970 (UTC).",
           {{"", std::to_string(r.time)}});
    family(out, "zelnor_last_run_info",
           "How the last run ended: result completed, stopped, skipped or refused, and the record line's reason.",
           {{std::string("{result=\"") + results[static_cast<size_t>(r.result)] + "\",reason=\""
                 + labelValue(r.result == RunRecord::Result::Completed ? "" : r.reason) + "\"}",
             "1"}});
    // Figures below zero (nothing a kernel reports) read as zero, as in the record line.
    const auto bytes = [](int64_t value) { return std::to_string(std::max<int64_t>(value, 0)); };
    family(out, "zelnor_memory_total_bytes", "Physical memory, as the last run read it.",
           measured && r.totalKB > 0 ? Samples{{"", bytes(r.totalKB * 1024)}} : Samples{});
    Samples free;
    Samples usage;
    if (measured) {
        free.emplace_back("{when=\"before\"}", bytes(r.freeBeforeKB * 1024));
        usage.emplace_back("{when=\"before\"}", ratio(r.usageBefore));
    }
    if (released) {
        free.emplace_back("{when=\"after\"}", bytes(r.freeAfterKB * 1024));
        usage.emplace_back("{when=\"after\"}", ratio(r.usageAfter));
    }
    family(out, "zelnor_memory_free_bytes", "Free (available) physical memory before and after the last run's release.",
           free);
    family(out, "zelnor_memory_usage_ratio", "Memory usage (0 to 1) before and after the last run's release.", usage);
    std::optional<ReleaseMetrics> release = previous;
    if (released && r.result == RunRecord::Result::Completed) {
        release = ReleaseMetrics{std::to_string(r.time), bytes(r.claimedBytes), tenths(r.seconds)};
    }
    if (release) {
        family(out, "zelnor_release_claimed_bytes", "Memory the last completed release claimed at its peak.",
               {{"", release->claimedBytes}});
        family(out, "zelnor_release_duration_seconds", "How long the last completed release took.",
               {{"", release->seconds}});
        family(out, "zelnor_last_release_timestamp_seconds",
               "When the last completed release ended, in seconds since 1970 (UTC).", {{"", release->ended}});
    }
    return out;
}

std::u16string PublishMetrics(const RunRecord& run, const std::u16string& folder)
{
    if (folder.empty()) {
        return tr(u"--textfile-dir にフォルダーが指定されていません。");
    }
    const os::StateFile before = os::platform().ReadSharedFile(folder, kMetricsFile);
    const std::optional<ReleaseMetrics> previous
        = before.status == os::StateFile::Status::Read ? ReleaseMetricsIn(before.text) : std::nullopt;
    const std::u16string failure = os::platform().WriteSharedFile(folder, kMetricsFile, MetricsText(run, previous));
    return failure.empty() ? failure : tr(u"メトリクスのファイルを書けませんでした: %1。", {failure});
}
