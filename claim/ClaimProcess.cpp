/*
 * Runs a memory claim in a separate worker process and holds both ends of the conversation. The
 * program's end starts the worker, reads its messages under a stall limit, passes steps to a
 * painter thread and turns the last message, a silence or a disappearance into one ReleaseResult.
 * The worker's end runs the claim and sends each step, then the outcome. Both ends share the
 * ClaimMessage layout, so a field added to the outcome has to be written in DoneMessage and read
 * back in ResultOf.
 */
#include "claim/ClaimProcess.h"

#include "platform/CheckedMath.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/WorkerProcess.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

// Flattens the outcome into plain fields that can be sent as raw bytes; ResultOf is its inverse.
// Only the detail text can lose anything, as it is cut to fit its array.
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
    // detail[length] is the first byte left out. If it is a UTF-8 continuation byte (10xxxxxx),
    // the cut falls inside a character: when it is the third byte of a three-byte character,
    // length goes back by two and the whole character is dropped. A text that fits skips the loop.
    while (length < detail.size() && length > 0 && (static_cast<unsigned char>(detail[length]) & 0xC0) == 0x80) {
        --length; // never half a character
    }
    std::memcpy(m.detail, detail.data(), length);
    return m;
}

// The numbers come from another process, so each enum value is capped before the cast: a stop
// beyond Failed reads as Failed. strnlen keeps the read inside the array even if no terminator is
// there.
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

// Takes the later of the two times, so an older reading can't move the deadline back.
void ProgressWatch::Heard(Clock::time_point now)
{
    m_last = std::max(m_last, now);
}

// What remains of the stall time since the last message, never negative: with 5000 ms allowed,
// 1200 ms of silence leave 3800 and 6000 ms leave 0.
std::chrono::milliseconds ProgressWatch::Left(Clock::time_point now) const
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
    return std::max(m_stallTime - waited, std::chrono::milliseconds(0));
}

namespace {

// Draws the claim's steps on a thread of its own, each once and in order, so that
// the claim never waits for the window: steps that come while one is being drawn
// wait their turn here, not in the claim.
class StepPainter {
public:
    // Keeps a reference to the drawing function, not a copy, so that function must outlive the
    // painter.
    explicit StepPainter(const ClaimProgress& draw)
        : m_draw(draw)
    {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: each step is drawn as it comes.
        }
    }
    // Joins the thread on early exits too, since destroying a joinable std::thread ends the
    // program. Steps still queued are drawn first; an error not collected by Finish is dropped.
    ~StepPainter() { stop(); }
    StepPainter(const StepPainter&) = delete;
    StepPainter& operator=(const StepPainter&) = delete;

    /// Never waits for the drawing.
    void Post(int16_t percent, int64_t claimedBytes)
    {
        // Without a thread the drawing happens right here, and what it throws leaves through Post
        // instead of being kept for Finish.
        if (!m_thread.joinable()) {
            m_draw(percent, claimedBytes);
            return;
        }
        std::lock_guard lock(m_mutex);
        m_pending.push_back({percent, claimedBytes});
        m_changed.notify_one();
    }
    /// Returns once every step posted has been drawn, passing on what a drawing threw.
    void Finish()
    {
        stop();
        // Read without the mutex: after the join no other thread can touch it.
        if (m_error) {
            std::rethrow_exception(std::exchange(m_error, nullptr));
        }
    }

private:
    struct Step {
        int16_t percent;
        int64_t claimedBytes;
    };
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            // The predicate also covers a notification sent before the wait began. Closing alone
            // doesn't end the loop; the queue has to be empty as well.
            m_changed.wait(lock, [this] { return m_closing || !m_pending.empty(); });
            if (m_pending.empty()) {
                return; // closing, and everything drawn
            }
            const Step step = m_pending.front();
            m_pending.pop_front();
            if (m_error) {
                continue; // the window went wrong: the claim still goes on to its end
            }
            // The lock is released while drawing so that Post can add steps meanwhile, and taken
            // again on both paths because the loop expects to hold it.
            lock.unlock();
            try {
                m_draw(step.percent, step.claimedBytes);
            } catch (...) {
                lock.lock();
                m_error = std::current_exception();
                continue;
            }
            lock.lock();
        }
    }
    // May be called twice, as Finish and then the destructor do: after the first join the thread
    // is no longer joinable.
    void stop()
    {
        if (!m_thread.joinable()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            m_changed.notify_one();
        }
        m_thread.join();
    }

    const ClaimProgress& m_draw;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Step> m_pending;
    bool m_closing = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: started once everything above is ready
};

} // namespace

// The returned runner holds its own copies of the program name, stall time and callback, so it can
// outlive this call and be used repeatedly. The callback is optional, and isn't reached if the
// worker can't start or a drawing threw.
ClaimRunner ClaimInWorker(std::string workerProgram, std::chrono::milliseconds stallTime,
                          std::function<void(const ClaimTimes&)> timed)
{
    return [workerProgram, stallTime, timed](int64_t totalPhys, const ClaimProgress& step) {
        using Clock = std::chrono::steady_clock;
        const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
        const Clock::time_point started = Clock::now();
        ClaimTimes times;
        ReleaseResult result;
        // Failed is preset for the ends decided here: no start, a stall, a disappearance. Those
        // add only a failure reason and keep the last claimedBytes heard, while a Done message
        // replaces the whole result.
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
        StepPainter painter(step);
        // However the claim ends, every step it told is drawn before the outcome.
        const auto outcome = [&](const ReleaseResult& r) {
            const Clock::time_point ended = Clock::now();
            painter.Finish();
            if (timed) {
                times.drawingBehind = since(ended);
                timed(times);
            }
            return r;
        };
        while (true) {
            using Received = linuxos::WorkerProcess::Received;
            // Waits only for what is left of the stall time. Any message renews it, so the limit
            // is on silence, not on the length of the claim.
            const Received got = worker->receive(&m, sizeof m, watch.Left(ProgressWatch::Clock::now()));
            if (got == Received::Gone) {
                break;
            }
            if (got == Received::TimedOut) {
                // Stopped, or stuck in the kernel: it is ended (and waited for)
                // as the worker goes, with everything it holds.
                result.failure = ReleaseFailure::Stalled;
                return outcome(result);
            }
            watch.Heard(ProgressWatch::Clock::now());
            // Zero means nothing has been heard yet, so only the first message sets it.
            if (times.starting == 0) {
                times.starting = since(started);
            }
            if (m.kind == ClaimMessage::Step) {
                result.claimedBytes = m.claimedBytes;
                painter.Post(static_cast<int16_t>(m.percent), m.claimedBytes);
            } else if (m.kind == ClaimMessage::Claimed) {
                result.claimedBytes = m.claimedBytes;
            } else if (m.kind == ClaimMessage::Done) {
                times.telling = static_cast<double>(m.tellingMicros) / 1e6;
                return outcome(ResultOf(m));
            }
        }
        // Gone without its outcome: the system ended it (the kernel's
        // out-of-memory killer, at a memory limit or in a shortage).
        result.failure = ReleaseFailure::EndedBySystem;
        return outcome(result);
    };
}

bool TellProgram(ClaimMessage::Kind kind, int32_t percent, int64_t claimedBytes)
{
    ClaimMessage m;
    m.kind = kind;
    m.percent = percent;
    m.claimedBytes = claimedBytes;
    return linuxos::sendToProgram(&m, sizeof m);
}

// Exit codes: 2 when the arguments or becomeWorker refuse, 1 when the outcome can't be sent,
// otherwise 0.
int RunClaimWorker(int argc, char* argv[])
{
    char* end = nullptr;
    const long long total = argc == 3 ? std::strtoll(argv[2], &end, 10) : 0;
    // The checks run left to right: end is looked at only once argc is 3, and becomeWorker is
    // called only for a whole positive number. "123x" is refused because end stops at the x.
    if (argc != 3 || end == argv[2] || *end != '\0' || total <= 0 || !linuxos::becomeWorker(argv[1])) {
        std::fputs("zelnor-claim: started by Zelnor for a release; not to be run by hand.\n", stderr);
        return 2;
    }
    linuxos::LinuxPlatform platform({});
    os::setPlatform(&platform);
    std::chrono::steady_clock::duration telling{};
    const auto tell = [&telling](ClaimMessage::Kind kind, int16_t percent, int64_t claimed) {
        const auto started = std::chrono::steady_clock::now();
        if (!TellProgram(kind, percent, claimed)) {
            ::_exit(0); // Zelnor has gone: the blocks go with this process
        }
        telling += std::chrono::steady_clock::now() - started;
    };
    const ReleaseResult result = ClaimAndFree(
        total, [&](int16_t percent, int64_t claimed) { tell(ClaimMessage::Step, percent, claimed); },
        [&](int64_t claimed) { tell(ClaimMessage::Claimed, 0, claimed); });
    ClaimMessage done = DoneMessage(result);
    // The sum covers steps and Claimed messages only; sending this last message can't be included,
    // as the figure travels inside it.
    done.tellingMicros = std::chrono::duration_cast<std::chrono::microseconds>(telling).count();
    return linuxos::sendToProgram(&done, sizeof done) ? 0 : 1;
}
