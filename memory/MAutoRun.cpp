#include "memory/MAutoRun.h"

#include "ZelnorVersion.h"
#include "memory/AZelnor.h"
#include "memory/MSettings.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Accepted when reading, while FormatLastRelease writes the newer format alone.
constexpr std::string_view kFirstFormat = "format=1";
constexpr std::string_view kFormat = "format=2";

std::optional<int64_t> wholeNumber(std::string_view text)
{
    const std::optional<int64_t> value = integerOf(text);
    return value && *value >= 0 ? value : std::nullopt;
}

// `seconds` since 1970 in `format` (strftime's), in UTC or local time; the bare
// number when the C library cannot say.
std::string timeText(int64_t seconds, bool utc, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    // Both functions return a pointer to storage that a later call may overwrite, so the time is
    // formatted at once and the pointer goes no further.
    const std::tm* when = utc ? std::gmtime(&t) : std::localtime(&t);
    char text[32] = {};
    // strftime returns 0 when the text does not fit, and the buffer's content then cannot be
    // relied on. The longest format used here needs 20 characters and the closing zero.
    if (when == nullptr || std::strftime(text, sizeof text, format, when) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

// UTC, so that records from machines in different time zones compare directly and no hour repeats
// when clocks change; localTime is for the sentences people read.
std::string isoTime(int64_t seconds)
{
    return timeText(seconds, true, "%Y-%m-%dT%H:%M:%SZ");
}

std::u16string localTime(int64_t seconds)
{
    return fromUtf8(timeText(seconds, false, "%Y-%m-%d %H:%M"));
}

// Cut down to whole megabytes: 1572864 bytes, one and a half, give "1". A negative figure gives
// "0", so amounts that may really fall go through signedMegabytes.
std::string megabytes(int64_t bytes)
{
    return std::to_string(std::max<int64_t>(bytes, 0) / (int64_t{1} << 20));
}

// Whole megabytes of a figure that may fall below zero (towards zero).
std::string signedMegabytes(int64_t bytes)
{
    // -1572864 bytes give "-1", and a loss of less than one megabyte gives "0" without a sign.
    return std::to_string(bytes / (int64_t{1} << 20));
}

// One decimal, rounded half away from zero, with a point in every locale.
std::string tenths(double seconds)
{
    // Rounded once, as a whole number of tenths, so a carry reaches the seconds: 12.96 becomes 130
    // tenths and then "13.0". Putting the point in by hand keeps the locale's decimal comma out.
    const auto t = static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * 10.0));
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

} // namespace

std::string FormatLastRelease(const LastRelease& last)
{
    // An unknown value is written as nothing after the equals sign, which the parser can tell from
    // a measured 0.
    const auto optional = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string(); };
    // ParseLastRelease finds the values by line position as well as by key, so a line added,
    // dropped or moved here needs a new format word and a matching change there.
    return std::string(kFormat) + "\nended=" + std::to_string(last.ended)
        + "\nusage_after=" + std::to_string(last.usageAfter) + "\nthreshold=" + std::to_string(last.threshold)
        + "\nestimate_mb=" + optional(last.estimateMB) + "\ngain_mb=" + optional(last.gainMB)
        + "\nstopped=" + (last.stopped ? "1" : "0") + "\n";
}

std::optional<LastRelease> ParseLastRelease(std::string_view text)
{
    // Version 1 had the first three values alone: still read.
    const std::vector<std::string_view> lines = splitLines(text);
    // The line counts are settled before a line is looked up, so the fixed indexes below stay in
    // range: four lines for the first format, seven for the present one.
    const bool first = lines.size() == 4 && lines[0] == kFirstFormat;
    if (!first && (lines.size() != 7 || lines[0] != kFormat)) {
        return std::nullopt;
    }
    const auto valueText = [&](size_t i, std::string_view key) -> std::optional<std::string_view> {
        // The length is tested before the character after the key is read. For "ended=5" the key
        // is five long, the sixth character is the equals sign and "5" is returned; "ended="
        // returns an empty text, not nullopt.
        if (!lines[i].starts_with(key) || lines[i].size() < key.size() + 1 || lines[i][key.size()] != '=') {
            return std::nullopt;
        }
        return lines[i].substr(key.size() + 1);
    };
    const auto value = [&](size_t i, std::string_view key) -> std::optional<int64_t> {
        const auto v = valueText(i, key);
        return v ? wholeNumber(*v) : std::nullopt;
    };
    const auto ended = value(1, "ended");
    const auto usage = value(2, "usage_after");
    const auto threshold = value(3, "threshold");
    // The same range as the /ABOVE= switch for the threshold and a percentage for the usage;
    // wholeNumber has already turned down negative values.
    if (!ended || !usage || !threshold || *usage > 100 || *threshold < 1 || *threshold > 99) {
        return std::nullopt;
    }
    LastRelease last;
    last.ended = *ended;
    last.usageAfter = *usage;
    last.threshold = *threshold;
    // The first format ends here: estimate, gain and stopped keep the defaults of LastRelease.
    if (first) {
        return last;
    }
    // Empty when not known; the gain may be below zero.
    const auto known = [&](size_t i, std::string_view key, bool sign, std::optional<int64_t>& out) {
        const auto v = valueText(i, key);
        if (!v) {
            return false;
        }
        // Empty is valid and leaves the value unset. False is kept for a wrong key or text that is
        // no number, which makes the whole record invalid.
        if (v->empty()) {
            return true;
        }
        // wholeNumber refuses negative values, so the sign is taken off first and put back after:
        // "-12" is read as 12 and stored as -12. The estimate is read without this, so a minus
        // there is an error.
        const bool negative = sign && v->starts_with('-');
        const auto magnitude = wholeNumber(negative ? v->substr(1) : *v);
        if (!magnitude) {
            return false;
        }
        out = negative ? -*magnitude : *magnitude;
        return true;
    };
    const auto stopped = value(6, "stopped");
    if (!known(4, "estimate_mb", false, last.estimateMB) || !known(5, "gain_mb", true, last.gainMB) || !stopped
        || *stopped > 1) {
        return std::nullopt;
    }
    last.stopped = *stopped == 1;
    return last;
}

BackOff CheckBackOff(const os::StateFile& state, int64_t now, int64_t gap)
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
    } else if (now - last->ended < last->HoldsBackFor(gap)) {
        b.holdingBack = last;
    }
    return b;
}

std::u16string NoGainLine(const LastRelease& last, int64_t gap)
{
    const std::u16string until = localTime(last.ended + last.HoldsBackFor(gap));
    if (last.usageAfter < last.threshold) {
        // Below the threshold, but for a moment: it gained less than half of what it was to.
        return tr(u"前回の開放（%1）で増えた使用可能メモリは %2 MB で、見込みの %3 MB の半分に届かなかったため、%4 "
                  "まで開放しません。",
                  {localTime(last.ended), number(last.gainMB.value_or(0)), number(last.estimateMB.value_or(0)), until});
    }
    return tr(u"前回の開放は %1 にメモリ使用量 %2 % で終わり、/ABOVE=%3 を下回らなかったため、%4 まで開放しません。",
              {localTime(last.ended), number(last.usageAfter), number(last.threshold), until});
}

std::u16string GapLine(const LastRelease& last, int64_t gap)
{
    return tr(u"前回の開放（%1）から %2 分たっていないため、%3 まで開放しません。",
              {localTime(last.ended), number(gap / 60), localTime(last.ended + last.HoldsBackFor(gap))});
}

std::u16string NothingToGainLine(const ReleaseEstimate& e)
{
    const auto mb = [](int64_t bytes) { return number(bytes / (int64_t{1} << 20)); };
    std::u16string line = tr(u"開放で増やせる使用可能メモリは %1 MB で、開放に値する %2 MB に届かないため、"
                             "メモリを開放しませんでした。",
                             {mb(e.gain), mb(e.least)});
    // At most one explanation is added. When swap is counted and has room left, the first sentence
    // stands alone.
    if (!e.swapCounted) {
        line += tr(u"ここでの開放は空いている物理メモリだけを使い、プログラムのメモリをページ ファイルへ移しません。");
    } else if (e.swapRoom == 0) {
        line += tr(u"キャッシュはもともと使用可能に数えられており、プログラムのメモリはスワップの空き（予備を除く）"
                   "へしか移せません。");
    }
    return line;
}

std::u16string SkipLine(const RunOutcome& run)
{
    switch (run.reason) {
    case RunReason::NoGainRecently:
        return run.last ? NoGainLine(*run.last, run.gapSeconds) : std::u16string();
    case RunReason::ReleasedRecently:
        return run.last ? GapLine(*run.last, run.gapSeconds) : std::u16string();
    case RunReason::NothingToGain:
        return run.estimate ? NothingToGainLine(*run.estimate) : std::u16string();
    default:
        return {};
    }
}

std::u16string OtherReleaseLine(const LastRelease& last)
{
    return tr(u"ほかの Zelnor（/ABOVE=%1）が %2 にメモリを開放しました。開放後のメモリ使用量は %3 % です。",
              {number(last.threshold), localTime(last.ended), number(last.usageAfter)});
}

namespace {

// The position is the RunReason value. These words go into the record line and the metrics labels,
// where scripts match them, so changing one changes the output they read. A run without a reason
// has an empty word.
constexpr std::string_view kReasonWords[] = {
    "",
    "below-threshold",
    "no-gain-recently",
    "released-recently",
    "nothing-to-gain",
    "figures-unreadable",
    "bad-threshold",
    "already-running",
    "lock-unavailable",
    "window-closed",
    "display-lost",
    "no-room-memory",
    "no-room-cgroup",
    "no-room-commit",
    "room-ran-out-memory",
    "room-ran-out-cgroup",
    "room-ran-out-commit",
    "total-unknown",
    "reserve-refused",
    "claim-refused",
    "ended-by-system",
    "claim-stalled",
    "another-release",
    "terminated",
    "unexpected",
};
// Checks the count and not the order: two words swapped would still compile.
static_assert(std::size(kReasonWords) == kRunReasons);

constexpr std::string_view kResultWords[] = {"completed", "stopped", "skipped", "refused"};
static_assert(std::size(kResultWords) == static_cast<size_t>(RunOutcome::Result::Refused) + 1);

} // namespace

std::string_view RunReasonWord(RunReason reason)
{
    // A value past the end reads as the last word, "unexpected". ResultWord has no such limit and
    // needs a real enumerator.
    return kReasonWords[std::min(static_cast<size_t>(reason), kRunReasons - 1)];
}

ExitStatus ExitStatusFor(RunReason reason)
{
    switch (reason) {
    case RunReason::None:
    case RunReason::BelowThreshold:
    case RunReason::NoGainRecently:
    case RunReason::ReleasedRecently:
    case RunReason::NothingToGain:
    case RunReason::AnotherRelease:
        return kExitDone;
    case RunReason::BadThreshold:
        return kExitUsage;
    case RunReason::NoRoomMemory:
    case RunReason::NoRoomCgroup:
    case RunReason::NoRoomCommit:
    case RunReason::RoomRanOutMemory:
    case RunReason::RoomRanOutCgroup:
    case RunReason::RoomRanOutCommit:
        return kExitNoRoom;
    case RunReason::AlreadyRunning:
        return kExitAnotherCopy;
    case RunReason::WindowClosed:
    case RunReason::DisplayLost:
    case RunReason::Terminated:
        return kExitEnded;
    case RunReason::FiguresUnreadable:
    case RunReason::LockUnavailable:
    case RunReason::TotalUnknown:
    case RunReason::ReserveRefused:
    case RunReason::ClaimRefused:
    case RunReason::EndedBySystem:
    case RunReason::ClaimStalled:
    case RunReason::Unexpected:
        break;
    }
    return kExitFailed;
}

std::string_view ResultWord(RunOutcome::Result result)
{
    return kResultWords[static_cast<size_t>(result)];
}

// Completed is asked first, so whatever the limit and failure fields hold then plays no part. The
// same limit gives two reasons depending on when it was met: for the cgroup, no-room-cgroup before
// claiming and room-ran-out-cgroup during it.
RunReason StopReason(const ReleaseResult& r)
{
    // By HeadroomLimit (None and Memory alike: memory) and by ReleaseFailure.
    static constexpr RunReason refused[]
        = {RunReason::NoRoomMemory, RunReason::NoRoomMemory, RunReason::NoRoomCgroup, RunReason::NoRoomCommit};
    static constexpr RunReason ranOut[] = {RunReason::RoomRanOutMemory, RunReason::RoomRanOutMemory,
                                           RunReason::RoomRanOutCgroup, RunReason::RoomRanOutCommit};
    static constexpr RunReason failures[]
        = {RunReason::Unexpected,     RunReason::TotalUnknown,   RunReason::FiguresUnreadable,
           RunReason::ReserveRefused, RunReason::ClaimRefused,   RunReason::EndedBySystem,
           RunReason::ClaimStalled,   RunReason::AnotherRelease, RunReason::Unexpected};
    // The table for claims that ran out of room is indexed by the same enumeration, so it must
    // grow together with this one.
    static_assert(std::size(refused) == static_cast<size_t>(HeadroomLimit::Commit) + 1);
    static_assert(std::size(failures) == static_cast<size_t>(ReleaseFailure::Unexpected) + 1);
    // A value past a table's end takes its last entry.
    const auto pick = [](const auto& table, auto value) {
        return table[std::min(static_cast<size_t>(value), std::size(table) - 1)];
    };
    if (r.completed) {
        return RunReason::None;
    }
    switch (r.stop) {
    case ReleaseStop::Refused:
        return pick(refused, r.limit);
    case ReleaseStop::Stopped:
        return pick(ranOut, r.limit);
    // A result that neither completed nor gives a stop is treated as a failure; with no failure
    // named either, it comes out as unexpected.
    case ReleaseStop::None:
    case ReleaseStop::Failed:
        break;
    }
    return pick(failures, r.failure);
}

// For a run that ends before reading memory: the figures stay unset, so the record line leaves
// them empty instead of showing zeros.
RunOutcome UnmeasuredRun(RunOutcome::Result result, RunReason reason, std::optional<int64_t> threshold)
{
    RunOutcome run;
    run.result = result;
    run.reason = reason;
    run.threshold = threshold;
    return run;
}

namespace {
// A name (host, version) as one word of the record.
std::string recordWord(const std::string& host)
{
    std::string word = host;
    for (char& c : word) {
        // The record separates fields by spaces and keys by equals signs, so a name must hold
        // neither: "web 01" becomes "web_01". The test goes byte by byte, so a character of
        // several UTF-8 bytes becomes as many underscores.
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
    // Wall-clock time, because the value is saved and compared by later runs. That clock can be
    // set back, which is why CheckBackOff tests for an end in the future.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Works on its own copy, so the caller's outcome stays unstamped. Without this step the time stays
// unset, and the record line leaves it empty.
RunOutcome StampRecord(RunOutcome run, int64_t now)
{
    run.time = now;
    run.host = toUtf8(os::platform().HostName());
    run.version = ZELNOR_VERSION_TEXT;
    return run;
}

std::string RecordLine(const RunOutcome& r)
{
    // Both arguments are worked out before the call, known or not. That is why the code below
    // falls back to default figures and guards its use of the optional values.
    const auto figure = [](bool known, const std::string& value) { return known ? value : std::string(); };
    // A refused run reads nothing; a skipped one claims nothing.
    const bool known = r.before.has_value() && r.result != RunOutcome::Result::Refused;
    // Figures read afterwards count only when a release took place, so a skipped run leaves
    // usage_after and free_after_mb empty even if they were filled in.
    const bool knownAfter = r.after.has_value() && r.Released();
    const bool released = r.Released() && known;
    const MemoryFigures before = r.before.value_or(MemoryFigures{});
    const MemoryFigures after = r.after.value_or(MemoryFigures{});
    // PrintLastRun recognises a saved line by this first key. The keys are all written for every
    // run, with nothing after the equals sign where a value is unknown, so readers find the same
    // fields each time.
    std::string line = "time=" + figure(r.time > 0, isoTime(r.time));
    line += " host=" + recordWord(r.host);
    line += " version=" + recordWord(r.version);
    line += " result=" + std::string(ResultWord(r.result));
    line += " reason=" + std::string(RunReasonWord(r.reason));
    line += " usage_before=" + figure(known, std::to_string(before.usagePercent));
    line += " usage_after=" + figure(knownAfter, std::to_string(after.usagePercent));
    // From KB to bytes and then to whole MB: 1536 KB give "1".
    line += " free_before_mb=" + figure(known, megabytes(before.freeKB * 1024));
    line += " free_after_mb=" + figure(knownAfter, megabytes(after.freeKB * 1024));
    line += " claimed_mb=" + figure(released, megabytes(r.release.claimedBytes));
    line += " seconds=" + figure(released, tenths(r.seconds));
    line += " threshold=" + figure(r.threshold.has_value(), std::to_string(r.threshold.value_or(0)));
    line += " last_ended=" + figure(r.last.has_value(), isoTime(r.last ? r.last->ended : 0));
    line += " last_usage=" + figure(r.last.has_value(), std::to_string(r.last ? r.last->usageAfter : 0));
    const auto effect = [&](const std::optional<int64_t>& bytes) {
        // Signed, unlike the amounts above, because available memory can fall during a release and
        // the record has to show that.
        return figure(released && bytes.has_value(), signedMegabytes(bytes.value_or(0)));
    };
    line += " available_gain_mb=" + effect(r.effect.availableGain);
    line += " cache_dropped_mb=" + effect(r.effect.cacheDropped);
    line += " swapped_mb=" + effect(r.effect.swapped);
    return line;
}

// Sets the result, reason, release and duration alone; the figures, the effect and the threshold
// are left as the caller has them.
void RecordRelease(RunOutcome& run, const ReleaseResult& result, double seconds)
{
    run.result = result.completed ? RunOutcome::Result::Completed : RunOutcome::Result::Stopped;
    run.reason = StopReason(result);
    if (run.reason == RunReason::AnotherRelease) {
        // Another copy was releasing: this one had nothing to do.
        run.result = RunOutcome::Result::Skipped;
    }
    run.release = result;
    run.seconds = seconds;
}

ReleaseEffect EffectOf(const os::MemoryAccounting& before, const os::MemoryAccounting& after)
{
    // A change needs both readings: if one is missing the effect is unknown, which is not the same
    // as no change.
    const auto change = [](const std::optional<int64_t>& from, const std::optional<int64_t>& to) {
        return from && to ? std::optional<int64_t>(*to - *from) : std::nullopt;
    };
    ReleaseEffect e;
    e.availableGain = change(before.available, after.available);
    if (const auto cache = change(before.fileCache, after.fileCache)) {
        // A cache going from 500 MB to 300 MB changes by -200, so 200 were dropped. One that grew
        // counts as 0, whereas the available gain above keeps its sign.
        e.cacheDropped = std::max<int64_t>(-*cache, 0);
    }
    if (const auto out = change(before.swappedOut, after.swappedOut)) {
        e.swapped = std::max<int64_t>(*out, 0);
    } else if (const auto free = change(before.swapFree, after.swapFree)) {
        // Without the count of memory swapped out, the fall in free swap stands in for it: from
        // 900 MB free to 700 gives 200 swapped.
        e.swapped = std::max<int64_t>(-*free, 0);
    }
    return e;
}

std::u16string GainLine(const ReleaseEffect& e)
{
    // Without the gain there is nothing to weigh the costs against, so the line is left out;
    // OutcomeNotice then shows the free memory alone.
    if (!e.availableGain) {
        return {};
    }
    const auto mb = [](int64_t bytes) { return number(bytes / (int64_t{1} << 20)); };
    const int64_t cache = e.cacheDropped.value_or(0);
    const int64_t swapped = e.swapped.value_or(0);
    // Less than one megabyte would read as "+0 MB", so it goes to the wording for no gain below,
    // together with a loss.
    if (*e.availableGain >= (int64_t{1} << 20)) {
        // Costs under one megabyte are left out. A gain of 800 MB with 300 MB of cache dropped and
        // 500 MB swapped names both in one pair of brackets; with neither there are no brackets.
        std::u16string costs;
        if (cache >= (int64_t{1} << 20)) {
            costs = tr(u"キャッシュ %1 MB を手放し", {mb(cache)});
        }
        if (swapped >= (int64_t{1} << 20)) {
            if (!costs.empty()) {
                costs += tr(u"、");
            }
            costs += tr(u"%1 MB をスワップへ", {mb(swapped)});
        }
        std::u16string line = tr(u"使用可能 +%1 MB", {mb(*e.availableGain)});
        if (!costs.empty()) {
            line += tr(u"（%1）", {costs});
        }
        return line;
    }
    std::u16string line = tr(u"使用可能メモリは増えませんでした（%1 MB）。", {mb(*e.availableGain)});
    if (cache >= (int64_t{1} << 20)) {
        line += tr(u"手放したキャッシュ %1 MB は、もともと使用可能に数えられていました。", {mb(cache)});
    }
    return line;
}

std::u16string GainFigure(const ReleaseEffect& e)
{
    if (!e.availableGain) {
        return {};
    }
    const int64_t mb = *e.availableGain / (int64_t{1} << 20);
    // The sign is decided after cutting to whole megabytes, so a gain of half a megabyte is shown
    // as 0 without a plus.
    std::u16string figure = mb > 0 ? u"+" : u"";
    figure += number(mb);
    return tr(u"使用可能 %1 MB", {figure});
}

TrayNotice OutcomeNotice(const RunOutcome& o)
{
    TrayNotice notice{u"Zelnor", {}, false};
    if (o.reason == RunReason::AnotherRelease) {
        notice.text = StopMessage(o.release); // another copy's release under way
        notice.stop = true;
        return notice;
    }
    if (o.result == RunOutcome::Result::Skipped) {
        notice.text = SkipLine(o);
        return notice;
    }
    if (!o.Released() || !o.before) {
        notice.text = o.reason == RunReason::FiguresUnreadable ? FiguresUnreadableText() : std::u16string();
        notice.stop = true;
        return notice;
    }
    if (o.result == RunOutcome::Result::Stopped) {
        notice.text = StopMessage(o.release);
        notice.stop = true;
    } else if (o.before && o.after) {
        notice.text = tr(u"メモリを開放しました：空き %1 MB → %2 MB",
                         {number(o.before->freeKB / 1024), number(o.after->freeKB / 1024)});
        // What it gained comes first, in the system's own terms.
        if (const std::u16string gain = GainLine(o.effect); !gain.empty()) {
            std::u16string text = gain;
            text += u'\n';
            text += notice.text;
            notice.text = text;
        }
    } else {
        // A figure that could not be read is said so, never shown as 0 MB.
        notice.text = tr(u"メモリを開放しました（開放後のメモリ情報を取得できませんでした）");
    }
    if (o.intervalMinutes) {
        notice.text = tr(u"%1 分ごとの定期開放です。", {number(*o.intervalMinutes)}) + u"\n" + notice.text;
    } else if (o.threshold) {
        notice.text = tr(u"メモリ使用量が /ABOVE=%1 以上のまま %2 秒続きました。",
                         {number(*o.threshold), number(o.sustainSeconds.value_or(kDefaultSustainSeconds))})
            + u"\n" + notice.text;
    }
    return notice;
}

namespace {
// A label value in the text format: backslash, double quote and line end escaped.
std::string labelValue(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // One pass over the text, so a backslash added here is not escaped again: a"b becomes
        // a\"b.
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
    // The sign is written separately because whole-number division would lose it: -5 / 100 is 0,
    // and the text must be "-0.05".
    std::string text = percent < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    // The zero pads a single digit: 7 gives "0.07" and 83 gives "0.83".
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
    // At least one digit is required, so "-" and "." fail. A minus counts only at the start, and
    // "1e9" or "NaN" are turned down.
    return digit;
}

// One metric family: its help and type, then its samples (name and labels, value).
void family(std::string& out, const char* name, const char* help,
            const std::vector<std::pair<std::string, std::string>>& samples)
{
    // A family without samples leaves out its help and type lines too, so an unknown value has no
    // trace in the file.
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

// Gets the last completed release back out of the metrics file, so that a later run which releases
// nothing can write those figures again. They stay as text and are copied without being rounded a
// second time.
std::optional<ReleaseMetrics> ReleaseMetricsIn(std::string_view text)
{
    ReleaseMetrics m;
    // The names must match those MetricsText writes. The space at the end ties each to a sample
    // without labels and to the full name, and the help and type lines begin with "#" and do not
    // match.
    const std::pair<std::string_view, std::string*> wanted[] = {
        {"zelnor_last_release_timestamp_seconds ", &m.ended},
        {"zelnor_release_claimed_bytes ", &m.claimedBytes},
        {"zelnor_release_duration_seconds ", &m.seconds},
        {"zelnor_release_available_gain_bytes ", &m.availableGainBytes},
        {"zelnor_release_cache_dropped_bytes ", &m.cacheDroppedBytes},
        {"zelnor_release_swapped_bytes ", &m.swappedBytes},
    };
    for (const std::string_view line : splitLines(text)) {
        for (const auto& [prefix, value] : wanted) {
            if (line.starts_with(prefix) && numeric(line.substr(prefix.size()))) {
                *value = std::string(line.substr(prefix.size()));
            }
        }
    }
    // The end, the amount and the duration are written together, so without one of them the rest
    // is not used. The three effect values may be missing, as the system does not tell them
    // everywhere.
    if (m.ended.empty() || m.claimedBytes.empty() || m.seconds.empty()) {
        return std::nullopt;
    }
    return m;
}

std::string MetricsText(const RunOutcome& r, const std::optional<ReleaseMetrics>& previous)
{
    // The same conditions as in RecordLine, so the file and the record agree on which figures are
    // known.
    const bool known = r.before.has_value() && r.result != RunOutcome::Result::Refused;
    const bool knownAfter = r.after.has_value() && r.Released();
    const bool released = r.Released() && known;
    const MemoryFigures before = r.before.value_or(MemoryFigures{});
    const MemoryFigures after = r.after.value_or(MemoryFigures{});
    using Samples = std::vector<std::pair<std::string, std::string>>;
    std::string out;
    family(out, "zelnor_last_run_timestamp_seconds", "When Zelnor's last run ended, in seconds since 1970 (UTC).",
           {{"", std::to_string(r.time)}});
    family(out, "zelnor_last_run_info",
           "How the last run ended: result completed, stopped, skipped or refused, and the record line's reason.",
           {{"{result=\"" + std::string(ResultWord(r.result)) + "\",reason=\"" + labelValue(RunReasonWord(r.reason))
                 + "\"}",
             "1"}});
    family(out, "zelnor_build_info", "The version of Zelnor that wrote this file.",
           {{"{version=\"" + labelValue(r.version) + "\"}", "1"}});
    family(out, "zelnor_threshold_ratio", "The last run's /ABOVE= threshold (0 to 1), when it had one.",
           r.threshold ? Samples{{"", ratio(*r.threshold)}} : Samples{});
    // Figures below zero (nothing a kernel reports) read as zero, as in the record line.
    const auto bytes = [](int64_t value) { return std::to_string(std::max<int64_t>(value, 0)); };
    // The reading before the release is preferred and the one after it serves when that is
    // missing. Zero stands for unknown, and the metric is then left out.
    const int64_t totalKB = known ? before.totalKB : knownAfter ? after.totalKB : 0;
    family(out, "zelnor_memory_total_bytes", "Physical memory, as the last run read it.",
           totalKB > 0 ? Samples{{"", bytes(totalKB * 1024)}} : Samples{});
    Samples free;
    Samples usage;
    // An unread figure is left out, never written as zero.
    for (const auto& [when, read, figures] :
         {std::tuple{"before", known, before}, std::tuple{"after", knownAfter, after}}) {
        if (read) {
            free.emplace_back(std::string("{when=\"") + when + "\"}", bytes(figures.freeKB * 1024));
            usage.emplace_back(std::string("{when=\"") + when + "\"}", ratio(figures.usagePercent));
        }
    }
    family(out, "zelnor_memory_free_bytes", "Free (available) physical memory before and after the last run's release.",
           free);
    family(out, "zelnor_memory_usage_ratio", "Memory usage (0 to 1) before and after the last run's release.", usage);
    // The older release's figures stay unless this run completed one: a stopped, skipped or
    // refused run must not wipe or replace them.
    std::optional<ReleaseMetrics> release = previous;
    if (released && r.result == RunOutcome::Result::Completed) {
        // Within this block the name is a function and hides the flag declared above. It writes
        // the sign, so a fall in available memory survives, where the bytes function would make it
        // 0.
        const auto known = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string(); };
        // Filled by position: end, claimed bytes, duration, gain, cache, swap. The order must
        // follow the members of ReleaseMetrics.
        release = ReleaseMetrics{std::to_string(r.time),        bytes(r.release.claimedBytes), tenths(r.seconds),
                                 known(r.effect.availableGain), known(r.effect.cacheDropped),  known(r.effect.swapped)};
    }
    if (release) {
        family(out, "zelnor_release_claimed_bytes", "Memory the last completed release claimed at its peak.",
               {{"", release->claimedBytes}});
        family(out, "zelnor_release_duration_seconds", "How long the last completed release took.",
               {{"", release->seconds}});
        family(out, "zelnor_last_release_timestamp_seconds",
               "When the last completed release ended, in seconds since 1970 (UTC).", {{"", release->ended}});
        // Its effect, where the system told it (the gain may be below zero).
        const auto ifKnown = [](const std::string& v) { return v.empty() ? Samples{} : Samples{{"", v}}; };
        family(out, "zelnor_release_available_gain_bytes",
               "What the last completed release added to available memory (below zero when it fell).",
               ifKnown(release->availableGainBytes));
        family(out, "zelnor_release_cache_dropped_bytes",
               "File cache the last completed release made the system give up.", ifKnown(release->cacheDroppedBytes));
        family(out, "zelnor_release_swapped_bytes", "Memory the last completed release moved to swap.",
               ifKnown(release->swappedBytes));
    }
    return out;
}

std::u16string PublishMetrics(const RunOutcome& run, const std::u16string& folder)
{
    if (folder.empty()) {
        return tr(u"--textfile-dir にフォルダーが指定されていません。");
    }
    // Read before the write below replaces the file, since the last completed release's figures
    // are carried over from it. A file that is missing or unreadable does not prevent the writing;
    // the new one simply starts without them.
    const os::StateFile before = os::platform().ReadSharedFile(folder, kMetricsFile);
    const std::optional<ReleaseMetrics> previous
        = before.status == os::StateFile::Status::Read ? ReleaseMetricsIn(before.text) : std::nullopt;
    const std::u16string failure = os::platform().WriteSharedFile(folder, kMetricsFile, MetricsText(run, previous));
    // An empty text means success, here as in WriteSharedFile.
    return failure.empty() ? failure : tr(u"メトリクスのファイルを書けませんでした: %1。", {failure});
}

void PrintOut(const std::u16string& text)
{
    std::printf("%s\n", toUtf8(replaceAll(text, u"\r\n", u"\n")).c_str());
    // Standard output to a pipe or a file is held back until its buffer fills, so it is flushed
    // for the reader to get the text at once.
    std::fflush(stdout);
}

void Warn(const std::u16string& text)
{
    // Goes to standard error, so that scripts reading the record from standard output do not meet
    // warnings there.
    std::fprintf(stderr, "Zelnor: %s\n", toUtf8(oneLine(text)).c_str());
}

void PrintRecord(const RunOutcome& run, const std::optional<std::u16string>& textfileDir, int64_t now)
{
    const RunOutcome stamped = StampRecord(run, now);
    const std::string line = RecordLine(stamped);
    PrintOut(fromUtf8(line));
    // Where standard output reaches nobody (a scheduled task on Windows), the
    // system's log has the record.
    const ExitStatus status = ExitStatusFor(run.reason);
    os::platform().LogEvent(status == kExitDone                                 ? os::Platform::LogLevel::Information
                                : status == kExitFailed || status == kExitUsage ? os::Platform::LogLevel::Error
                                                                                : os::Platform::LogLevel::Warning,
                            fromUtf8(line));
    if (const std::u16string failure = os::platform().WriteStateFile(kLastRunFile, line + "\n"); !failure.empty()) {
        Warn(tr(u"最後の実行の記録を保存できませんでした: %1。", {failure}));
    }
    PublishRun(stamped, textfileDir);
}

// Returns the exit status: 0 when a line was shown, 1 otherwise, with the reason on standard
// error.
int PrintLastRun()
{
    const os::StateFile last = os::platform().ReadStateFile(kLastRunFile);
    switch (last.status) {
    // The prefix test comes first and rules out an empty text, so stepping back from the end below
    // is valid. The first line feed must also be the last character, which turns down a second
    // line and a line cut off before its end.
    case os::StateFile::Status::Read:
        // One line of ours (printable ASCII alone), or nothing shown as if it were one.
        if (last.text.starts_with("time=") && last.text.size() <= 4096 && last.text.find('\n') == last.text.size() - 1
            && std::all_of(last.text.begin(), last.text.end() - 1, [](char c) { return c >= ' ' && c <= '~'; })) {
            // PrintOut ends the line itself, so the saved line feed is taken off to avoid an empty
            // line.
            PrintOut(fromUtf8(last.text.substr(0, last.text.size() - 1)));
            return 0;
        }
        Warn(tr(u"%1 の内容が正しくありません。", {last.path}));
        return 1;
    case os::StateFile::Status::Missing:
        Warn(tr(u"まだ実行の記録がありません（%1 がありません）。", {last.path}));
        return 1;
    case os::StateFile::Status::Unreadable:
        Warn(tr(u"最後の実行の記録を読めませんでした: %1。", {last.problem}));
        return 1;
    }
    return 1;
}

void PublishRun(const RunOutcome& run, const std::optional<std::u16string>& folder)
{
    if (!folder) {
        return;
    }
    // The run's own result and status stand whatever happens to the file.
    if (const std::u16string failure = PublishMetrics(run, *folder); !failure.empty()) {
        Warn(failure);
        os::platform().LogEvent(os::Platform::LogLevel::Warning, failure);
    }
}
