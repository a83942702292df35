/*
 * Builds the main window and runs the start-up sequence, which either carries out one automatic
 * release and ends the program or prepares the window for use. The constructor makes the controls
 * and connects their handlers; Form_Load must follow it, since it reads the first figures. A
 * refresh stores the physical memory size in lngTotalPhys, and the release button takes both its
 * caption and its release from that field. A release disables the window, reports its steps to the
 * progress bar and the optional callbacks, then refreshes the figures before showing the outcome.
 */
#include "windows/frmZelnor.h"

#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "platform/EventLoop.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "shell/MTSK_KIDOU.h"
#include "windows/MPRO_BAR.h"
#include "windows/frmSplash.h"
#include "windows/frmVersion.h"

#include <exception>
#include <utility>

// The handlers capture `this`, so the object must stay at one address for as long as its window
// can call them.
frmZelnor::frmZelnor(ClaimRunner claim)
    : m_claim(std::move(claim))
{
    forms::WindowDesign design;
    design.name = u"frmZelnor";
    design.border = forms::BorderStyle::FixedSingle;
    design.width = 2715;
    design.height = 1695;
    design.font = {u"ＭＳ ゴシック", 9.75};
    design.menuBar = true;
    Me = forms::runtime().NewWindow(design);
    Me->SetCaption(u"Zelnor");

    mnuHelp = &Me->AddMenuItem(u"mnuHelp", tr(u"ヘルプ"));
    mnuHelp->SetShortcut(forms::Shortcut::F1);
    mnuVer = &Me->AddMenuItem(u"mnuVer", tr(u"バージョン"));

    // Added in Tab order; the status line and the bar over it come last.
    Command1 = &Me->AddCommandButton(u"Command1", {90, 960, 855, 375});
    Command1->SetCaption(tr(u"更新"));
    Command1->SetFont({u"ＭＳ ゴシック", 9});

    Command2 = &Me->AddCommandButton(u"Command2", {1050, 960, 1575, 375});
    Command2->SetCaption(tr(u"%1 MB空ける", {u"32"}));
    Command2->SetFont({u"ＭＳ ゴシック", 9});

    txtData = &Me->AddTextBox(u"txtData", {0, 120, 2710, 735});
    txtData->SetAccessibleName(tr(u"メモリ情報"));

    lblStatus = &Me->AddLabel(u"lblStatus", {0, 1440, 2720, 255});
    lblStatus->SetBorder(true);
    lblStatus->SetAccessibleName(tr(u"状態"));

    picPar = &Me->AddPictureBox(u"picPar", {0, 1440, 2730, 255});
    picPar->SetAccessibleName(tr(u"進行状況"));
    picPar->SetVisible(false); // covers the status line while it is shown

    Command1->Click = [this] { Command1_Click(); };
    Command2->Click = [this] { Command2_Click(); };
    mnuHelp->Click = [this] { mnuHelp_Click(); };
    mnuVer->Click = [this] { mnuVer_Click(); };
    Me->Form_Unload = [this] { Form_Unload(); };
}

frmZelnor::~frmZelnor() = default;

std::u16string frmZelnor::HelpFilePath()
{
    return os::platform().AppPath() + u"\\Zelnor.hlp";
}

void frmZelnor::Form_Load()
{
    const CommandSwitches switches = ReadSwitches(os::platform().Command());
    if (switches.Automatic()) {
        // Whether the release goes ahead is settled before the single-instance
        // check: a scheduled run below its threshold is skipped, as it should be,
        // even while a window is open.
        UnattendedRun run(switches, m_claim, SystemClocks());
        // A status from Decide ends the run here with that code; an empty one lets the release go
        // ahead.
        if (const auto status = run.Decide(false)) {
            os::platform().End(*status);
        }
        CheckInstance(switches, SystemClocks());
        frmSplash splash(run);
        // The splash keeps a reference to `run` and releases through it while shown, so `run` is
        // declared first and asked for its exit status after the modal window has gone.
        splash.Me->ShowModal();
        os::platform().End(run.Finish());
    }
    CheckInstance(switches, SystemClocks());
    Command1_Click();
    if (os::platform().Dir(HelpFilePath()).empty()) {
        mnuHelp->SetVisible(false);
        mnuHelp->SetEnabled(false);
    }
    // Clears the "更新完了" that the refresh above has just written, so the window opens with an empty
    // status line.
    lblStatus->SetCaption(std::u16string());
    Command1->SetFocus(); // the harmless command takes the keyboard first
    Me->Centre();
    events::eventLoop().EndWithWindow(Me->hWnd(), [] { os::platform().End(0); });
}

void frmZelnor::Command1_Click()
{
    // Passes lngTotalPhys to be filled in, so the button's caption is worked out after this call.
    txtData->SetText(BuildMemoryReport(lngTotalPhys));
    showReleaseSize();
    lblStatus->SetCaption(tr(u"更新完了"));
}

// Without figures, lngTotalPhys and the button's caption keep their last values, so a later
// release still has a size to work from.
void frmZelnor::ShowFigures(const std::optional<MemoryFigures>& figures)
{
    txtData->SetText(ReportOf(figures));
    if (figures) {
        lngTotalPhys = figures->totalPhys;
        showReleaseSize();
        lblStatus->SetCaption(tr(u"更新完了"));
    } else {
        lblStatus->SetCaption(FiguresUnreadableText());
    }
}

void frmZelnor::showReleaseSize()
{
    // Half the physical memory in megabytes: 8589934592 bytes / 2 / 1024 / 1024 gives 4096.
    Command2->SetCaption(tr(u"%1 MB空ける", {FormatWhole(static_cast<double>(lngTotalPhys) / 2.0 / 1024.0 / 1024.0)}));
}

void frmZelnor::Command2_Click()
{
    // Keeps a second click from starting another release while this one redraws the window and
    // events are handled.
    Me->SetEnabled(false);
    // Empty, not the last release's full bar, until the first block is in.
    picPar->SetAutoRedraw(true);
    picPar->Cls();
    picPar->SetAutoRedraw(false);
    picPar->SetVisible(true);
    Me->Refresh(); // the disabled window and the empty bar show before the first block is in
    // The callbacks are optional, and calling an empty std::function would throw.
    if (ReleaseRunning) {
        ReleaseRunning(true);
    }
    const ReleaseResult result = ReleaseMemory(
        lngTotalPhys,
        [this](int16_t percent) {
            ShowProgress(*picPar, percent);
            picPar->Refresh();
            if (ReleaseStep) {
                ReleaseStep(percent);
            }
        },
        m_claim);
    if (ReleaseRunning) {
        ReleaseRunning(false);
    }
    picPar->SetVisible(false);
    events::eventLoop().DoEvents();
    // Refreshing comes before the outcome is shown because it writes its own text to the status
    // line and would overwrite it.
    Command1_Click();
    if (result.completed) {
        lblStatus->SetCaption(tr(u"メモリ開放完了"));
    } else {
        lblStatus->SetCaption(tr(u"メモリ開放中止"));
        events::eventLoop().MsgBoxCritical(StopMessage(result), u"Zelnor");
    }
    Me->SetEnabled(true);
}

void frmZelnor::mnuHelp_Click()
{
    OpenHelp(Me->hWnd(), [](const std::u16string& failed) { events::eventLoop().MsgBoxCritical(failed, u"Zelnor"); });
}

void frmZelnor::OpenHelp(os::HWND owner, const std::function<void(const std::u16string& failure)>& tell)
{
    // An error here is told, naming the document tried and why; the program
    // goes on.
    try {
        int16_t result = 0;
        LaunchDocument(owner, HelpFilePath(), result);
        const std::u16string document = os::platform().DocumentTried();
        const bool missing = document.empty() || os::platform().Dir(document).empty();
        // Worded before the result is looked at, because an immediate failure and a late one share
        // this text.
        const std::u16string failed = missing
            ? tr(u"ヘルプを開けませんでした。\n%1 が見つかりません。", {document.empty() ? HelpFilePath() : document})
            : tr(u"ヘルプを開けませんでした。\n%1 を開くプログラム（HTML を表示するブラウザ）が設定されていません。",
                 {document});
        if (result != 0) {
            tell(failed);
        } else {
            // The browser may still give up once it has started.
            os::platform().OnLateStartFailure(
                [failed, tell] { events::eventLoop().OnUiThread([failed, tell] { tell(failed); }); });
        }
    } catch (const std::exception& e) {
        tell(tr(u"ヘルプを開けませんでした。\n%1", {fromUtf8(e.what())}));
    }
}

void frmZelnor::mnuVer_Click()
{
    frmVersion version(Me->hWnd());
    version.Me->ShowModal();
}

void frmZelnor::Form_Unload()
{
    os::platform().End(0);
}
