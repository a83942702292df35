#pragma once

// frmSplash, the automatic release window ("/AUTO=1"), and the automatic
// release's steps before and after it, with a window or without.

#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MMemoryCheck.h"
#include "platform/Forms.h"

#include <functional>
#include <memory>
#include <optional>

// The window of the automatic mode: one release with its progress bar as soon as
// it is on screen, then the report for two seconds, then it closes itself.
class frmSplash {
public:
    /// The window for the run `switches` ask for, its claim through `claim`
    /// (here, when empty).
    explicit frmSplash(CommandSwitches switches, ClaimRunner claim = {});
    ~frmSplash();
    frmSplash(const frmSplash&) = delete;
    frmSplash& operator=(const frmSplash&) = delete;

    void Timer1_Timer();
    /// The window closed from outside before it ended by itself: the run ends
    /// at once with status 1, told on standard error and in its record.
    void Form_Unload();

    /// 0 after a completed release, 1 after one that stopped early.
    int ExitStatus() const { return m_result.completed ? 0 : 1; }
    const ReleaseResult& Result() const { return m_result; }
    /// How long the release took, in seconds.
    double Seconds() const { return m_seconds; }

    /// The automatic mode where no display can be opened: the same release, the
    /// report on standard output. Returns the exit status.
    /// `checkInstance`, when given, runs once the release is known to go ahead
    /// (it refuses a second copy).
    static int RunWithoutWindow(const CommandSwitches& switches, const ClaimRunner& claim = {},
                                const std::function<void()>& checkInstance = {});

    /// Whether the automatic release goes ahead under the "/ABOVE=" threshold and
    /// the back-off after one that did not help: nullopt when it does; else the
    /// status to end with, once told why. `run` gets the figures before and the
    /// threshold. A skip prints its record; without a window the report and the
    /// reason go before it. A malformed value is told on standard error without a
    /// window, with one in a message box that closes by itself.
    static std::optional<int> BeforeAutomaticRelease(const CommandSwitches& switches, RunRecord& run,
                                                     bool withoutWindow);

    /// After the release: the record of `run` on standard output (and in the
    /// metrics file the switches ask for) and, after a threshold release, how it
    /// ended in the state folder for the back-off.
    static void AfterAutomaticRelease(const CommandSwitches& switches, RunRecord& run, const ReleaseResult& result,
                                      double seconds);

    std::unique_ptr<forms::Window> Me;
    forms::Timer* Timer1;
    forms::PictureBox* picPar;
    forms::Label* Label2;
    forms::Label* Label1;

private:
    CommandSwitches m_switches;
    ClaimRunner m_claim;
    ReleaseResult m_result;
    double m_seconds = 0;
    bool m_released = false;
};

/// A message of an unattended run shown in a window: nobody may be there to
/// click, so it closes by itself after five seconds.
void TellUnattended(const std::u16string& text, const std::u16string& title);

/// Writes why a release stopped to standard error.
void ReportStop(const ReleaseResult& result);

/// Writes an unattended run's record line to standard output and, with
/// --textfile-dir, its metrics file (a failure told on standard error).
void PrintRecord(const RunRecord& run, const CommandSwitches& switches);

/// Writes the metrics file of `run` (stamped) into `folder`, when one is given;
/// a failure is one line on standard error.
void PublishRun(const RunRecord& run, const std::optional<std::u16string>& folder);
