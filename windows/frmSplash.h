#pragma once

#include <optional>

// frmSplash, the automatic release window ("/AUTO=1").

#include "memory/MMemoryCheck.h"
#include "platform/Forms.h"

#include <memory>

// The window of the automatic mode: one release with its progress bar as soon as
// it is on screen, then the report for two seconds, then it closes itself.
class frmSplash {
public:
    frmSplash();
    ~frmSplash();
    frmSplash(const frmSplash&) = delete;
    frmSplash& operator=(const frmSplash&) = delete;

    void Timer1_Timer();

    /// 0 after a completed release, 1 after one that stopped early.
    int ExitStatus() const { return m_result.completed ? 0 : 1; }
    const ReleaseResult& Result() const { return m_result; }

    /// The automatic mode where no display can be opened: the same release, the
    /// report on standard output. Returns the exit status.
    static int RunWithoutWindow();

    /// Whether the automatic release goes ahead under the "/ABOVE=" threshold:
    /// nullopt when it does; else the status to end with, once told why. Without
    /// a window the report and the reason go to standard output (a malformed value
    /// to standard error); with one, below the threshold nothing is shown and a
    /// malformed value gets a message box.
    static std::optional<int> CheckAutomaticThreshold(bool withoutWindow);

    std::unique_ptr<forms::Window> Me;
    forms::Timer* Timer1;
    forms::PictureBox* picPar;
    forms::Label* Label2;
    forms::Label* Label1;

private:
    ReleaseResult m_result;
};

/// Writes why a release stopped to standard error.
void ReportStop(const ReleaseResult& result);
