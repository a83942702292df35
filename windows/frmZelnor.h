#pragma once

// frmZelnor, the main window and the start-up sequence.

#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/Forms.h"

#include <functional>
#include <memory>
#include <string>

// The main window: the memory report, refresh and release buttons, and the Help
// and Version menu items. Loading it runs the start-up sequence.
class frmZelnor {
public:
    /// The window, its releases claimed through `claim` (here, when empty).
    explicit frmZelnor(ClaimRunner claim = {});
    ~frmZelnor();
    frmZelnor(const frmZelnor&) = delete;
    frmZelnor& operator=(const frmZelnor&) = delete;

    /// Refuses a second copy, ending the program; an unattended run (as
    /// `switches` say) records the refusal first.
    static void CheckInstance(const CommandSwitches& switches);

    /// The switches of `command`, the command line without the program's path.
    /// A value runs to the next "/": "/ABOVE=80 /AUTO=1" and "/AUTO=1/ABOVE=80" work.
    static CommandSwitches ReadSwitches(const std::u16string& command);

    /// The help document beside the program (backslash form).
    static std::u16string HelpFilePath();

    /// The start-up sequence; returns when the window is to be shown (the
    /// program ends within it otherwise).
    void Form_Load();
    void Form_Unload();

    void Command1_Click();
    void Command2_Click();
    void mnuHelp_Click();
    void mnuVer_Click();

    /// Told when the window's own release begins and ends, and of each of its
    /// steps (the resident icon follows them).
    std::function<void(bool running)> ReleaseRunning;
    std::function<void(int16_t percent)> ReleaseStep;

    std::unique_ptr<forms::Window> Me;
    forms::MenuItem* mnuHelp;
    forms::MenuItem* mnuVer;
    forms::CommandButton* Command1;
    forms::CommandButton* Command2;
    forms::TextBox* txtData;
    forms::Label* lblStatus;
    forms::PictureBox* picPar;

private:
    ClaimRunner m_claim;
    /// Bytes of physical memory as the report last read them: the release
    /// button's caption and the size of its release.
    int64_t lngTotalPhys = 0;
};
