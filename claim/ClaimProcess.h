#pragma once

// The release's claim in a process of its own (Linux): the blocks are held by
// zelnor-claim, which alone carries the raised out-of-memory preference. Should
// the kernel end it (a memory limit dropped, memory ran short), Zelnor survives
// and tells it as a stop, with what had been claimed.

#include "memory/MMemoryCheck.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

/// What the claim's process tells Zelnor: each step, then the outcome.
struct ClaimMessage {
    enum Kind : uint32_t { Step = 1, Done = 2, Claimed = 3 };
    uint32_t kind = 0;
    int32_t percent = 0; // Step
    int64_t claimedBytes = 0; // Step, Claimed and Done
    // Done: the rest of the outcome
    uint32_t completed = 0;
    uint32_t stop = 0;
    uint32_t limit = 0;
    uint32_t failure = 0;
    uint32_t swapCounted = 1;
    int64_t neededBytes = 0;
    int64_t roomBytes = 0;
    int64_t reserveBytes = 0;
    int64_t tellingMicros = 0; // how long the claim spent handing its messages over
    char detail[256] = {}; // UTF-8, cut short
};

ClaimMessage DoneMessage(const ReleaseResult& result);
ReleaseResult ResultOf(const ClaimMessage& done);

/// How long a claim may go without telling a step or an amount before it counts
/// as stuck: far longer than a step takes however short memory is (a step is a
/// few megabytes, or about ten milliseconds of claiming).
constexpr std::chrono::milliseconds kClaimStallTime{30000};

/// Whether the claim still comes in, as its messages arrive: stuck once nothing
/// has come for the stall time.
class ProgressWatch {
public:
    using Clock = std::chrono::steady_clock;
    ProgressWatch(Clock::time_point start, std::chrono::milliseconds stallTime);
    /// A step or an amount arrived at `now`.
    void Heard(Clock::time_point now);
    /// How long the next message may still take at `now`; zero once stuck.
    std::chrono::milliseconds Left(Clock::time_point now) const;

private:
    Clock::time_point m_last;
    std::chrono::milliseconds m_stallTime;
};

/// Where the time of a claim through its process went besides claiming, in
/// seconds: what a benchmark shows.
struct ClaimTimes {
    double starting = 0; // from the start until the process's first message
    double telling = 0; // the process handing its messages over (waiting while Zelnor lags)
    double drawingBehind = 0; // from the outcome until every step told was drawn
};

/// A runner for a release that has `workerProgram` (zelnor-claim) claim. A claim
/// that tells nothing for `stallTime` is ended and told as a stop of its own.
/// `timed`, when given, hears where each claim's time went.
ClaimRunner ClaimInWorker(std::string workerProgram, std::chrono::milliseconds stallTime = kClaimStallTime,
                          std::function<void(const ClaimTimes&)> timed = {});

/// In the claim's process: tells Zelnor one message, without waiting for it to be
/// shown. False when Zelnor has gone.
bool TellProgram(ClaimMessage::Kind kind, int32_t percent, int64_t claimedBytes);

/// zelnor-claim's own work, with the arguments it was started with; its exit status.
int RunClaimWorker(int argc, char* argv[]);
