#pragma once

// MAutoRun, what an unattended release remembers and records: the back-off after
// a threshold release that did not help, and the one-line record of each run.

#include "memory/MMemoryCheck.h"
#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The back-off's file in the user's state folder.
inline constexpr char16_t kLastReleaseFile[] = u"last-release";

/// How long a threshold release that did not help holds back the next one.
constexpr int64_t kBackOffSeconds = 3600;

/// How the last threshold release ended.
struct LastRelease {
    int64_t ended = 0; // seconds since 1970-01-01 UTC
    int64_t usageAfter = 0; // percent, as the report computes it
    int64_t threshold = 0; // the /ABOVE= value it ran with
    /// The usage came down below the threshold.
    bool Helped() const { return usageAfter < threshold; }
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
BackOff CheckBackOff(const os::StateFile& state, int64_t now);

/// Why a threshold release was skipped: when and at what usage the last one ended
/// (in local time), and until when nothing is released.
std::u16string NoGainLine(const LastRelease& last);

/// The record of one unattended run.
struct RunRecord {
    enum class Result { Completed, Stopped, Skipped, Refused };
    // When (seconds since 1970, UTC; 0: not known), on which machine, by which
    // version: stamped as the record is written (StampRecord).
    int64_t time = 0;
    std::string host;
    std::string version;
    Result result = Result::Completed;
    // Stopped, Skipped and Refused: one word (RecordReason, "below-threshold",
    // "no-gain-recently", "figures-unreadable", "bad-threshold", "already-running")
    std::string reason;
    bool measured = true; // the figures below were read (a refused run has none)
    std::optional<int64_t> threshold; // the /ABOVE= value, when given
    int64_t usageBefore = 0; // percent
    int64_t freeBeforeKB = 0;
    int64_t totalKB = 0; // physical memory (for the metrics file; the line has none)
    // Completed and Stopped:
    int64_t usageAfter = 0;
    int64_t freeAfterKB = 0;
    int64_t claimedBytes = 0; // the most the release held
    double seconds = 0;
    // Skipped for no gain: the release that did not help.
    std::optional<LastRelease> last;
};

/// The time now, in seconds since 1970 (UTC).
int64_t SecondsNow();

/// `run` stamped with the time `now` (seconds since 1970), this machine's name
/// and the program's version, as every record is written.
RunRecord StampRecord(RunRecord run, int64_t now);

/// The record of a run that read no figures: `result` for `reason`, with the
/// /ABOVE= value when one was given.
RunRecord UnmeasuredRun(RunRecord::Result result, std::string reason, std::optional<int64_t> threshold = {});

/// The record as one line of "key=value" words, without the line end: always the
/// same keys in the same order (time host version result reason usage_before
/// usage_after free_before_mb free_after_mb claimed_mb seconds threshold
/// last_ended last_usage), a figure the run does not have as an empty value.
/// Megabytes are 1,048,576 bytes, rounded down; seconds have one decimal, with a
/// point whatever the locale; times are UTC in ISO 8601; the host keeps to
/// letters, digits, '.', '-' and '_' (any other character becomes '_').
std::string RecordLine(const RunRecord& record);

/// Why a release stopped, as one word for the record.
std::string RecordReason(const ReleaseResult& result);

/// `run` given how its release went: completed or stopped (and why), what it
/// claimed at most and how long it took.
void RecordRelease(RunRecord& run, const ReleaseResult& result, double seconds);

/// The metrics file a run leaves in a collector's textfile folder
/// (--textfile-dir), in the Prometheus text format.
inline constexpr char16_t kMetricsFile[] = u"zelnor.prom";

/// The last completed release as a metrics file shows it, kept from one file to
/// the next: the values as they were written.
struct ReleaseMetrics {
    std::string ended; // seconds since 1970
    std::string claimedBytes;
    std::string seconds;
};

/// The last completed release in a metrics file written before; nullopt unless
/// all three of its values are there and are numbers.
std::optional<ReleaseMetrics> ReleaseMetricsIn(std::string_view text);

/// The metrics file for `run` (stamped): when it ended, how (result and reason
/// as in the record line), the figures it read (bytes, usage as a ratio), and
/// the last completed release: this run when it completed, else `previous`.
/// Figures a run does not have are left out, not written as zero.
std::string MetricsText(const RunRecord& run, const std::optional<ReleaseMetrics>& previous);

/// Writes the metrics file for `run` (stamped) into `folder`, keeping the last
/// completed release of the file there before. Empty when written; else why
/// not, as one line for standard error.
std::u16string PublishMetrics(const RunRecord& run, const std::u16string& folder);
