#include "windows/frmSplash.h"

#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "platform/EventLoop.h"
#include "platform/MSLEEP.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "windows/MPRO_BAR.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <tuple>
#include <utility>

frmSplash::frmSplash(CommandSwitches switches, ClaimRunner claim)
    : m_switches(std::move(switches))
    , m_claim(std::move(claim))
{
    forms::WindowDesign design;
    design.name = u"frmSplash";
    design.border = forms::BorderStyle::Line; // no caption, no control box
    design.width = 2775;
    design.height = 2325;
    design.font = {u"ＭＳ ゴシック", 9.75};
    // The window takes no input at all; it closes itself. It keeps its normal
    // colours though: nothing here is unavailable, only not interactive.
    design.greyWhenDisabled = false;
    Me = forms::runtime().NewWindow(design);

    picPar = &Me->AddPictureBox(u"picPar", {120, 1320, 2535, 255});
    picPar->SetAutoRedraw(true);
    picPar->SetBackColor(forms::vbWindowBackground);
    picPar->SetForeColor(forms::vbWindowText);
    picPar->SetAccessibleName(tr(u"進行状況"));

    Label2 = &Me->AddLabel(u"Label2", {120, 1080, 2535, 855});
    Label2->SetAlignment(forms::Alignment::TopLeft);
    Label2->SetVisible(false);

    Label1 = &Me->AddLabel(u"Label1", {120, 480, 2535, 375});
    Label1->SetCaption(tr(u"メモリ開放中"));
    Label1->SetAlignment(forms::Alignment::Centre);
    Label1->SetFont({u"ＭＳ ゴシック", 20.25});

    Me->SetEnabled(false);
    // The window takes no keys, but the desktop may still close it (Alt+F4, the
    // task bar): that ends the run at once, as closing the main window does.
    Me->Form_Unload = [this] { Form_Unload(); };

    Timer1 = &Me->AddTimer(u"Timer1");
    Timer1->SetInterval(100);
    Timer1->Tick = [this] { Timer1_Timer(); };
    Timer1->SetEnabled(true);

    Me->Centre();
}

frmSplash::~frmSplash() = default;

namespace {

void printOut(const std::u16string& text)
{
    std::printf("%s\n", toUtf8(replaceAll(text, u"\r\n", u"\n")).c_str());
    std::fflush(stdout);
}

void warn(const std::u16string& text)
{
    std::fprintf(stderr, "Zelnor: %s\n", toUtf8(oneLine(text)).c_str());
}

// Nothing released: the report and why without a window, the record in any case.
int skip(const CommandSwitches& switches, RunRecord& run, bool withoutWindow, const std::u16string& why)
{
    if (withoutWindow) {
        printOut(BuildMemoryReport() + u"\n" + why);
    }
    run.result = RunRecord::Result::Skipped;
    PrintRecord(run, switches);
    return 0;
}

// A release of half of the memory as it is now, with `progress`, and how long it
// took in seconds. A failed query ends the program here, as the report would.
std::pair<ReleaseResult, double> timedRelease(const std::function<void(int16_t percent)>& progress,
                                              const ClaimRunner& claim)
{
    int64_t lngTotalPhys = 0;
    BuildMemoryReport(lngTotalPhys); // only the total is wanted
    const auto started = std::chrono::steady_clock::now();
    ReleaseResult result = ReleaseMemory(lngTotalPhys, progress, claim);
    return {result, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
}

} // namespace

void frmSplash::Timer1_Timer()
{
    Timer1->SetEnabled(false);
    std::tie(m_result, m_seconds) = timedRelease(
        [this](int16_t percent) {
            ShowProgress(*picPar, percent);
            picPar->Refresh();
        },
        m_claim);
    m_released = true;
    const std::u16string result = BuildMemoryReport();
    picPar->SetVisible(false);
    events::eventLoop().DoEvents();
    if (!m_result.completed) {
        ReportStop(m_result);
    }
    if (m_switches.Automatic()) {
        // A stop is shown as one, longer than a result: nobody may be watching
        // standard error when the desktop started this window.
        if (m_result.completed) {
            Label1->SetCaption(tr(u"実行結果"));
            Label2->SetCaption(result);
            Label2->ShrinkToFit(); // ten-character figures in a face wider than the design's
        } else {
            Label1->SetCaption(tr(u"メモリ開放中止"));
            Label1->ShrinkToFit(); // one character more than the heading had
            Label2->SetCaption(StopSummary(m_result));
            Label2->ShrinkToFit(); // the figures of a large machine in a wide face
        }
        Label2->SetVisible(true);
        events::eventLoop().DoEvents();
        Sleep(m_result.completed ? 2000 : 4000);
    }
    Me->Unload();
}

void frmSplash::Form_Unload()
{
    // Only a close from outside comes here; the window's own end does not. Once
    // the release is over the run ends as usual, its result shown or not.
    if (m_released) {
        return;
    }
    // The claim ends with the program and gives everything back; nothing about
    // this release is kept for the back-off.
    warn(tr(u"ウィンドウが閉じられたため、メモリ開放を中止しました。"));
    if (m_switches.Automatic()) {
        PrintRecord(
            UnmeasuredRun(RunRecord::Result::Stopped, "window-closed", ThresholdValue(m_switches.strAboveValue)),
            m_switches);
    }
    os::platform().End(1);
}

void TellUnattended(const std::u16string& text, const std::u16string& title)
{
    events::eventLoop().MsgBoxCriticalFor(text, title, 5000);
}

void ReportStop(const ReleaseResult& result)
{
    warn(StopLine(result));
}

void PrintRecord(const RunRecord& run, const CommandSwitches& switches)
{
    const RunRecord stamped = StampRecord(run, SecondsNow());
    printOut(fromUtf8(RecordLine(stamped)));
    PublishRun(stamped, switches.textfileDir);
}

void PublishRun(const RunRecord& run, const std::optional<std::u16string>& folder)
{
    if (!folder) {
        return;
    }
    // The run's own result and status stand whatever happens to the file.
    if (const std::u16string failure = PublishMetrics(run, *folder); !failure.empty()) {
        warn(failure);
    }
}

std::optional<int> frmSplash::BeforeAutomaticRelease(const CommandSwitches& switches, RunRecord& run,
                                                     bool withoutWindow)
{
    for (const std::u16string& word : switches.unknown) {
        warn(UnknownSwitchText(word));
    }
    const std::optional<std::u16string>& above = switches.strAboveValue;
    if (CheckThreshold(above, 0) == ThresholdCheck::Malformed) {
        const std::u16string text = MalformedThresholdText(*above);
        if (withoutWindow) {
            warn(text);
        } else {
            TellUnattended(text, u"Zelnor");
        }
        run = UnmeasuredRun(RunRecord::Result::Refused, "bad-threshold");
        PrintRecord(run, switches);
        return 2;
    }
    run = RunRecord();
    const auto threshold = ThresholdValue(above);
    if (threshold) {
        run.threshold = *threshold;
    }
    int64_t totalPhys = 0;
    if (!ReadMemoryStatus(totalPhys, run.totalKB, run.freeBeforeKB, run.usageBefore)) {
        // Told as the report tells it, and recorded: nothing was claimed.
        TellUnattended(FiguresUnreadableText(), u"Zelnor");
        run = UnmeasuredRun(RunRecord::Result::Stopped, "figures-unreadable", run.threshold);
        PrintRecord(run, switches);
        return 1;
    }
    if (!threshold) {
        return std::nullopt;
    }
    if (run.usageBefore < *threshold) {
        run.reason = "below-threshold";
        return skip(switches, run, withoutWindow, BelowThresholdLine(*above, run.usageBefore));
    }
    const BackOff backOff = CheckBackOff(os::platform().ReadStateFile(kLastReleaseFile), SecondsNow());
    if (!backOff.warning.empty()) {
        warn(backOff.warning);
    }
    if (backOff.holdingBack) {
        run.reason = "no-gain-recently";
        run.last = backOff.holdingBack;
        return skip(switches, run, withoutWindow, NoGainLine(*backOff.holdingBack));
    }
    return std::nullopt;
}

void frmSplash::AfterAutomaticRelease(const CommandSwitches& switches, RunRecord& run, const ReleaseResult& result,
                                      double seconds)
{
    RecordRelease(run, result, seconds);
    int64_t totalPhys = 0;
    int64_t totalKB = 0;
    const bool known = ReadMemoryStatus(totalPhys, totalKB, run.freeAfterKB, run.usageAfter);
    if (known && run.totalKB == 0) {
        run.totalKB = totalKB;
    }
    PrintRecord(run, switches);
    if (!run.threshold || !known) {
        return;
    }
    const LastRelease last{SecondsNow(), run.usageAfter, *run.threshold};
    if (const std::u16string failure = os::platform().WriteStateFile(kLastReleaseFile, FormatLastRelease(last));
        !failure.empty()) {
        warn(tr(u"前回の開放の記録を保存できませんでした: %1。次の開放は待たずに行います。", {failure}));
    }
}

int frmSplash::RunWithoutWindow(const CommandSwitches& switches, const ClaimRunner& claim,
                                const std::function<void()>& checkInstance)
{
    RunRecord run;
    if (const auto status = BeforeAutomaticRelease(switches, run, true)) {
        return *status;
    }
    if (checkInstance) {
        checkInstance();
    }
    const auto [released, seconds] = timedRelease([](int16_t) {}, claim);
    printOut(BuildMemoryReport());
    if (!released.completed) {
        ReportStop(released);
    }
    AfterAutomaticRelease(switches, run, released, seconds);
    return released.completed ? 0 : 1;
}
