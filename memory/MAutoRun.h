#pragma once

// MAutoRun, what an unattended release remembers and records: the back-off after
// a threshold release that did not help, and the one-line record of each run.

#include "memory/MMemoryCheck.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The back-off's file in the user's state folder.
inline constexpr char16_t kLastReleaseFile[] = u"last-release";

/// How long a threshold release that did not help holds back the next one.
constexpr int64_t kBackOffSeconds = 3600;

/// The least time between two threshold releases, whatever the first gained,
/// unless the resident copy's settings say otherwise (gap=).
constexpr int64_t kGapSeconds = 600;

/// How the last threshold release ended.
struct LastRelease {
    LastRelease() = default;
    LastRelease(int64_t ended, int64_t usageAfter, int64_t threshold)
        : ended(ended)
        , usageAfter(usageAfter)
        , threshold(threshold)
    {
    }
    int64_t ended = 0; // seconds since 1970-01-01 UTC
    int64_t usageAfter = 0; // percent, as the report computes it
    int64_t threshold = 0; // the /ABOVE= value it ran with
    std::optional<int64_t> estimateMB; // what it was expected to add to available memory
    std::optional<int64_t> gainMB; // what it added, as measured (below zero when it fell)
    bool stopped = false; // it stopped short of room (another program's memory in the way)
    bool operator==(const LastRelease&) const = default;
    /// The usage came down below the threshold, and available memory grew by at
    /// least half of what was expected.
    bool Helped() const
    {
        const bool belowHalf = estimateMB && gainMB && *estimateMB > 0 && *gainMB * 2 < *estimateMB;
        return usageAfter < threshold && !belowHalf;
    }
    /// Whether the next waits for the gap alone: a release that helped, or a stop
    /// for room (tried again after the gap); one that did not help holds back for
    /// the back-off's hour, or the gap when that is longer.
    bool GapOnly() const { return Helped() || stopped; }
    int64_t HoldsBackFor(int64_t gap = kGapSeconds) const { return GapOnly() ? gap : std::max(kBackOffSeconds, gap); }
};

/// The state file's text: "key=value" lines, the format's version first.
std::string FormatLastRelease(const LastRelease& last);

/// The state file read back; nullopt unless every line is one of ours with a
/// value in range (a file written by another version is not guessed at).
std::optional<LastRelease> ParseLastRelease(std::string_view text);

/// What the state says of a threshold release at `now` (seconds since 1970).
struct BackOff {
    std::optional<LastRelease> holdingBack; // set: skip, because of this release
    std::u16string warning; // a state that could not be used, for standard error
};
BackOff CheckBackOff(const os::StateFile& state, int64_t now, int64_t gap = kGapSeconds);

/// Why a threshold release was skipped: when and at what usage the last one ended
/// (in local time), what it gained against what was expected, and until when
/// nothing is released.
std::u16string NoGainLine(const LastRelease& last, int64_t gap = kGapSeconds);

/// Why a threshold release was skipped within the gap after the last one.
std::u16string GapLine(const LastRelease& last, int64_t gap = kGapSeconds);

/// Why a threshold release was skipped as not worth a claim: what it could add
/// to available memory against the least worth one, and why it is no more.
std::u16string NothingToGainLine(const ReleaseEstimate& estimate);

struct RunOutcome;

/// Why `run` was skipped, in words: the back-off, the gap or the estimate
/// (empty for any other reason).
std::u16string SkipLine(const RunOutcome& run);

/// A threshold release that another copy made (an hourly run beside the
/// resident one): when, with which threshold, and the usage after it.
std::u16string OtherReleaseLine(const LastRelease& last);

/// Why a run did not complete, one word each in the record line, the metrics
/// file and the manual pages (RunReasonWord).
enum class RunReason {
    None, // completed
    // the run's own decisions and surroundings
    BelowThreshold,
    NoGainRecently,
    ReleasedRecently,
    NothingToGain,
    FiguresUnreadable,
    BadThreshold,
    AlreadyRunning,
    LockUnavailable,
    WindowClosed,
    DisplayLost,
    // the claim's stops
    NoRoomMemory,
    NoRoomCgroup,
    NoRoomCommit,
    RoomRanOutMemory,
    RoomRanOutCgroup,
    RoomRanOutCommit,
    TotalUnknown,
    ReserveRefused,
    ClaimRefused,
    EndedBySystem,
    ClaimStalled,
    AnotherRelease,
    Terminated, // the program was asked to end (a service manager's time limit)
    Unexpected,
};
constexpr size_t kRunReasons = static_cast<size_t>(RunReason::Unexpected) + 1;

/// The reason's word ("no-room-cgroup"; empty for None).
std::string_view RunReasonWord(RunReason reason);

/// Why a release stopped, as a reason (None when it completed).
RunReason StopReason(const ReleaseResult& result);

/// What a release changed in the system's own accounting, in bytes; empty where
/// the system does not tell: available memory gained (below zero when it fell),
/// file cache given up, memory moved to swap.
struct ReleaseEffect {
    std::optional<int64_t> availableGain;
    std::optional<int64_t> cacheDropped;
    std::optional<int64_t> swapped;
    bool operator==(const ReleaseEffect&) const = default;
};

/// The change from `before` to `after` a release. Swap from the count of pages
/// written out where the system keeps one, else from the fall of free swap.
ReleaseEffect EffectOf(const os::MemoryAccounting& before, const os::MemoryAccounting& after);

/// The gain said in words, first in every place that tells a release: what
/// available memory gained and at whose cost, or that it did not grow and why.
/// Empty when the gain is not known.
std::u16string GainLine(const ReleaseEffect& effect);

/// The gain alone, short enough for a small window ("使用可能 +2048 MB",
/// "使用可能 -48 MB"); empty when not known.
std::u16string GainFigure(const ReleaseEffect& effect);

/// How one run, or one release of a resident copy, went: decided once and shown
/// in every place that tells it (the record line, the metrics file, the
/// notification and tooltip, the automatic window).
struct RunOutcome {
    enum class Result { Completed, Stopped, Skipped, Refused };
    // When (seconds since 1970, UTC; 0: not known), on which machine, by which
    // version: stamped as the record is written (StampRecord).
    int64_t time = 0;
    std::string host;
    std::string version;
    Result result = Result::Completed;
    RunReason reason = RunReason::None;
    std::optional<int64_t> threshold; // the /ABOVE= value, when given
    std::optional<MemoryFigures> before; // the figures before, when read
    // Completed and Stopped:
    std::optional<MemoryFigures> after; // the figures after, when they could be read
    ReleaseResult release; // how the claim went: the most it held, the stop texts' facts
    ReleaseEffect effect; // what it changed, as the system counts it
    double seconds = 0;
    // Skipped for the back-off or the gap: the release before.
    std::optional<LastRelease> last;
    // An automatic release: what it was expected to gain, and how it was sized.
    std::optional<ReleaseEstimate> estimate;
    // The least gap after a release that the deciding copy keeps (gap=).
    int64_t gapSeconds = kGapSeconds;
    // A resident copy's threshold release: how long the usage had stayed at or
    // above the threshold (the settings' sustain=).
    std::optional<int64_t> sustainSeconds;
    // A resident copy's release every few minutes (the settings' interval=):
    // its minutes. Without a threshold it is planned against the usage it
    // started from, which it must bring down to have helped.
    std::optional<int64_t> intervalMinutes;

    /// A claim ran (completed or stopped part-way).
    bool Released() const { return result == Result::Completed || result == Result::Stopped; }
};

/// The result's word: completed, stopped, skipped, refused.
std::string_view ResultWord(RunOutcome::Result result);

/// The time now, in seconds since 1970 (UTC).
int64_t SecondsNow();

/// `run` stamped with the time `now` (seconds since 1970), this machine's name
/// and the program's version, as every record is written.
RunOutcome StampRecord(RunOutcome run, int64_t now);

/// How an unattended run ends, as its exit status: each kind its own, so that a
/// service manager, a scheduler or a script can tell a safe stop from a fault.
enum ExitStatus : int {
    kExitDone = 0, // released, or skipped as its rules say (threshold, back-off, another copy's release)
    kExitFailed = 1, // a fault: the figures, the lock, the system or the claim failed
    kExitUsage = 2, // not started: a bad command line, or no display for a window
    kExitNoRoom = 3, // stopped safely: no room to claim without putting other programs at risk
    kExitAnotherCopy = 4, // not started: another copy of Zelnor runs
    kExitEnded = 5, // ended from outside: asked to end, its window closed, its display gone
};

/// The exit status of a run that ended for `reason`.
ExitStatus ExitStatusFor(RunReason reason);

/// The outcome of a run that read no figures: `result` for `reason`, with the
/// /ABOVE= value when one was given.
RunOutcome UnmeasuredRun(RunOutcome::Result result, RunReason reason, std::optional<int64_t> threshold = {});

/// The record as one line of "key=value" words, without the line end: always the
/// same keys in the same order (time host version result reason usage_before
/// usage_after free_before_mb free_after_mb claimed_mb seconds threshold
/// last_ended last_usage available_gain_mb cache_dropped_mb swapped_mb), a
/// figure the run does not have as an empty value.
/// Megabytes are 1,048,576 bytes, rounded down; seconds have one decimal, with a
/// point whatever the locale; times are UTC in ISO 8601; the host keeps to
/// letters, digits, '.', '-' and '_' (any other character becomes '_').
std::string RecordLine(const RunOutcome& record);

/// `run` given how its release went: completed or stopped (and why), what it
/// claimed at most and how long it took.
void RecordRelease(RunOutcome& run, const ReleaseResult& result, double seconds);

/// How an outcome is told in a notification (and, on one line, the tooltip).
struct TrayNotice {
    std::u16string title;
    std::u16string text;
    bool stop = false;
    bool operator==(const TrayNotice&) const = default;
};
TrayNotice OutcomeNotice(const RunOutcome& outcome);

/// The metrics file a run leaves in a collector's textfile folder
/// (--textfile-dir), in the Prometheus text format.
inline constexpr char16_t kMetricsFile[] = u"zelnor.prom";

/// The last completed release as a metrics file shows it, kept from one file to
/// the next: the values as they were written.
struct ReleaseMetrics {
    std::string ended; // seconds since 1970
    std::string claimedBytes;
    std::string seconds;
    // Its effect as the system counted it; empty where not known.
    std::string availableGainBytes;
    std::string cacheDroppedBytes;
    std::string swappedBytes;
};

/// The last completed release in a metrics file written before; nullopt unless
/// all three of its values are there and are numbers.
std::optional<ReleaseMetrics> ReleaseMetricsIn(std::string_view text);

/// The metrics file for `run` (stamped): when it ended, how (result and reason
/// as in the record line), the figures it read (bytes, usage as a ratio), and
/// the last completed release: this run when it completed, else `previous`.
/// Figures a run does not have are left out, not written as zero.
std::string MetricsText(const RunOutcome& run, const std::optional<ReleaseMetrics>& previous);

/// Writes the metrics file for `run` (stamped) into `folder`, keeping the last
/// completed release of the file there before. Empty when written; else why
/// not, as one line for standard error.
std::u16string PublishMetrics(const RunOutcome& run, const std::u16string& folder);

/// `text` on standard output, its line ends as this system's, then flushed.
void PrintOut(const std::u16string& text);

/// One line on standard error, "Zelnor: " first.
void Warn(const std::u16string& text);

/// The last record line, kept in the user's state folder (zelnor-headless --last).
inline constexpr char16_t kLastRunFile[] = u"last-run";

/// Writes an unattended run's record line (stamped `now`) to standard output,
/// keeps it as the last run's (kLastRunFile) and, with --textfile-dir
/// (`textfileDir`), writes its metrics file (a failure told on standard error).
void PrintRecord(const RunOutcome& run, const std::optional<std::u16string>& textfileDir, int64_t now);

/// The last run's record line on standard output (zelnor-headless --last):
/// status 0; when there is none yet, or it cannot be read, why on standard
/// error and status 1.
int PrintLastRun();

/// Writes the metrics file of `run` (stamped) into `folder`, when one is given;
/// a failure is one line on standard error.
void PublishRun(const RunOutcome& run, const std::optional<std::u16string>& folder);
