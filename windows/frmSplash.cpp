#include "windows/frmSplash.h"

#include "memory/AZelnor.h"
#include "platform/EventLoop.h"
#include "platform/MSLEEP.h"
#include "platform/Text.h"
#include "windows/MPRO_BAR.h"

#include <cstdio>

frmSplash::frmSplash()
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
    picPar->SetAccessibleName(u"進行状況");

    Label2 = &Me->AddLabel(u"Label2", {120, 1080, 2535, 855});
    Label2->SetAlignment(forms::Alignment::TopLeft);
    Label2->SetVisible(false);

    Label1 = &Me->AddLabel(u"Label1", {120, 480, 2535, 375});
    Label1->SetCaption(u"メモリ開放中");
    Label1->SetAlignment(forms::Alignment::Centre);
    Label1->SetFont({u"ＭＳ ゴシック", 20.25});

    Me->SetEnabled(false);
    // Escape and close requests are ignored: the window ends by itself.
    Me->QueryUnload = [] { return false; };

    Timer1 = &Me->AddTimer(u"Timer1");
    Timer1->SetInterval(100);
    Timer1->Tick = [this] { Timer1_Timer(); };
    Timer1->SetEnabled(true);

    Me->Centre();
}

frmSplash::~frmSplash() = default;

void frmSplash::Timer1_Timer()
{
    Timer1->SetEnabled(false);
    UpdateMemoryTotal();
    m_result = ReleaseMemory([this](int16_t percent) {
        ShowProgress(*picPar, percent);
        picPar->Refresh();
    });
    const std::u16string result = BuildMemoryReport();
    picPar->SetVisible(false);
    events::eventLoop().DoEvents();
    if (!m_result.completed) {
        ReportStop(m_result);
    }
    if (strAutoValue == u"1") {
        // A stop is shown as one, longer than a result: nobody may be watching
        // standard error when the desktop started this window.
        if (m_result.completed) {
            Label1->SetCaption(u"実行結果");
            Label2->SetCaption(result);
            Label2->ShrinkToFit(); // ten-character figures in a face wider than the design's
        } else {
            Label1->SetCaption(u"メモリ開放中止");
            Label1->ShrinkToFit(); // one character more than the heading had
            Label2->SetCaption(StopSummary(m_result));
        }
        Label2->SetVisible(true);
        events::eventLoop().DoEvents();
        Sleep(m_result.completed ? 2000 : 4000);
    }
    Me->Unload();
}

void ReportStop(const ReleaseResult& result)
{
    std::fprintf(stderr, "Zelnor: %s\n", toUtf8(StopLine(result)).c_str());
}

std::optional<int> frmSplash::CheckAutomaticThreshold(bool withoutWindow)
{
    if (CheckThreshold(strAboveValue, 0) == ThresholdCheck::Malformed) {
        const std::u16string text = MalformedThresholdText(*strAboveValue);
        if (withoutWindow) {
            std::fprintf(stderr, "Zelnor: %s\n", toUtf8(replaceAll(text, u"\n", u" ")).c_str());
        } else {
            events::eventLoop().MsgBoxCritical(text, u"Zelnor");
        }
        return 2;
    }
    int64_t total = 0;
    int64_t free = 0;
    int64_t usage = 0;
    // Figures that cannot be read are told by the release itself, as without a threshold.
    if (!ReadMemoryStatus(total, free, usage) || CheckThreshold(strAboveValue, usage) != ThresholdCheck::Below) {
        return std::nullopt;
    }
    if (withoutWindow) {
        const std::u16string report = replaceAll(BuildMemoryReport(), u"\r\n", u"\n");
        std::printf("%s\n%s\n", toUtf8(report).c_str(), toUtf8(BelowThresholdLine(*strAboveValue, usage)).c_str());
        std::fflush(stdout);
    }
    return 0;
}

int frmSplash::RunWithoutWindow()
{
    if (const auto status = CheckAutomaticThreshold(true)) {
        return *status;
    }
    UpdateMemoryTotal();
    const ReleaseResult released = ReleaseMemory([](int16_t) {});
    const std::u16string report = replaceAll(BuildMemoryReport(), u"\r\n", u"\n");
    std::printf("%s\n", toUtf8(report).c_str());
    std::fflush(stdout);
    if (!released.completed) {
        ReportStop(released);
        return 1;
    }
    return 0;
}
