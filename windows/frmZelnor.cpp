#include "windows/frmZelnor.h"

#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/EventLoop.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "shell/MCommandGet.h"
#include "shell/MTSK_KIDOU.h"
#include "windows/MPRO_BAR.h"
#include "windows/frmSplash.h"
#include "windows/frmVersion.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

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

namespace {

// The switches of ours besides "/AUTO=", which keeps the reader's exact rule.
constexpr std::u16string_view kOurSwitches[] = {u"/ABOVE=", u"/TRAY="};

bool ourSwitchAt(const std::u16string& upper, size_t at)
{
    return std::any_of(std::begin(kOurSwitches), std::end(kOurSwitches),
                       [&](std::u16string_view key) { return upper.compare(at, key.size(), key) == 0; });
}

// "/WORD=" switches of the command line that are none of ours, each once.
std::vector<std::u16string> unknownSwitches(const std::u16string& command, const std::u16string& upper)
{
    std::vector<std::u16string> unknown;
    for (size_t at = command.find(u'/'); at != std::u16string::npos; at = command.find(u'/', at + 1)) {
        size_t end = at + 1;
        while (end < command.size() && ((upper[end] >= u'A' && upper[end] <= u'Z') || upper[end] == u'_')) {
            ++end;
        }
        if (end == at + 1 || end >= command.size() || command[end] != u'=') {
            continue;
        }
        const std::u16string word = command.substr(at, end + 1 - at);
        if (upper.compare(at, 6, u"/AUTO=") != 0 && !ourSwitchAt(upper, at)
            && std::find(unknown.begin(), unknown.end(), word) == unknown.end()) {
            unknown.push_back(word);
        }
    }
    return unknown;
}

} // namespace

CommandSwitches frmZelnor::ReadSwitches(const std::u16string& commandLine)
{
    CommandSwitches switches;
    // The GNU-style options first, wherever they stand: a path would end a
    // "/X=" value at its first "/".
    GnuOptions options = TakeGnuOptions(commandLine);
    switches.textfileDir = std::move(options.textfileDir);
    const std::u16string& command = options.rest;
    GetCommandValue(0, command, u"/AUTO=", switches.strAutoValue);
    // "/ABOVE=" is ours alone: read in any case ("/above=80" too).
    const std::u16string upper = toUpper(command);
    if (const size_t at = upper.find(u"/ABOVE="); at != std::u16string::npos) {
        std::u16string above;
        GetCommandValue(0, command, command.substr(at, 7), above);
        switches.strAboveValue = above;
    }
    // A value runs to the next "/": "/AUTO=1 /ABOVE=80" reads "1" and a space.
    // Spaces before another switch of ours still make the automatic run; any
    // other text after the "1" does not ("/AUTO=1 /X" opens the window).
    const std::u16string& value = switches.strAutoValue;
    if (value.size() > 1 && value[0] == u'1' && value.find_first_not_of(u' ', 1) == std::u16string::npos) {
        const size_t next = command.find(u"/AUTO=") + 6 + value.size();
        if (next < command.size() && ourSwitchAt(upper, next)) {
            switches.strAutoValue.resize(1); // the "1" alone
        }
    }
    // "/TRAY=" is ours alone too.
    if (const size_t at = upper.find(u"/TRAY="); at != std::u16string::npos) {
        GetCommandValue(0, command, command.substr(at, 6), switches.strTrayValue);
    }
    switches.unknown = unknownSwitches(command, upper);
    return switches;
}

void frmZelnor::CheckInstance(const CommandSwitches& switches)
{
    if (!os::platform().PrevInstance()) {
        return;
    }
    // A lock that could not be taken is told as what it is: no copy is running.
    const std::u16string failure = os::platform().InstanceLockFailure();
    // A plain start while a resident copy runs: the user asked for the window
    // the copy already has.
    const std::u16string command = os::platform().Command();
    if (failure.empty() && command.find_first_not_of(u' ') == std::u16string::npos
        && os::platform().AskRunningCopyToOpen()) {
        os::platform().End(0);
    }
    if (switches.Automatic()) {
        // An unattended run ends with its record, this one too.
        PrintRecord(UnmeasuredRun(RunRecord::Result::Refused, failure.empty() ? "already-running" : "lock-unavailable",
                                  ThresholdValue(switches.strAboveValue)),
                    switches);
    }
    const std::u16string text = failure.empty() ? tr(u"２重起動は駄目です") : failure;
    const std::u16string title = failure.empty() ? tr(u"２重起動エラー") : u"Zelnor";
    if (switches.Automatic()) {
        TellUnattended(text, title);
    } else {
        events::eventLoop().MsgBoxCritical(text, title);
    }
    os::platform().End(1);
}

void frmZelnor::Form_Load()
{
    const CommandSwitches switches = ReadSwitches(os::platform().Command());
    if (switches.Automatic()) {
        // Whether the release goes ahead is settled before the single-instance
        // check: a scheduled run below its threshold is skipped, as it should be,
        // even while a window is open.
        RunRecord run;
        if (const auto status = frmSplash::BeforeAutomaticRelease(switches, run, false)) {
            os::platform().End(*status);
        }
        CheckInstance(switches);
        frmSplash splash(switches, m_claim);
        splash.Me->ShowModal();
        frmSplash::AfterAutomaticRelease(switches, run, splash.Result(), splash.Seconds());
        os::platform().End(splash.ExitStatus());
    }
    CheckInstance(switches);
    Command1_Click();
    if (os::platform().Dir(HelpFilePath()).empty()) {
        mnuHelp->SetVisible(false);
        mnuHelp->SetEnabled(false);
    }
    lblStatus->SetCaption(std::u16string());
    Command1->SetFocus(); // the harmless command takes the keyboard first
    Me->Centre();
    events::eventLoop().EndWithWindow(Me->hWnd(), [] { os::platform().End(0); });
}

void frmZelnor::Command1_Click()
{
    txtData->SetText(BuildMemoryReport(lngTotalPhys));
    Command2->SetCaption(tr(u"%1 MB空ける", {FormatWhole(static_cast<double>(lngTotalPhys) / 2.0 / 1024.0 / 1024.0)}));
    lblStatus->SetCaption(tr(u"更新完了"));
}

void frmZelnor::Command2_Click()
{
    Me->SetEnabled(false);
    picPar->SetVisible(true);
    Me->Refresh(); // the disabled window and the empty bar show before the first block is in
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
    // An error here is told to the user, naming the document tried and why; the
    // program goes on.
    try {
        int16_t result = 0;
        LaunchDocument(Me->hWnd(), HelpFilePath(), result);
        const std::u16string document = os::platform().DocumentTried();
        const bool missing = document.empty() || os::platform().Dir(document).empty();
        const std::u16string failed = missing
            ? tr(u"ヘルプを開けませんでした。\n%1 が見つかりません。", {document.empty() ? HelpFilePath() : document})
            : tr(u"ヘルプを開けませんでした。\n%1 を開くプログラム（HTML を表示するブラウザ）が設定されていません。",
                 {document});
        if (result != 0) {
            events::eventLoop().MsgBoxCritical(failed, u"Zelnor");
        } else {
            // The browser may still give up once it has started.
            os::platform().OnLateStartFailure([failed] {
                events::eventLoop().OnUiThread([failed] { events::eventLoop().MsgBoxCritical(failed, u"Zelnor"); });
            });
        }
    } catch (const std::exception& e) {
        events::eventLoop().MsgBoxCritical(tr(u"ヘルプを開けませんでした。\n%1", {fromUtf8(e.what())}), u"Zelnor");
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
