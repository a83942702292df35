#pragma once

// frmSplash, the automatic release window ("/AUTO=1"): it shows the steps and
// the outcome of the run that the run's module decides and records.

#include "memory/MReleaseRun.h"
#include "platform/Forms.h"

#include <memory>

// The window of the automatic mode: one release with its progress bar as soon as
// it is on screen, then the report for two seconds, then it closes itself.
class frmSplash {
public:
    /// The window for `run`, which it releases once shown.
    explicit frmSplash(UnattendedRun& run);
    ~frmSplash();
    frmSplash(const frmSplash&) = delete;
    frmSplash& operator=(const frmSplash&) = delete;

    void Timer1_Timer();
    /// The window closed from outside before it ended by itself: the run ends
    /// at once (kExitEnded), told on standard error and in its record.
    void Form_Unload();

    std::unique_ptr<forms::Window> Me;
    forms::Timer* Timer1;
    forms::PictureBox* picPar;
    forms::Label* Label2;
    forms::Label* Label1;

private:
    UnattendedRun& m_run;
    bool m_released = false;
};
