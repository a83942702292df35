#pragma once

// MReleaseRun, the run below the windows: the switches read, the single-instance
// check, whether a release goes ahead (threshold and back-off, for the unattended
// run and the resident copy alike), the release itself measured before and
// after, and how it went recorded and published. The windows only show what it
// decides; zelnor-headless runs it with no window at all.

#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MMemoryCheck.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// The two clocks every rule reads: the steady one for how long something
/// lasted or until when it waits (it never jumps), the wall clock (seconds since
/// 1970, UTC) for what is written down. Tests set their own.
struct Clocks {
    std::function<std::chrono::steady_clock::time_point()> steady;
    std::function<int64_t()> wall;
};

/// The system's clocks.
Clocks SystemClocks();

/// The switches of `command`, the command line without the program's path.
/// A value runs to the next "/": "/ABOVE=80 /AUTO=1" and "/AUTO=1/ABOVE=80" work.
CommandSwitches ReadSwitches(const std::u16string& command);

/// Refuses a second copy, ending the program; an unattended run (as `switches`
/// say) records the refusal first. A plain or a resident ("/TRAY=1") start
/// while a resident copy runs opens that copy's window instead and ends with
/// status 0.
void CheckInstance(const CommandSwitches& switches, const Clocks& clocks);

/// A message of an unattended run shown in a window: nobody may be there to
/// click, so it closes by itself after five seconds.
void TellUnattended(const std::u16string& text, const std::u16string& title);

/// The back-off's say on a threshold release now: the state file read, a state
/// that could not be used told on standard error.
BackOff BackOffNow(const Clocks& clocks, int64_t gap = kGapSeconds);

/// A release, measured: the figures before (`before`, or read afresh), the
/// claim through `claim` with `progress` (`claimBytes`, or half of memory as it
/// is now), how long it took, the figures after and what it changed in the
/// system's accounting. Figures that cannot be read before end it as a stop that
/// claimed nothing (figures-unreadable); after, they are left out.
RunOutcome MeasuredRelease(const std::function<void(int16_t percent)>& progress, const ClaimRunner& claim,
                           const Clocks& clocks, std::optional<MemoryFigures> before = std::nullopt,
                           std::optional<int64_t> claimBytes = std::nullopt);

/// What an automatic release at `threshold` does, once the usage has reached
/// it: held back by the last one (the back-off, or the gap after any), skipped
/// as not worth a claim, or sized to what it can gain. `gap`: the least time
/// after any release (the resident copy's gap=).
struct AutomaticPlan {
    RunReason skip = RunReason::None; // None: it goes ahead, claiming estimate->claim
    std::optional<LastRelease> last; // the release that holds this one back
    std::optional<ReleaseEstimate> estimate; // unknown when the headroom cannot be read
};
AutomaticPlan PlanAutomatic(int64_t threshold, const Clocks& clocks, int64_t gap = kGapSeconds);

/// The release an automatic run makes for `plan`, measured (see MeasuredRelease):
/// sized to its estimate, carrying the threshold and the estimate.
RunOutcome AutomaticRelease(const std::function<void(int16_t percent)>& progress, const ClaimRunner& claim,
                            const Clocks& clocks, int64_t threshold, const AutomaticPlan& plan,
                            std::optional<MemoryFigures> before = std::nullopt);

/// Keeps how a threshold release ended for the back-off (nothing for a release
/// without a threshold, or whose figures after are unknown); a failure is told
/// on standard error.
void KeepForBackOff(const RunOutcome& run, int64_t now);

/// One unattended run ("/AUTO=1", with or without "/ABOVE="): decided, released
/// and recorded here; a window only shows its steps and its outcome.
class UnattendedRun {
public:
    UnattendedRun(CommandSwitches switches, ClaimRunner claim, Clocks clocks);

    /// Whether the release goes ahead under the threshold and the back-off:
    /// nullopt when it does; else the status to end with, once told why (a skip
    /// prints its record; without a window the report and the reason go before
    /// it; a malformed value is told on standard error without a window, with
    /// one in a message box that closes by itself).
    std::optional<int> Decide(bool withoutWindow);

    /// The release itself, `progress` told of each step; a stop is told on
    /// standard error.
    void Release(const std::function<void(int16_t percent)>& progress);

    /// The record and metrics file of the release, and its end kept for the
    /// back-off. Returns the exit status (ExitStatusFor its reason).
    int Finish();

    /// The window was closed from outside during the release: told, recorded,
    /// the program ended with kExitEnded.
    void WindowClosed();

    /// The whole run without a window: the report on standard output.
    /// `checkInstance` runs once the release is known to go ahead.
    int RunWithoutWindow(const std::function<void()>& checkInstance);

    /// Asks `asked` after the claim whether the program was asked to end
    /// meanwhile: a claim it cut short is then recorded as such (terminated).
    void WatchTermination(std::function<bool()> asked) { m_terminated = std::move(asked); }

    const RunOutcome& Outcome() const { return m_outcome; }
    const CommandSwitches& Switches() const { return m_switches; }

private:
    int skip(bool withoutWindow, const std::u16string& why);

    CommandSwitches m_switches;
    ClaimRunner m_claim;
    Clocks m_clocks;
    RunOutcome m_outcome;
    AutomaticPlan m_plan;
    std::function<bool()> m_terminated;
};

/// "--register-task": registers the machine's hourly task, run as the system
/// without a window at the switches' threshold (80 unless /ABOVE= gives one) and
/// with their metrics folder. "--unregister-task": removes it. The exit status:
/// 0 done; 2 a malformed threshold (nothing registered); 1 the scheduler would
/// not take it (told on standard error and in the system's log).
int ScheduleHourlyRelease(const CommandSwitches& switches);

/// The report of `figures`, or what is told when they could not be read.
std::u16string ReportOf(const std::optional<MemoryFigures>& figures);
