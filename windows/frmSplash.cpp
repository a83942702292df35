#include "windows/frmSplash.h"

#include "memory/AZelnor.h"
#include "platform/EventLoop.h"
#include "platform/MSLEEP.h"
#include "platform/Translate.h"
#include "windows/MPRO_BAR.h"

frmSplash::frmSplash(UnattendedRun& run)
    : m_run(run)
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

void frmSplash::Timer1_Timer()
{
    Timer1->SetEnabled(false);
    m_run.Release([this](int16_t percent) {
        ShowProgress(*picPar, percent);
        picPar->Refresh();
    });
    m_released = true;
    picPar->SetVisible(false);
    events::eventLoop().DoEvents();
    const RunOutcome& outcome = m_run.Outcome();
    if (m_run.Switches().Automatic()) {
        // A stop is shown as one, longer than a result: nobody may be watching
        // standard error when the desktop started this window.
        const bool completed = outcome.result == RunOutcome::Result::Completed;
        if (completed) {
            Label1->SetCaption(tr(u"実行結果"));
            // What it gained first, in the system's own terms, then the report.
            std::u16string result = GainFigure(outcome.effect);
            if (!result.empty()) {
                result += u"\r\n";
            }
            result += ReportOf(outcome.after);
            Label2->SetCaption(result);
            Label2->ShrinkToFit(); // ten-character figures in a face wider than the design's
        } else {
            Label1->SetCaption(tr(u"メモリ開放中止"));
            Label1->ShrinkToFit(); // one character more than the heading had
            Label2->SetCaption(outcome.before ? StopSummary(outcome.release) : FiguresUnreadableText());
            Label2->ShrinkToFit(); // the figures of a large machine in a wide face
        }
        Label2->SetVisible(true);
        events::eventLoop().DoEvents();
        Sleep(completed ? 2000 : 4000);
    }
    Me->Unload();
}

void frmSplash::Form_Unload()
{
    // Only a close from outside comes here; the window's own end does not. Once
    // the release is over the run ends as usual, its result shown or not.
    if (!m_released) {
        m_run.WindowClosed();
    }
}
