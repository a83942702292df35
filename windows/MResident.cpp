#include "windows/MResident.h"

#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MSettings.h"
#include "platform/Desktop.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "windows/frmHistory.h"
#include "windows/frmSettings.h"
#include "windows/frmVersion.h"
#include "windows/frmZelnor.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {
// The last threshold release as the back-off's state file has it now, by
// whichever copy made it.
std::optional<LastRelease> keptRelease()
{
    const os::StateFile state = os::platform().ReadStateFile(kLastReleaseFile);
    return state.status == os::StateFile::Status::Read ? ParseLastRelease(state.text) : std::nullopt;
}
} // namespace

forms::TrayFace UsageFace(int64_t usagePercent, std::optional<int64_t> threshold)
{
    forms::TrayFace face;
    face.text = number(usagePercent);
    face.fore = kTrayDigits;
    if (usagePercent >= 90) {
        face.back = kTrayRed;
    } else if (usagePercent >= threshold.value_or(80)) {
        face.back = kTrayAmber;
    } else {
        face.back = kTrayNavy;
    }
    return face;
}

forms::TrayFace AvailableFace(const MemoryFigures& figures, std::optional<int64_t> threshold)
{
    forms::TrayFace face = UsageFace(figures.usagePercent, threshold);
    // Tenths of a GB (1,073,741,824 bytes), rounded down: never more than there is.
    const int64_t tenths = std::max<int64_t>(figures.freeKB, 0) * 10 / (1024 * 1024);
    if (tenths < 100) {
        face.text = number(tenths / 10) + u"." + number(tenths % 10);
    } else {
        face.text = number(std::min<int64_t>(tenths / 10, 999));
    }
    return face;
}

forms::TrayFace ProgressFace(int16_t percent)
{
    forms::TrayFace face;
    face.back = kTrayNavy;
    face.fore = kTrayDigits;
    face.progressSteps = std::clamp<int>(percent, 0, 100) / 10;
    return face;
}

std::u16string TooltipLines(const std::u16string& text, int columns)
{
    const auto width = [](char16_t c) { return c < 0x1100 || (c >= 0xFF61 && c <= 0xFFDC) ? 1 : 2; };
    std::u16string out;
    std::u16string line; // the line being filled, up to its last break
    std::u16string piece; // since the last place a break may go
    int lineWidth = 0;
    int pieceWidth = 0;
    const auto breakLine = [&] {
        while (!line.empty() && line.back() == u' ') {
            line.pop_back();
        }
        if (!line.empty()) {
            out += line;
            out += u'\n';
        }
        line.clear();
        lineWidth = 0;
    };
    const auto endPiece = [&] {
        size_t from = 0;
        if (lineWidth + pieceWidth > columns && lineWidth > 0) {
            breakLine();
            from = std::min(piece.find_first_not_of(u' '), piece.size()); // no line begins with a space
        }
        line.append(piece, from, std::u16string::npos);
        lineWidth += pieceWidth - static_cast<int>(from);
        piece.clear();
        pieceWidth = 0;
    };
    for (const char16_t c : text) {
        if (c == u'\n') {
            endPiece();
            out += line;
            out += u'\n';
            line.clear();
            lineWidth = 0;
            continue;
        }
        if (c == u' ') {
            endPiece(); // a space begins the next piece, and goes at a break
        }
        piece += c;
        pieceWidth += width(c);
        if (c == u'、' || c == u'。') {
            endPiece();
        }
    }
    endPiece();
    out += line;
    return out;
}

bool SustainedUsage::Reading(int64_t usage, int64_t threshold, Clock::time_point now)
{
    const bool gap = m_last && now - *m_last > kLongestReadingGap;
    m_last = now;
    if (usage < threshold) {
        m_since.reset();
        return false;
    }
    if (!m_since || gap) {
        m_since = now;
    }
    return now - *m_since >= m_time;
}

std::unique_ptr<Resident> ShowMainWindow(frmZelnor& window, const ClaimRunner& claim)
{
    const CommandSwitches switches = ReadSwitches(os::platform().Command());
    if (switches.Resident()) {
        // A threshold that is no number is told; the one chosen before is used.
        if (CheckThreshold(switches.strAboveValue, 0) == ThresholdCheck::Malformed) {
            Warn(tr(
                u"/ABOVE= の値「%1」が正しくありません（1 から 99 までの整数）。自動開放はメニューで選んだとおりにします。",
                {Printable(*switches.strAboveValue)}));
        }
        // The icon now, or once the desktop's notification area has come.
        auto resident
            = std::make_unique<Resident>(window, claim, ThresholdValue(switches.strAboveValue), switches.textfileDir);
        resident->Start();
        return resident;
    }
    window.Me->Show();
    return nullptr;
}

Resident::Resident(frmZelnor& window, ClaimRunner claim, std::optional<int64_t> threshold,
                   std::optional<std::u16string> textfileDir)
    : m_window(window)
    , m_claim(std::move(claim))
    , m_commandLineThreshold(threshold)
    , m_threshold(threshold)
{
    m_switches.textfileDir = std::move(textfileDir);
    // The timer lives with the main window, which stays loaded while hidden.
    tmrRead = &m_window.Me->AddTimer(u"tmrRead");
    tmrRead->SetInterval(2000);
    tmrRead->Tick = [this] { Timer_Timer(); };
    tmrClick = &m_window.Me->AddTimer(u"tmrClick");
    tmrClick->Tick = [this] {
        tmrClick->SetEnabled(false);
        clickAction(m_settings.click);
    };
}

Resident::~Resident()
{
    // The thread that hands other starts' requests here ends before this does.
    os::platform().StopServingOpenRequests();
    os::platform().OnQuitRequest(nullptr);
    desktop::desktop().OnHotkeyRefused(nullptr);
    if (m_hotkeyAsked) {
        desktop::desktop().SetHotkey(std::nullopt, nullptr);
    }
    if (m_historyChanged) {
        writeHistory();
    }
}

void Resident::loadHistory()
{
    const os::StateFile file = os::platform().ReadStateFile(kHistoryFile, kHistoryBytes);
    if (file.status == os::StateFile::Status::Unreadable) {
        Warn(tr(u"履歴を読めないため、新しく始めます: %1。", {file.problem}));
        return;
    }
    const History history = ParseHistory(file.text);
    if (history.damagedLines > 0) {
        Warn(tr(u"履歴 %1 の %2 行を読めなかったため、読めた分だけを使います。",
                {file.path, number(static_cast<int64_t>(history.damagedLines))}));
    }
    m_history = history.entries;
    m_historyWritten = clocks.wall();
}

void Resident::addToHistory(const HistoryEntry& entry, bool writeNow)
{
    const int64_t now = clocks.wall();
    AddToHistory(m_history, entry, now);
    m_historyChanged = true;
    if (writeNow || now - m_historyWritten >= 600 || now < m_historyWritten) {
        writeHistory();
    }
    if (m_historyWindow && m_historyWindow->Me->Shown()) {
        m_historyWindow->ShowHistory(m_history, now);
    }
}

void Resident::writeHistory()
{
    m_historyWritten = clocks.wall();
    m_historyChanged = false;
    if (const std::u16string failure = os::platform().WriteStateFile(kHistoryFile, FormatHistory(m_history));
        !failure.empty()) {
        Warn(tr(u"履歴を保存できませんでした: %1。", {failure}));
    }
}

bool Resident::createIcon()
{
    Icon = forms::runtime().NewTrayIcon(u"trayZelnor");
    if (!Icon) {
        return false;
    }
    mnuOpen = &Icon->AddMenuItem(u"mnuOpen", tr(u"ウィンドウを開く"));
    mnuRelease = &Icon->AddMenuItem(u"mnuRelease", tr(u"今すぐメモリを開放"));
    const std::u16string automatic = tr(u"自動開放");
    mnuAutoOff = &Icon->AddMenuItem(u"mnuAutoOff", tr(u"しない"), forms::MenuMark::Radio, automatic);
    mnuAuto70 = &Icon->AddMenuItem(u"mnuAuto70", tr(u"70 % 以上"), forms::MenuMark::Radio, automatic);
    mnuAuto80 = &Icon->AddMenuItem(u"mnuAuto80", tr(u"80 % 以上"), forms::MenuMark::Radio, automatic);
    mnuAuto90 = &Icon->AddMenuItem(u"mnuAuto90", tr(u"90 % 以上"), forms::MenuMark::Radio, automatic);
    // The threshold of /ABOVE= (or of the file) when it is none of the three.
    mnuAutoOther = &Icon->AddMenuItem(u"mnuAutoOther", std::u16string(), forms::MenuMark::Radio, automatic);
    mnuLogin = &Icon->AddMenuItem(u"mnuLogin", tr(u"ログイン時に起動"), forms::MenuMark::Check);
    mnuSettings = &Icon->AddMenuItem(u"mnuSettings", tr(u"設定..."));
    mnuHistory = &Icon->AddMenuItem(u"mnuHistory", tr(u"履歴"));
    mnuHelp = &Icon->AddMenuItem(u"mnuTrayHelp", tr(u"ヘルプ"));
    mnuVer = &Icon->AddMenuItem(u"mnuTrayVer", tr(u"バージョン"));
    mnuQuit = &Icon->AddMenuItem(u"mnuQuit", tr(u"終了"));
    mnuOpen->Click = [this] { mnuOpen_Click(); };
    mnuRelease->Click = [this] { mnuRelease_Click(); };
    mnuHelp->Click = [this] { mnuHelp_Click(); };
    mnuVer->Click = [this] { mnuVer_Click(); };
    mnuHistory->Click = [this] { mnuHistory_Click(); };
    mnuQuit->Click = [this] { mnuQuit_Click(); };
    mnuAutoOff->Click = [this] { mnuAuto_Click(std::nullopt); };
    mnuAuto70->Click = [this] { mnuAuto_Click(70); };
    mnuAuto80->Click = [this] { mnuAuto_Click(80); };
    mnuAuto90->Click = [this] { mnuAuto_Click(90); };
    mnuAutoOther->Click = [this] { mnuAuto_Click(m_threshold); };
    mnuLogin->Click = [this] { mnuLogin_Click(); };
    mnuSettings->Click = [this] { mnuSettings_Click(); };
    Icon->Activated = [this] { Icon_Activated(); };
    Icon->DoubleClicked = [this] { Icon_DoubleClicked(); };

    // The window's own release greys the menu's and shows its steps here too.
    m_window.ReleaseRunning = [this](bool running) {
        ReleaseRunning(running);
        if (!running) {
            Timer_Timer();
        }
    };
    m_window.ReleaseStep = [this](int16_t percent) { show(ProgressFace(percent)); };
    return true;
}

bool Resident::Start()
{
    // A plain start of another copy opens this one's window, icon or not.
    // The uninstaller's request to end takes the icon away first.
    os::platform().OnQuitRequest([this] { events::eventLoop().OnUiThread([this] { Quit(); }); });
    if (!os::platform().ServeOpenRequests([this] { events::eventLoop().OnUiThread([this] { OpenWindow(); }); })) {
        Warn(tr(u"ほかの起動からウィンドウを開く求めを受け付けられません。"));
    }
    // Closing the window only hides it, also while the notification area is awaited.
    m_window.Me->QueryUnload = [this] {
        hideWindow();
        return false;
    };
    tmrRead->SetEnabled(true);
    if (createIcon()) {
        startIcon();
        return true;
    }
    // At login the panel may come some time after this program: looked for at
    // every reading, for a while.
    m_waitingSince = clocks.steady();
    return false;
}

void Resident::waitForArea()
{
    if (createIcon()) {
        startIcon();
        return;
    }
    if (clocks.steady() - *m_waitingSince < kNotificationAreaWait) {
        return;
    }
    // Told once; from then on this is the plain window, and closing it ends the program.
    m_waitingSince.reset();
    tmrRead->SetEnabled(false);
    m_window.Me->QueryUnload = nullptr;
    // The box in plain words; standard error also names what was looked for.
    const std::u16string text
        = tr(u"2 分待っても、アイコンを置く通知領域が見つかりませんでした。代わりにウィンドウを開きます。\n"
             "パネルに通知領域を加えてから、もう一度「通知領域に常駐」で起動してください。");
    Warn(text + u" (" + forms::runtime().NotificationAreaSought() + u")");
    m_window.Me->Show();
    events::eventLoop().MsgBoxCritical(text, tr(u"通知領域が見つかりません"));
}

void Resident::startIcon()
{
    m_waitingSince.reset();
    // The help entry goes where the window's own went: without a document.
    mnuHelp->SetVisible(m_window.mnuHelp->Visible());
    // The threshold chosen before, unless the command line gives one.
    const LoadedSettings loaded = LoadSettings(os::platform().ReadSettingsFile(kSettingsFile));
    for (const std::u16string& warning : loaded.warnings) {
        Warn(warning);
    }
    m_settings = loaded.settings;
    m_sustained = SustainedUsage(std::chrono::seconds(m_settings.sustainSeconds));
    // Releases made before this copy started are no news.
    const std::optional<LastRelease> kept = keptRelease();
    m_knownRelease = kept ? kept->ended : 0;
    if (!m_commandLineThreshold) {
        m_threshold = loaded.settings.threshold;
    }
    m_intervalFrom = clocks.steady();
    loadHistory();
    takeHotkey();
    showChoices();
    Timer_Timer();
    Icon->Show();
}

void Resident::show(const forms::TrayFace& face)
{
    if (m_face != face) {
        m_face = face;
        Icon->SetFace(face);
    }
}

void Resident::showToolTip(const std::u16string& text)
{
    if (m_toolTip != text) {
        m_toolTip = text;
        Icon->SetToolTip(text);
    }
}

void Resident::Timer_Timer()
{
    // The lock that makes this the one copy, and the requests' socket, stay.
    os::platform().KeepSingleInstance();
    if (!Icon) {
        if (m_waitingSince) {
            waitForArea();
        }
        return;
    }
    showOpenCaption();
    // Start at login as the system has it now: an entry removed or made
    // elsewhere shows as it is, not as it was when the menu last changed it.
    if (const bool starts = desktop::desktop().StartsAtLogin().On(); mnuLogin->Checked() != starts) {
        mnuLogin->SetChecked(starts);
    }
    const std::optional<MemoryFigures> figures = ReadMemoryFigures();
    if (!figures) {
        // Said in the tooltip; the next reading may do better, and the time rule
        // starts again from it.
        showToolTip(FiguresUnreadableText());
        m_sustained.Restart();
        return;
    }
    // A reading a minute for the history; none during a release (its claim is no usage).
    if (const int64_t wall = clocks.wall();
        !m_releasing && (wall - m_lastReadingKept >= 60 || wall < m_lastReadingKept)) {
        m_lastReadingKept = wall;
        addToHistory({HistoryEntry::Kind::Reading, wall, figures->usagePercent, std::nullopt}, false);
    }
    std::u16string tip = replaceAll(ReportOf(figures), u"\r\n", u"\n");
    if (!m_lastOutcome.empty()) {
        tip += u'\n';
        tip += TooltipLines(m_lastOutcome);
    }
    showToolTip(tip);
    if (m_releasing) {
        // During a release the icon shows its steps, and its claim is no usage
        // to release against.
        m_sustained.Restart();
        return;
    }
    show(m_settings.icon == IconFigure::Available ? AvailableFace(*figures, m_threshold)
                                                  : UsageFace(figures->usagePercent, m_threshold));
    noticeOtherRelease();
    const auto now = clocks.steady();
    if (m_heldBackUntil && now >= *m_heldBackUntil) {
        m_heldBackUntil.reset();
    }
    if (m_threshold && figures->usagePercent < *m_threshold) {
        m_toldNothingToGain = false;
    }
    if (m_threshold && m_sustained.Reading(figures->usagePercent, *m_threshold, now) && !m_heldBackUntil) {
        m_sustained.Restart();
        automaticRelease(*figures);
    } else if (m_settings.intervalMinutes
               && now - m_intervalFrom >= std::chrono::minutes(*m_settings.intervalMinutes)) {
        m_intervalFrom = now;
        intervalRelease(*figures);
    }
}

RunOutcome Resident::skippedRun(const AutomaticPlan& plan, const MemoryFigures& before, int64_t gap) const
{
    RunOutcome skipped;
    skipped.result = RunOutcome::Result::Skipped;
    skipped.reason = plan.skip;
    skipped.threshold = m_threshold;
    skipped.before = before;
    skipped.last = plan.last;
    skipped.estimate = plan.estimate;
    skipped.gapSeconds = gap;
    return skipped;
}

void Resident::intervalRelease(const MemoryFigures& before)
{
    if (m_threshold && before.usagePercent < *m_threshold) {
        return; // with a threshold, only at or above it
    }
    const int64_t gap = m_settings.gapMinutes * 60;
    const AutomaticPlan plan = PlanAutomatic(m_threshold.value_or(before.usagePercent), clocks, gap);
    if (plan.skip == RunReason::None) {
        release(m_threshold.value_or(before.usagePercent), before, plan, m_settings.intervalMinutes);
        return;
    }
    RunOutcome skipped = skippedRun(plan, before, gap);
    skipped.intervalMinutes = m_settings.intervalMinutes;
    PrintRecord(skipped, m_switches.textfileDir, clocks.wall());
    m_lastOutcome = oneLine(OutcomeNotice(skipped).text);
}

void Resident::automaticRelease(const MemoryFigures& before)
{
    const int64_t gap = m_settings.gapMinutes * 60;
    const AutomaticPlan plan = PlanAutomatic(*m_threshold, clocks, gap);
    if (plan.skip == RunReason::None) {
        m_toldNothingToGain = false;
        release(m_threshold, before, plan);
        return;
    }
    // Nothing is looked at again until the back-off, the gap or (nothing to gain)
    // the gap from now is over. The wait runs on the steady clock: a wall clock
    // set back does not stretch it.
    const int64_t wall = clocks.wall();
    const int64_t wait = plan.last ? plan.last->ended + plan.last->HoldsBackFor(gap) - wall : gap;
    m_heldBackUntil = clocks.steady() + std::chrono::seconds(wait);
    const RunOutcome skipped = skippedRun(plan, before, gap);
    PrintRecord(skipped, m_switches.textfileDir, wall);
    // That a release would gain nothing is told once, not every ten minutes.
    if (plan.skip == RunReason::NothingToGain && std::exchange(m_toldNothingToGain, true)) {
        return;
    }
    tell(OutcomeNotice(skipped));
}

void Resident::noticeOtherRelease()
{
    const std::optional<LastRelease> last = keptRelease();
    if (!last || last->ended <= m_knownRelease) {
        return;
    }
    m_knownRelease = last->ended;
    // The usage this copy was timing belongs to before that release.
    m_sustained.Restart();
    tell({u"Zelnor", OtherReleaseLine(*last), false});
}

void Resident::Icon_Activated()
{
    if (m_settings.doubleClick == ClickAction::None) {
        clickAction(m_settings.click);
        return;
    }
    tmrClick->SetInterval(forms::runtime().DoubleClickTime());
    tmrClick->SetEnabled(true);
}

void Resident::Icon_DoubleClicked()
{
    tmrClick->SetEnabled(false); // the click before was its first half, not a click of its own
    clickAction(m_settings.doubleClick);
}

void Resident::Hotkey_Pressed()
{
    if (mnuRelease != nullptr && mnuRelease->Enabled()) {
        mnuRelease_Click();
    }
}

void Resident::takeHotkey()
{
    const std::optional<desktop::Hotkey>& hotkey = m_settings.hotkey;
    if (!hotkey && !m_hotkeyAsked) {
        return; // none taken, none to give back
    }
    m_hotkeyAsked = hotkey.has_value();
    desktop::desktop().OnHotkeyRefused([this](const std::u16string& why) { hotkeyRefused(why); });
    hotkeyRefused(desktop::desktop().SetHotkey(hotkey, [this] { Hotkey_Pressed(); }));
}

void Resident::hotkeyRefused(const std::u16string& failure)
{
    const std::optional<desktop::Hotkey>& hotkey = m_settings.hotkey;
    m_hotkeyProblem = failure;
    if (!failure.empty() && hotkey) {
        // Standard error has it too: where one who edits the settings file looks.
        if (!tell({u"Zelnor",
                   tr(u"ホットキー %1 を使えません: %2。", {fromUtf8(desktop::HotkeyText(*hotkey)), failure}), true})) {
            Warn(m_lastOutcome);
        }
    }
}

void Resident::clickAction(ClickAction action)
{
    switch (action) {
    case ClickAction::Window:
        mnuOpen_Click();
        break;
    case ClickAction::Release:
        // As the menu's entry: not while a release runs.
        if (mnuRelease->Enabled()) {
            mnuRelease_Click();
        }
        break;
    case ClickAction::None:
        break;
    }
}

void Resident::mnuOpen_Click()
{
    if (m_window.Me->Shown()) {
        hideWindow();
    } else {
        OpenWindow();
    }
}

void Resident::OpenWindow()
{
    if (!m_releasing) {
        // The figures of now, not of when it was hidden; unreadable ones are said
        // so in the window, and the resident copy lives on.
        m_window.ShowFigures(ReadMemoryFigures());
    }
    m_window.Me->Show();
    showOpenCaption();
}

void Resident::hideWindow()
{
    m_window.Me->Hide();
    showOpenCaption();
}

void Resident::showOpenCaption()
{
    if (mnuOpen == nullptr) {
        return;
    }
    const std::u16string caption = m_window.Me->Shown() ? tr(u"ウィンドウを隠す") : tr(u"ウィンドウを開く");
    if (mnuOpen->Caption() != caption) {
        mnuOpen->SetCaption(caption);
    }
}

void Resident::ReleaseRunning(bool running)
{
    m_releasing = running;
    if (mnuRelease != nullptr) {
        mnuRelease->SetEnabled(!running);
    }
}

bool Resident::tell(const TrayNotice& notice)
{
    m_lastOutcome = oneLine(notice.text);
    // Notifications turned off: none is sent; the tooltip still tells it.
    if (!m_settings.notify) {
        return false;
    }
    if (!Icon->Notify(notice.title, notice.text, notice.stop)) {
        // No notification service: the tooltip and standard error tell it.
        Warn(m_lastOutcome);
        return true;
    }
    return false;
}

void Resident::mnuRelease_Click()
{
    release(std::nullopt, std::nullopt, {});
}

void Resident::release(std::optional<int64_t> threshold, std::optional<MemoryFigures> before, const AutomaticPlan& plan,
                       std::optional<int64_t> interval)
{
    if (m_releasing) {
        return;
    }
    ReleaseRunning(true);
    m_window.Me->SetEnabled(false); // the window's own release waits, as its button does
    show(ProgressFace(0));
    const auto progress = [this](int16_t percent) { show(ProgressFace(percent)); };
    RunOutcome outcome = threshold ? AutomaticRelease(progress, m_claim, clocks, *threshold, plan, before)
                                   : MeasuredRelease(progress, m_claim, clocks, before);
    if (interval) {
        // The record's threshold is the user's, none when it is off.
        outcome.threshold = m_threshold;
        outcome.intervalMinutes = interval;
    } else if (threshold) {
        outcome.sustainSeconds = m_settings.sustainSeconds;
    }
    m_intervalFrom = clocks.steady(); // the next release every few minutes counts from this one
    if (outcome.before) {
        const int64_t now = clocks.wall();
        if (threshold) {
            // The record on standard output and the end kept for the back-off, as an
            // unattended run's.
            PrintRecord(outcome, m_switches.textfileDir, now);
            KeepForBackOff(outcome, now);
            m_knownRelease = std::max(m_knownRelease, now); // this copy's own, told below
        } else {
            // A release from the menu has no record line, but the metrics file tells it too.
            PublishRun(StampRecord(outcome, now), m_switches.textfileDir);
        }
    }
    if (outcome.Released() && (outcome.after || outcome.before)) {
        const std::optional<int64_t> gain = outcome.effect.availableGain
            ? std::optional<int64_t>(*outcome.effect.availableGain / (int64_t{1} << 20))
            : std::nullopt;
        addToHistory(
            {HistoryEntry::Kind::Release, clocks.wall(), outcome.after.value_or(*outcome.before).usagePercent, gain},
            true);
    }
    tell(OutcomeNotice(outcome));
    m_window.Me->SetEnabled(true);
    if (m_window.Me->Shown()) {
        m_window.ShowFigures(outcome.after);
    }
    ReleaseRunning(false);
    Timer_Timer();
}

void Resident::mnuHelp_Click()
{
    // A failure is a notification here, not a message box: nothing modal holds
    // up a release running meanwhile.
    frmZelnor::OpenHelp(nullptr, [this](const std::u16string& failure) { tell({u"Zelnor", failure, true}); });
}

void Resident::mnuVer_Click()
{
    // Not modal here: a release running meanwhile ends, is told and is followed
    // by the next one as usual, whether or not the window is still open.
    if (m_version && m_version->Me->Shown()) {
        return;
    }
    m_version = std::make_unique<frmVersion>();
    m_version->Me->Show();
}

void Resident::mnuHistory_Click()
{
    if (!m_historyWindow) {
        m_historyWindow = std::make_unique<frmHistory>();
    }
    m_historyWindow->ShowHistory(m_history, clocks.wall());
    m_historyWindow->Me->Show();
}

void Resident::showChoices()
{
    mnuAutoOff->SetChecked(!m_threshold);
    mnuAuto70->SetChecked(m_threshold == 70);
    mnuAuto80->SetChecked(m_threshold == 80);
    mnuAuto90->SetChecked(m_threshold == 90);
    const bool other = m_threshold && *m_threshold != 70 && *m_threshold != 80 && *m_threshold != 90;
    mnuAutoOther->SetVisible(other);
    if (other) {
        mnuAutoOther->SetCaption(tr(u"%1 % 以上", {number(*m_threshold)}));
    }
    mnuAutoOther->SetChecked(other);
    // Only where the desktop has a way to start programs with the session.
    mnuLogin->SetVisible(desktop::desktop().Offers().startAtLogin);
    mnuLogin->SetChecked(desktop::desktop().StartsAtLogin().On());
}

void Resident::mnuAuto_Click(std::optional<int64_t> threshold)
{
    Settings settings = m_settings;
    settings.threshold = threshold;
    if (const std::u16string failure = saveSettings(settings); !failure.empty()) {
        // Told as the login entry's failure is; the menu goes on showing the
        // choice that was kept.
        tell({u"Zelnor", failure, true});
    } else {
        m_settings = settings;
        m_threshold = threshold;
        m_sustained.Restart();
        // An open settings window shows it too, unless it holds changes of its own.
        if (m_settingsWindow && m_settingsWindow->Me->Shown() && !m_settingsWindow->Changed()) {
            showSettings();
        }
    }
    showChoices();
    Timer_Timer(); // the icon's colour follows the new threshold
}

void Resident::mnuLogin_Click()
{
    if (const std::u16string failure = setStartAtLogin(!desktop::desktop().StartsAtLogin().On()); !failure.empty()) {
        tell({u"Zelnor", failure, true});
    }
    showChoices(); // as the system has it now
}

std::u16string Resident::setStartAtLogin(bool on)
{
    const desktop::LoginStart now = desktop::desktop().StartsAtLogin();
    // An entry this program did not write is changed only when the user says so:
    // one of the user's turned off, or one for another program replaced.
    std::u16string question;
    if (now.entry == desktop::LoginStart::Entry::Users) {
        question
            = tr(u"ログイン時の起動は、Zelnor が書いたものではない %1 によるものです。これを止めますか？", {now.where});
    } else if (now.entry == desktop::LoginStart::Entry::Other) {
        question = tr(u"%1 はすでにあり、このプログラムを起動しません。Zelnor の項目で置き換えますか？", {now.where});
    }
    if (!question.empty() && !events::eventLoop().MsgBoxQuestion(question, u"Zelnor")) {
        return {};
    }
    // The entry starts the copy as this one runs: its threshold and metrics folder.
    std::vector<std::u16string> arguments;
    if (m_commandLineThreshold) {
        arguments.push_back(u"/ABOVE=" + number(*m_commandLineThreshold));
    }
    if (m_switches.textfileDir) {
        arguments.push_back(u"--textfile-dir=" + *m_switches.textfileDir);
    }
    if (const std::u16string failure = desktop::desktop().SetStartAtLogin(on, arguments); !failure.empty()) {
        return on ? tr(u"ログイン時に起動するようにできませんでした: %1", {failure})
                  : tr(u"ログイン時に起動しないようにできませんでした: %1", {failure});
    }
    return {};
}

void Resident::mnuSettings_Click()
{
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<frmSettings>();
        m_settingsWindow->Apply
            = [this](const Settings& settings, bool login) { return applySettings(settings, login); };
    } else if (m_settingsWindow->Me->Shown()) {
        m_settingsWindow->Me->Show(); // one window: the one open comes to the front
        return;
    }
    showSettings();
}

void Resident::showSettings()
{
    SettingsChoices now;
    now.settings = m_settings;
    now.settings.threshold = m_threshold; // the command line's, when it gave one
    now.loginOffered = desktop::desktop().Offers().startAtLogin;
    now.startsAtLogin = desktop::desktop().StartsAtLogin().On();
    now.hotkeyOffered = desktop::desktop().Offers().hotkey;
    now.hotkeyProblem = m_hotkeyProblem;
    m_settingsWindow->ShowSettings(now);
}

std::u16string Resident::saveSettings(const Settings& settings)
{
    if (const std::u16string failure = os::platform().WriteSettingsFile(kSettingsFile, FormatSettings(settings));
        !failure.empty()) {
        return tr(u"設定を保存できませんでした: %1。設定は前のままです。", {failure});
    }
    return {};
}

std::u16string Resident::applySettings(const Settings& settings, bool login)
{
    if (std::u16string failure = saveSettings(settings); !failure.empty()) {
        return failure;
    }
    const bool hotkeyChanged = settings.hotkey != m_settings.hotkey;
    const bool sustainChanged = settings.sustainSeconds != m_settings.sustainSeconds;
    const bool thresholdChanged = settings.threshold != m_threshold;
    const bool intervalChanged = settings.intervalMinutes != m_settings.intervalMinutes;
    m_settings = settings;
    m_threshold = settings.threshold; // chosen now: it wins over the command line's, as the menu's does
    if (sustainChanged || thresholdChanged) {
        m_sustained = SustainedUsage(std::chrono::seconds(m_settings.sustainSeconds));
    }
    if (intervalChanged) {
        m_intervalFrom = clocks.steady(); // a new interval counts from now, not from long ago
    }
    if (hotkeyChanged) {
        takeHotkey();
    }
    std::u16string failure;
    if (login != desktop::desktop().StartsAtLogin().On()) {
        failure = setStartAtLogin(login);
    }
    showChoices();
    Timer_Timer(); // the icon follows what it shows and the threshold's colour
    return failure;
}

void Resident::mnuQuit_Click()
{
    os::platform().End(0);
}

void Resident::Quit()
{
    Icon.reset();
    os::platform().End(0);
}
