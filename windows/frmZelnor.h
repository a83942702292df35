#pragma once

// frmZelnor, the main window and the start-up sequence.

#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/Forms.h"

#include <functional>
#include <memory>
#include <optional>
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

    /// The help document beside the program (backslash form).
    static std::u16string HelpFilePath();

    /// Opens the help document; a failure, now or once the opener has looked at
    /// the document, is handed to `tell` (on the user-interface thread).
    static void OpenHelp(os::HWND owner, const std::function<void(const std::u16string& failure)>& tell);

    /// The start-up sequence; returns when the window is to be shown (the
    /// program ends within it otherwise).
    void Form_Load();
    void Form_Unload();

    void Command1_Click();
    /// The report of `figures` already read, as the refresh shows it; figures
    /// that could not be read are said so in the window, which stays (the
    /// resident copy lives on where the refresh would end the program).
    void ShowFigures(const std::optional<MemoryFigures>& figures);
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
    void showReleaseSize();

    ClaimRunner m_claim;
    /// Bytes of physical memory as the report last read them: the release
    /// button's caption and the size of its release.
    int64_t lngTotalPhys = 0;
};
