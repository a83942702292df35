#include "claim/ClaimProcess.h"

#include "platform/CheckedMath.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/WorkerProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

ClaimMessage DoneMessage(const ReleaseResult& r)
{
    ClaimMessage m;
    m.kind = ClaimMessage::Done;
    m.claimedBytes = r.claimedBytes;
    m.completed = r.completed ? 1 : 0;
    m.stop = static_cast<uint32_t>(r.stop);
    m.limit = static_cast<uint32_t>(r.limit);
    m.failure = static_cast<uint32_t>(r.failure);
    m.swapCounted = r.swapCounted ? 1 : 0;
    m.neededBytes = r.neededBytes;
    m.roomBytes = r.roomBytes;
    m.reserveBytes = r.reserveBytes;
    const std::string detail = toUtf8(r.detail);
    size_t length = std::min(detail.size(), sizeof m.detail - 1);
    while (length < detail.size() && length > 0 && (static_cast<unsigned char>(detail[length]) & 0xC0) == 0x80) {
        --length; // never half a character
    }
    std::memcpy(m.detail, detail.data(), length);
    return m;
}

ReleaseResult ResultOf(const ClaimMessage& m)
{
    ReleaseResult r;
    r.completed = m.completed != 0;
    r.stop = static_cast<ReleaseStop>(std::min<uint32_t>(m.stop, static_cast<uint32_t>(ReleaseStop::Failed)));
    r.limit = static_cast<HeadroomLimit>(std::min<uint32_t>(m.limit, static_cast<uint32_t>(HeadroomLimit::Commit)));
    r.failure
        = static_cast<ReleaseFailure>(std::min<uint32_t>(m.failure, static_cast<uint32_t>(ReleaseFailure::Unexpected)));
    r.swapCounted = m.swapCounted != 0;
    r.neededBytes = m.neededBytes;
    r.roomBytes = m.roomBytes;
    r.reserveBytes = m.reserveBytes;
    r.claimedBytes = m.claimedBytes;
    r.detail = fromUtf8(std::string(m.detail, strnlen(m.detail, sizeof m.detail)));
    return r;
}

ProgressWatch::ProgressWatch(Clock::time_point start, std::chrono::milliseconds stallTime)
    : m_last(start)
    , m_stallTime(stallTime)
{
}

void ProgressWatch::Heard(Clock::time_point now)
{
    m_last = std::max(m_last, now);
}

std::chrono::milliseconds ProgressWatch::Left(Clock::time_point now) const
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
    return std::max(m_stallTime - waited, std::chrono::milliseconds(0));
}

ClaimRunner ClaimInWorker(std::string workerProgram, std::chrono::milliseconds stallTime)
{
    return [workerProgram, stallTime](int64_t totalPhys, const ClaimProgress& step) {
        ReleaseResult result;
        result.stop = ReleaseStop::Failed;
        if (const auto plan = PlanRelease(totalPhys)) {
            result.neededBytes = checked::mul<int64_t>(static_cast<int64_t>(plan->blockBytes), 10).value_or(0);
        }
        const auto worker = linuxos::WorkerProcess::start(workerProgram, {std::to_string(totalPhys)});
        if (!worker) {
            result.failure = ReleaseFailure::Unexpected;
            result.detail = tr(u"%1 を起動できません", {fromUtf8(workerProgram)});
            return result;
        }
        ClaimMessage m;
        ProgressWatch watch(ProgressWatch::Clock::now(), stallTime);
        while (true) {
            using Received = linuxos::WorkerProcess::Received;
            const Received got = worker->receive(&m, sizeof m, watch.Left(ProgressWatch::Clock::now()));
            if (got == Received::Gone) {
                break;
            }
            if (got == Received::TimedOut) {
                // Stopped, or stuck in the kernel: it is ended (and waited for)
                // as the worker goes, with everything it holds.
                result.failure = ReleaseFailure::Stalled;
                return result;
            }
            watch.Heard(ProgressWatch::Clock::now());
            if (m.kind == ClaimMessage::Step) {
                result.claimedBytes = m.claimedBytes;
                step(static_cast<int16_t>(m.percent), m.claimedBytes);
                const char drawn = 1; // the claim goes on once the step is shown
                worker->send(&drawn, 1);
                watch.Heard(ProgressWatch::Clock::now()); // a slow drawing is no stuck claim
            } else if (m.kind == ClaimMessage::Claimed) {
                result.claimedBytes = m.claimedBytes;
            } else if (m.kind == ClaimMessage::Done) {
                return ResultOf(m);
            }
        }
        // Gone without its outcome: the system ended it (the kernel's
        // out-of-memory killer, at a memory limit or in a shortage).
        result.failure = ReleaseFailure::EndedBySystem;
        return result;
    };
}

bool TellProgram(ClaimMessage::Kind kind, int32_t percent, int64_t claimedBytes)
{
    ClaimMessage m;
    m.kind = kind;
    m.percent = percent;
    m.claimedBytes = claimedBytes;
    char drawn = 0;
    return linuxos::sendToProgram(&m, sizeof m)
        && (kind != ClaimMessage::Step || linuxos::receiveFromProgram(&drawn, 1));
}

int RunClaimWorker(int argc, char* argv[])
{
    char* end = nullptr;
    const long long total = argc == 3 ? std::strtoll(argv[2], &end, 10) : 0;
    if (argc != 3 || end == argv[2] || *end != '\0' || total <= 0 || !linuxos::becomeWorker(argv[1])) {
        std::fputs("zelnor-claim: started by Zelnor for a release; not to be run by hand.\n", stderr);
        return 2;
    }
    linuxos::LinuxPlatform platform({});
    os::setPlatform(&platform);
    const auto tell = [](ClaimMessage::Kind kind, int16_t percent, int64_t claimed) {
        if (!TellProgram(kind, percent, claimed)) {
            ::_exit(0); // Zelnor has gone: the blocks go with this process
        }
    };
    const ReleaseResult result = ClaimAndFree(
        total, [&](int16_t percent, int64_t claimed) { tell(ClaimMessage::Step, percent, claimed); },
        [&](int64_t claimed) { tell(ClaimMessage::Claimed, 0, claimed); });
    const ClaimMessage done = DoneMessage(result);
    return linuxos::sendToProgram(&done, sizeof done) ? 0 : 1;
}
