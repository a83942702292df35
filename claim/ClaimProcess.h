#pragma once

// The release's claim in a process of its own (Linux): the blocks are held by
// zelnor-claim, which alone carries the raised out-of-memory preference. Should
// the kernel end it (a memory limit dropped, memory ran short), Zelnor survives
// and tells it as a stop, with what had been claimed.

#include "memory/MMemoryCheck.h"

#include <cstdint>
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
    char detail[256] = {}; // UTF-8, cut short
};

ClaimMessage DoneMessage(const ReleaseResult& result);
ReleaseResult ResultOf(const ClaimMessage& done);

/// A runner for a release that has `workerProgram` (zelnor-claim) claim.
ClaimRunner ClaimInWorker(std::string workerProgram);

/// In the claim's process: tells Zelnor one message; a step waits until Zelnor
/// has shown it. False when Zelnor has gone.
bool TellProgram(ClaimMessage::Kind kind, int32_t percent, int64_t claimedBytes);

/// zelnor-claim's own work, with the arguments it was started with; its exit status.
int RunClaimWorker(int argc, char* argv[]);
