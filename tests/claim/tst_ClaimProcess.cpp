// The release's claim in a process of its own (zelnor-claim): the steps, the
// out-of-memory preference carried by that process alone, its end by the system
// told as a stop, and nothing of it left behind.
#include "FakeEventLoop.h"
#include "claim/ClaimProcess.h"
#include "memory/AZelnor.h"
#include "platform/linux/LinuxPlatform.h"

#include "TestText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t MiB = int64_t{1} << 20;

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The claim's process started by this one (`name`, still running), or -1.
pid_t workerPid(const std::string& name = "zelnor-claim")
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(" + name + ")") == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != 'Z') {
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    return -1;
}

// Anonymous memory mapped into `pid`, from its page tables: exact at once, where
// VmRSS's counters may lag behind a free by many megabytes.
int64_t anonymousOf(pid_t pid)
{
    std::istringstream rollup(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Anonymous:", 0) == 0) {
            return std::stoll(line.substr(10)) * 1024;
        }
    }
    return -1;
}

// Holds `pid` still with SIGSTOP; true once the kernel has stopped it.
bool holdStill(pid_t pid)
{
    if (::kill(pid, SIGSTOP) != 0) {
        return false;
    }
    for (int i = 0; i < 2000; ++i) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            return false;
        }
        if (stat.size() > close + 2 && stat[close + 2] == 'T') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// Waits until the claim's process `name` has ended (up to 20 s): what a window
// that is behind sees. False when it still runs.
bool waitForWorkerEnd(const std::string& name = "zelnor-claim")
{
    for (int i = 0; i < 2000; ++i) {
        if (workerPid(name) == -1) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string oomScoreOf(const std::string& pid)
{
    std::string text = readFile("/proc/" + pid + "/oom_score_adj");
    return text.substr(0, text.find('\n'));
}

constexpr int64_t kTotal = 256 * MiB; // a release of 128 MiB

// Watches this program's claim process until it holds `bytes` of anonymous
// memory, more than its own start ever maps (under the address sanitizer too),
// so blocks are really claimed; then, with it held still (SIGSTOP) and the
// amount looked at again (a claim over and freed meanwhile does not count),
// runs `act` once. `act` reads, ends or continues the process; left alone, it
// stays stopped. Steps are drawn behind the claim, so a step is no moment to
// look at it: the claim may be over by then.
class ClaimWatcher {
public:
    ClaimWatcher(int64_t bytes, std::function<void(pid_t)> act)
        : m_thread([this, bytes, act = std::move(act)] {
            while (!m_over) {
                const pid_t pid = workerPid();
                if (pid > 0 && anonymousOf(pid) >= bytes && holdStill(pid)) {
                    if (anonymousOf(pid) >= bytes) {
                        act(pid);
                        m_acted = pid;
                        return;
                    }
                    ::kill(pid, SIGCONT);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        })
    {
    }
    ~ClaimWatcher() { finish(); }
    ClaimWatcher(const ClaimWatcher&) = delete;
    ClaimWatcher& operator=(const ClaimWatcher&) = delete;

    // Stops watching; the process acted on, or -1 when the claim was too quick.
    pid_t finish()
    {
        m_over = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_acted;
    }

private:
    std::atomic<bool> m_over = false;
    pid_t m_acted = -1;
    std::thread m_thread;
};

// A runtime folder of the test's own: the release's guard there is nobody
// else's (other tests release at the same time).
struct OwnRuntime {
    std::string folder = (std::filesystem::temp_directory_path() / "zelnor-claim-XXXXXX").string();
    std::string before;
    bool had = false;
    OwnRuntime()
    {
        REQUIRE(::mkdtemp(folder.data()) != nullptr);
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) {
            had = true;
            before = value;
        }
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~OwnRuntime()
    {
        if (had) {
            ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Linux's platform installed: a release takes its guard there.
struct WithLinux {
    OwnRuntime runtime;
    linuxos::LinuxPlatform platform{{}};
    WithLinux() { os::setPlatform(&platform); }
    ~WithLinux() { os::setPlatform(nullptr); }
};

struct Fixture {
    FakeEventLoop events;
    OwnRuntime runtime;
    linuxos::LinuxPlatform platform{{}};
    const ClaimRunner worker = ClaimInWorker(ZELNOR_CLAIM_WORKER);
    Fixture() { os::setPlatform(&platform); }
    ~Fixture() { os::setPlatform(nullptr); }
};

} // namespace

// The claim's process is looked at while it holds blocks: a watcher holds it
// still (SIGSTOP) once two blocks are mapped into it, reads it, and lets it go.
TEST_CASE_FIXTURE(Fixture, "a release through the claim's own process")
{
    const std::string ownBefore = oomScoreOf("self");
    const auto plan = PlanRelease(kTotal);
    REQUIRE(plan);
    std::vector<int16_t> steps;
    std::string claimerScore;
    std::string ownDuring;
    int64_t claimerResident = 0;
    const int64_t twoBlocks = 2 * static_cast<int64_t>(plan->blockBytes);
    ClaimWatcher watcher(twoBlocks, [&](pid_t pid) {
        claimerScore = oomScoreOf(std::to_string(pid));
        claimerResident = anonymousOf(pid);
        ownDuring = oomScoreOf("self");
        ::kill(pid, SIGCONT);
    });
    const ReleaseResult r = ReleaseMemory(
        kTotal, [&](int16_t percent) { steps.push_back(percent); }, worker);
    const pid_t claimer = watcher.finish();
    if (!r.completed) {
        MESSAGE("no room for 128 MiB here: " << toUtf8(StopLine(r)));
        return;
    }
    CHECK(steps == std::vector<int16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    CHECK(r.claimedBytes == r.neededBytes);
    CHECK(workerPid() == -1); // freeing is the worker's end
    CHECK(oomScoreOf("self") == ownBefore);
    if (claimer <= 0) {
        MESSAGE("the claim was too quick to be looked at while it held a block");
        return;
    }
    CHECK(claimerScore == "1000"); // the claim's process is the kernel's first choice while it holds blocks
    CHECK(ownDuring == ownBefore); // this one never is
    CHECK(claimerResident >= twoBlocks); // the blocks are there, not here
}

TEST_CASE_FIXTURE(Fixture, "the claim's process ended by the system is a stop, with what was claimed")
{
    const auto plan = PlanRelease(kTotal);
    REQUIRE(plan);
    std::vector<int16_t> steps;
    // As the kernel's out-of-memory killer would, while blocks are held.
    ClaimWatcher watcher(2 * static_cast<int64_t>(plan->blockBytes), [](pid_t pid) { ::kill(pid, SIGKILL); });
    const ReleaseResult r = ReleaseMemory(
        kTotal, [&](int16_t percent) { steps.push_back(percent); }, worker);
    const bool killed = watcher.finish() > 0;
    if (r.stop == ReleaseStop::Refused) {
        MESSAGE("no room for 128 MiB here: " << toUtf8(StopLine(r)));
        return;
    }
    if (!killed) {
        MESSAGE("the claim was over before it could be looked at: nothing left to end");
        return;
    }
    // Every step told before the end is drawn, in order.
    CHECK(std::is_sorted(steps.begin(), steps.end()));
    CHECK(steps.front() == 10);
    CHECK(steps.back() < 100);
    CHECK(!r.completed);
    CHECK(r.stop == ReleaseStop::Failed);
    CHECK(r.failure == ReleaseFailure::EndedBySystem);
    CHECK(r.neededBytes > 0);
    CHECK(r.claimedBytes >= r.neededBytes / 10);
    CHECK(r.claimedBytes < r.neededBytes);
    CHECK(StopLine(r).find(u"システムが打ち切り（メモリの上限か不足）") != std::u16string::npos);
    CHECK(workerPid() == -1);
}

// Ended in the middle of a block: the amount told is what the process held when
// it was ended, the five whole blocks and the part of the sixth it had claimed,
// not the last step's; also when the window was still drawing the first step
// when it died: every step told is drawn, in order, and then the stop.
TEST_CASE("the claim's process ended in the middle of a block tells what it held")
{
    FakeEventLoop events;
    WithLinux installed;
    const auto plan = PlanRelease(kTotal);
    REQUIRE(plan);
    const int64_t block = static_cast<int64_t>(plan->blockBytes);
    for (const bool windowBehind : {false, true}) {
        INFO("the window behind: " << windowBehind);
        std::vector<int16_t> steps;
        bool endedWhileDrawing = false;
        const ReleaseResult r = ReleaseMemory(
            kTotal,
            [&](int16_t percent) {
                if (windowBehind && percent == 10) {
                    endedWhileDrawing = waitForWorkerEnd("cut_claim");
                }
                steps.push_back(percent);
            },
            ClaimInWorker(ZELNOR_CUT_CLAIM));
        CHECK(endedWhileDrawing == windowBehind);
        CHECK(steps == std::vector<int16_t>{10, 20, 30, 40, 50});
        CHECK(r.stop == ReleaseStop::Failed);
        CHECK(r.failure == ReleaseFailure::EndedBySystem);
        CHECK(r.neededBytes == 10 * block);
        CHECK(r.claimedBytes == 5 * block + block / 2);
        const std::u16string held = std::u16string(u"、").append(number((5 * block + block / 2) >> 20)).append(u" / ");
        CHECK(StopLine(r).find(held) != std::u16string::npos);
    }
}

// A window that draws slowly never holds the claim back: while the first step is
// still being drawn the claim's process claims everything, frees it and ends;
// the bar still gets every step, in order, and the release its outcome.
TEST_CASE_FIXTURE(Fixture, "a window that draws slowly never holds the claim back")
{
    std::vector<int16_t> steps;
    bool claimEndedDuringFirstStep = false;
    const auto step = [&](int16_t percent) {
        if (percent == 10) {
            claimEndedDuringFirstStep = waitForWorkerEnd();
        }
        steps.push_back(percent);
    };
    const ReleaseResult r = ReleaseMemory(kTotal, step, worker);
    if (!r.completed && r.stop != ReleaseStop::Failed) {
        MESSAGE("no room for 128 MiB here: " << toUtf8(StopLine(r)));
        return;
    }
    CHECK(claimEndedDuringFirstStep);
    CHECK(r.completed);
    CHECK(r.claimedBytes == r.neededBytes);
    CHECK(steps == std::vector<int16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
}

// A claim that tells nothing for the stall time is stuck: the time since the last
// message counts, each message starting it again, a drawing that took long included.
TEST_CASE("a claim is stuck once nothing has come for the stall time")
{
    using namespace std::chrono_literals;
    const ProgressWatch::Clock::time_point t0{};
    struct Row {
        const char* name;
        std::vector<std::chrono::milliseconds> heard; // after t0
        std::chrono::milliseconds now;
        std::chrono::milliseconds left;
    };
    const Row rows[] = {
        {"at the start", {}, 0ms, 30000ms},
        {"nothing yet after 29.999 s", {}, 29999ms, 1ms},
        {"nothing yet after 30 s: stuck", {}, 30000ms, 0ms},
        {"long after: stuck, never below zero", {}, 90000ms, 0ms},
        {"a message starts the time again", {20000ms}, 45000ms, 5000ms},
        {"the last of several counts", {1000ms, 2000ms, 31000ms}, 60000ms, 1000ms},
        {"30 s after the last message: stuck", {1000ms, 2000ms}, 32000ms, 0ms},
        {"a message out of order does not take time back", {5000ms, 4000ms}, 34000ms, 1000ms},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        ProgressWatch watch(t0, kClaimStallTime);
        for (const auto at : row.heard) {
            watch.Heard(t0 + at);
        }
        CHECK(watch.Left(t0 + row.now) == row.left);
    }
}

// A claim's process that is stopped (SIGSTOP, or stuck in the kernel) never
// keeps the release waiting: after the stall time it is ended, nothing of it is
// left, and the stop says what was held.
TEST_CASE_FIXTURE(Fixture, "a stopped claim's process is ended after the stall time")
{
    const ClaimRunner stallsSoon = ClaimInWorker(ZELNOR_CLAIM_WORKER, std::chrono::milliseconds(1500));
    const auto plan = PlanRelease(kTotal);
    REQUIRE(plan);
    std::vector<int16_t> steps;
    std::chrono::steady_clock::time_point started;
    // Held still while blocks are held, and left so.
    ClaimWatcher watcher(2 * static_cast<int64_t>(plan->blockBytes),
                         [&](pid_t) { started = std::chrono::steady_clock::now(); });
    const ReleaseResult r = ReleaseMemory(
        kTotal, [&](int16_t percent) { steps.push_back(percent); }, stallsSoon);
    const auto ended = std::chrono::steady_clock::now();
    const pid_t stopped = watcher.finish();
    const double seconds = std::chrono::duration<double>(ended - started).count();
    if (r.stop == ReleaseStop::Refused) {
        MESSAGE("no room for 128 MiB here: " << toUtf8(StopLine(r)));
        return;
    }
    if (stopped == -1) {
        MESSAGE("the claim was over before it could be looked at: nothing left to stop");
        return;
    }
    INFO("ended " << seconds << " s after the stop");
    CHECK(std::is_sorted(steps.begin(), steps.end()));
    CHECK(steps.back() < 100);
    CHECK(r.stop == ReleaseStop::Failed);
    CHECK(r.failure == ReleaseFailure::Stalled);
    CHECK(r.claimedBytes >= r.neededBytes / 10);
    CHECK(r.claimedBytes < r.neededBytes);
    CHECK(seconds >= 1.4);
    CHECK(seconds < 15);
    CHECK(workerPid() == -1); // ended and waited for
    CHECK(::kill(stopped, 0) != 0);
}

TEST_CASE("the claim's process that cannot start is told, naming it")
{
    FakeEventLoop events;
    WithLinux installed;
    const ReleaseResult r = ReleaseMemory(
        kTotal, [](int16_t) {}, ClaimInWorker("/nonexistent/zelnor-claim"));
    CHECK(r.stop == ReleaseStop::Failed);
    CHECK(r.failure == ReleaseFailure::Unexpected);
    CHECK(r.detail.find(u"/nonexistent/zelnor-claim") != std::u16string::npos);
    CHECK(r.claimedBytes == 0);
}

TEST_CASE("the claim's process refuses to be run by hand")
{
    struct Row {
        const char* name;
        std::string arguments;
    };
    const std::string self = std::to_string(::getpid());
    const Row rows[] = {
        {"no arguments", ""},
        {"no socket from Zelnor", std::string(" ").append(self).append(" 268435456")},
        {"a total that is not a number", std::string(" ").append(self).append(" lots")},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const int status
            = std::system((std::string(ZELNOR_CLAIM_WORKER) + row.arguments + " 2>/dev/null 3<&-").c_str());
        REQUIRE(WIFEXITED(status));
        CHECK(WEXITSTATUS(status) == 2);
    }
}

TEST_CASE("an outcome crosses between the processes whole")
{
    ReleaseResult r;
    r.stop = ReleaseStop::Stopped;
    r.limit = HeadroomLimit::Cgroup;
    r.failure = ReleaseFailure::None;
    r.neededBytes = 12053 * MiB;
    r.roomBytes = 820 * MiB;
    r.reserveBytes = 102 * MiB;
    r.claimedBytes = 2048 * MiB;
    r.swapCounted = false;
    r.detail = std::u16string(300, u'あ'); // longer than the message holds
    const ReleaseResult back = ResultOf(DoneMessage(r));
    CHECK(back.stop == r.stop);
    CHECK(back.limit == r.limit);
    CHECK(back.neededBytes == r.neededBytes);
    CHECK(back.roomBytes == r.roomBytes);
    CHECK(back.reserveBytes == r.reserveBytes);
    CHECK(back.claimedBytes == r.claimedBytes);
    CHECK(back.swapCounted == r.swapCounted);
    CHECK(StopMessage(back) == StopMessage(r));
    CHECK(!back.detail.empty());
    CHECK(back.detail.size() < r.detail.size());
    CHECK(back.detail.find(u'\uFFFD') == std::u16string::npos); // cut at a whole character
    // Figures out of range from a broken message are kept inside the enumerations.
    ClaimMessage broken = DoneMessage(r);
    broken.stop = 99;
    broken.failure = 99;
    CHECK(ResultOf(broken).stop == ReleaseStop::Failed);
    CHECK(ResultOf(broken).failure == ReleaseFailure::Unexpected);
}
