#include "windows/frmHistory.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <string>

namespace {
constexpr forms::Colour kWhite = forms::rgb(255, 255, 255);
constexpr forms::Colour kGrid = forms::rgb(200, 200, 200);
constexpr forms::Colour kText = forms::rgb(0, 0, 0);
constexpr forms::Colour kBars = forms::rgb(0, 0, 128); // the icon's and the progress bar's navy
constexpr forms::Colour kRelease = forms::rgb(192, 0, 0);
constexpr int64_t kDay = 24 * 3600;

// Where the plot sits in the box, in twips: room for the percentages on the
// left, the gains above and the times below.
constexpr double kLeft = 660;
constexpr double kTop = 300;
constexpr double kRight = 120;
constexpr double kBottom = 300;

std::u16string gainText(const std::optional<int64_t>& mb)
{
    if (!mb) {
        return u"?";
    }
    return (*mb >= 0 ? u"+" : u"") + number(*mb) + u" MB";
}
} // namespace

frmHistory::frmHistory()
{
    forms::WindowDesign design;
    design.name = u"frmHistory";
    design.border = forms::BorderStyle::FixedSingle;
    design.width = 7440;
    design.height = 4320;
    design.font = {u"ＭＳ ゴシック", 9};
    Me = forms::runtime().NewWindow(design);
    Me->SetCaption(tr(u"履歴"));

    picPlot = &Me->AddPictureBox(u"picPlot", {120, 120, 7200, 3540});
    picPlot->SetAccessibleName(tr(u"メモリ使用量の推移"));
    cmdDay = &Me->AddCommandButton(u"cmdDay", {120, 3780, 1455, 375});
    cmdDay->SetCaption(tr(u"24 時間"));
    cmdWeek = &Me->AddCommandButton(u"cmdWeek", {1695, 3780, 1455, 375});
    cmdWeek->SetCaption(tr(u"7 日"));
    cmdClose = &Me->AddCommandButton(u"cmdClose", {5865, 3780, 1455, 375});
    cmdClose->SetCaption(tr(u"閉じる"));
    cmdClose->SetDefault(true);
    cmdClose->SetCancel(true);

    cmdDay->Click = [this] { cmdDay_Click(); };
    cmdWeek->Click = [this] { cmdWeek_Click(); };
    cmdClose->Click = [this] { cmdClose_Click(); };
    Me->QueryUnload = [this] {
        Me->Hide();
        return false; // kept loaded: the copy shows it again with what came since
    };
    Me->Centre();
}

frmHistory::~frmHistory() = default;

void frmHistory::ShowHistory(const std::vector<HistoryEntry>& entries, int64_t now)
{
    m_entries = entries;
    m_now = now;
    draw();
}

void frmHistory::cmdDay_Click()
{
    m_span = kDay;
    draw();
}

void frmHistory::cmdWeek_Click()
{
    m_span = 7 * kDay;
    draw();
}

void frmHistory::cmdClose_Click()
{
    Me->Hide();
}

void frmHistory::draw()
{
    forms::PictureBox& p = *picPlot;
    p.SetAutoRedraw(true);
    p.SetDrawMode(forms::PictureBox::vbCopyPen);
    p.SetBackColor(kWhite);
    p.Cls();
    const double width = p.ScaleWidth() - kLeft - kRight;
    const double height = p.ScaleHeight() - kTop - kBottom;
    const double line = 15; // a pixel at 96 dpi; the runtime keeps it at least one
    const auto yOf = [&](double percent) { return kTop + height * (100 - percent) / 100; };
    const auto printAt = [&](double x, double y, const std::u16string& text) {
        p.SetCurrentX(std::clamp(x, 0.0, std::max(0.0, p.ScaleWidth() - p.TextWidth(text))));
        p.SetCurrentY(y);
        p.Print(text);
    };
    p.SetForeColor(kText);
    for (const int percent : {0, 50, 100}) {
        p.FillBox(kLeft, yOf(percent), kLeft + width, yOf(percent) + line, kGrid);
        const std::u16string label = number(percent) + u" %";
        printAt(kLeft - 60 - p.TextWidth(label), yOf(percent) - p.TextHeight(label) / 2, label);
    }
    // The times along the bottom: the span's start, its middle and now.
    const bool day = m_span == kDay;
    const double below = kTop + height + 45;
    const std::u16string start = day ? tr(u"24 時間前") : tr(u"7 日前");
    const std::u16string middle = day ? tr(u"12 時間前") : tr(u"3 日半前");
    const std::u16string end = tr(u"今");
    printAt(kLeft, below, start);
    printAt(kLeft + (width - p.TextWidth(middle)) / 2, below, middle);
    printAt(kLeft + width - p.TextWidth(end), below, end);

    const size_t columns = day ? 144 : 168; // ten minutes, or an hour, each
    const HistoryPlot plot = PlotHistory(m_entries, m_now, m_span, columns);
    const double column = width / static_cast<double>(columns);
    bool any = false;
    for (size_t c = 0; c < columns; ++c) {
        if (const auto usage = plot.usage[c]) {
            any = true;
            const double x = kLeft + column * static_cast<double>(c);
            p.FillBox(x, yOf(static_cast<double>(*usage)), x + std::max(column - line, line), yOf(0), kBars);
        }
    }
    // Each release: a red line where it ended, what it gained above it (the
    // label of a release close to the one before is left out, not written over it).
    double lastLabelEnd = -1;
    for (const HistoryPlot::Mark& mark : plot.releases) {
        any = true;
        const double x = kLeft + column * (static_cast<double>(mark.column) + 0.5);
        p.FillBox(x - line, kTop, x + line, yOf(0), kRelease);
        const std::u16string label = gainText(mark.gainMB);
        const double labelX = std::clamp(x - p.TextWidth(label) / 2, 0.0, p.ScaleWidth() - p.TextWidth(label));
        if (labelX > lastLabelEnd) {
            p.SetForeColor(kRelease);
            printAt(labelX, kTop - p.TextHeight(label) - 15, label);
            lastLabelEnd = labelX + p.TextWidth(label) + 60;
        }
    }
    p.SetForeColor(kText);
    if (!any) {
        const std::u16string none = tr(u"まだ記録がありません");
        printAt(kLeft + (width - p.TextWidth(none)) / 2, kTop + height / 2 - p.TextHeight(none) / 2, none);
    }
    p.SetAutoRedraw(false);
    p.Refresh();
    p.SetAccessibleValue(plot.usage.empty() || !plot.usage.back() ? 0 : static_cast<int>(*plot.usage.back()));
}
