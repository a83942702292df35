#pragma once

// The resident copy ("/TRAY=1"): an icon in the notification area that shows the
// memory usage, the report as its tooltip, a menu that opens the main window or
// releases memory, and a notification telling how each release from it ended.

#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MHistory.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "memory/MSettings.h"
#include "platform/Forms.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class frmHistory;
class frmSettings;
class frmVersion;
class frmZelnor;

/// The icon's colours: the progress bar's navy, amber, red; the digits white.
constexpr forms::Colour kTrayNavy = forms::rgb(0, 0, 128);
constexpr forms::Colour kTrayAmber = forms::rgb(176, 96, 0);
constexpr forms::Colour kTrayRed = forms::rgb(192, 0, 0);
constexpr forms::Colour kTrayDigits = forms::rgb(255, 255, 255);

/// What the icon shows at `usagePercent`: the figure in white on navy, on amber
/// from `threshold` (80 without one), on red from 90.
forms::TrayFace UsageFace(int64_t usagePercent, std::optional<int64_t> threshold);

/// What the icon shows with icon=available: the available memory in GB (one
/// decimal below 10 GB, whole from there, at most three figures), coloured as
/// UsageFace colours the usage of `figures`.
forms::TrayFace AvailableFace(const MemoryFigures& figures, std::optional<int64_t> threshold);

/// What the icon shows while a release stands at `percent`: its steps of ten.
forms::TrayFace ProgressFace(int16_t percent);

/// How long the usage stays at or above the threshold before a resident copy
/// releases by itself, unless the settings say otherwise (sustain=).
constexpr std::chrono::seconds kSustainedTime{kDefaultSustainSeconds};

/// How long a resident copy waits for the desktop's notification area (at login
/// the panel may come after it) before it opens its window instead.
constexpr std::chrono::minutes kNotificationAreaWait{2};

/// Readings further apart than this (the tick is two seconds) say nothing of
/// the time between them: the process was stopped, or the machine asleep.
constexpr std::chrono::seconds kLongestReadingGap{10};

/// The time rule of the automatic release: true once every reading for
/// `kSustainedTime` has been at or above the threshold.
class SustainedUsage {
public:
    using Clock = std::chrono::steady_clock;
    explicit SustainedUsage(Clock::duration time = kSustainedTime)
        : m_time(time)
    {
    }
    /// A reading of `usage` percent at `now`: true when the usage has been at or
    /// above `threshold` since a reading at least the rule's time ago, with no
    /// reading below it in between and none more than kLongestReadingGap after
    /// the one before (a gap starts the time again from this reading).
    bool Reading(int64_t usage, int64_t threshold, Clock::time_point now);
    /// The time counts afresh from the next reading (after a release, or when a
    /// reading failed).
    void Restart()
    {
        m_since.reset();
        m_last.reset();
    }

private:
    Clock::duration m_time;
    std::optional<Clock::time_point> m_since;
    std::optional<Clock::time_point> m_last;
};

/// `text` broken into lines of about `columns` (a wide character counts two)
/// where the language allows: after 「、」 and 「。」 and at spaces, never inside
/// a run of other characters ("/ABOVE=5", a time, a figure). A line with no
/// such place within reach stays long rather than break a word.
std::u16string TooltipLines(const std::u16string& text, int columns = 48);

class Resident;

/// Shows the loaded main window as the command line asks: with "/TRAY=1" the
/// resident icon instead (returned; the window hidden until asked for), else the
/// window. Without a notification area that is said on standard error and the
/// window shown.
std::unique_ptr<Resident> ShowMainWindow(frmZelnor& window, const ClaimRunner& claim);

class Resident {
public:
    /// The icon beside `window` (hidden until wanted), its releases through
    /// `claim`; `threshold`, from the command line, wins over the one chosen in
    /// the menu and kept in the settings file.
    /// `textfileDir`: the folder of --textfile-dir, where each release leaves
    /// its metrics file.
    Resident(frmZelnor& window, ClaimRunner claim, std::optional<int64_t> threshold,
             std::optional<std::u16string> textfileDir = {});
    ~Resident();
    Resident(const Resident&) = delete;
    Resident& operator=(const Resident&) = delete;

    /// Shows the icon with the figures of now, then reads them every two
    /// seconds. False when the desktop has no notification area yet: it is
    /// looked for at every reading, and after two minutes without one that is
    /// told (standard error and a message box) and the window opened instead.
    bool Start();

    void Timer_Timer();
    /// A click on the icon: what click= says, at once; or, when a double click
    /// does something too, once the double-click time has passed without one.
    void Icon_Activated();
    void Icon_DoubleClicked();
    /// The hotkey: a release, as the menu's, unless one runs.
    void Hotkey_Pressed();
    /// Opens the main window, or hides it where it is shown (the entry says which).
    void mnuOpen_Click();
    /// Shows the main window with the figures of now: another start asked for it.
    void OpenWindow();
    void mnuRelease_Click();
    void mnuHelp_Click();
    void mnuVer_Click();
    /// The history window, with what the history holds now.
    void mnuHistory_Click();
    void mnuQuit_Click();
    /// Ends the resident copy with status 0 and its icon taken away first: what
    /// another program's request to end (the uninstaller's) does.
    void Quit();
    /// The automatic release's threshold chosen in the menu (none: off), kept.
    void mnuAuto_Click(std::optional<int64_t> threshold);
    void mnuLogin_Click();
    /// The settings window, with the settings in use (one window: an open one
    /// comes to the front).
    void mnuSettings_Click();

    /// A release of the main window's own began or ended: the menu's entry is
    /// greyed meanwhile, so that two never run at once.
    void ReleaseRunning(bool running);

    /// The clocks of the time rule, the back-off and the records (tests set their own).
    Clocks clocks = SystemClocks();

    std::unique_ptr<forms::TrayIcon> Icon;
    forms::MenuItem* mnuOpen = nullptr;
    forms::MenuItem* mnuRelease = nullptr;
    forms::MenuItem* mnuHelp = nullptr;
    forms::MenuItem* mnuVer = nullptr;
    forms::MenuItem* mnuHistory = nullptr;
    forms::MenuItem* mnuSettings = nullptr;
    forms::MenuItem* mnuQuit = nullptr;
    forms::MenuItem* mnuAutoOff = nullptr;
    forms::MenuItem* mnuAuto70 = nullptr;
    forms::MenuItem* mnuAuto80 = nullptr;
    forms::MenuItem* mnuAuto90 = nullptr;
    forms::MenuItem* mnuAutoOther = nullptr;
    forms::MenuItem* mnuLogin = nullptr;
    forms::Timer* tmrRead = nullptr;
    forms::Timer* tmrClick = nullptr; // a click waits on it to see whether a second comes

private:
    // The icon and its menu; false while the desktop has no notification area.
    bool createIcon();
    // Shows the icon made, with the settings and the figures of now.
    void startIcon();
    // One more look for the notification area, or the end of the wait.
    void waitForArea();
    void hideWindow();
    // The window's entry says what a click on it does: open or hide.
    void showOpenCaption();
    // Sets what changed since last time, and nothing else.
    void show(const forms::TrayFace& face);
    void showToolTip(const std::u16string& text);
    // Tells how a release or a decision ended: a notification, else the tooltip
    // and standard error (then true).
    bool tell(const TrayNotice& notice);
    // The release the menu and the threshold start, from `before` when the
    // figures were just read. With the threshold's `threshold`, its record is
    // printed and its end kept for the back-off; either leaves its metrics file.
    // `interval`: the release every few minutes, planned against `threshold`
    // (the usage it started from when no threshold is set).
    void release(std::optional<int64_t> threshold, std::optional<MemoryFigures> before, const AutomaticPlan& plan,
                 std::optional<int64_t> interval = {});
    // The threshold's release, once the usage stayed at or above it: unless the
    // back-off holds it back (told once for that back-off).
    void automaticRelease(const MemoryFigures& before);
    // The release every few minutes: at or above the threshold when one is
    // set, sized to what it can gain, unless the back-off holds it back (its
    // skips go to the record and the tooltip, not into notifications).
    void intervalRelease(const MemoryFigures& before);
    // An automatic release that `plan` skips, as its record and notice tell it.
    RunOutcome skippedRun(const AutomaticPlan& plan, const MemoryFigures& before, int64_t gap) const;
    // What a click or a double click does.
    void clickAction(ClickAction action);
    // Takes the settings' hotkey (or gives back the one taken); a failure told
    // and kept for the settings window.
    void takeHotkey();
    // The desktop's answer: empty when the hotkey is taken; else told (a
    // notification, standard error) and kept for the settings window.
    void hotkeyRefused(const std::u16string& failure);
    // Starts the copy at login or stops that (asking first about an entry this
    // program did not write); empty when done or declined, else why not.
    std::u16string setStartAtLogin(bool on);
    // Writes `settings` to the settings file; empty when done, else why not.
    std::u16string saveSettings(const Settings& settings);
    // The settings window's OK or Apply: written to the settings file, then in
    // use; empty when taken, else why not.
    std::u16string applySettings(const Settings& settings, bool login);
    // Fills the settings window with the settings in use and shows it.
    void showSettings();
    // The history: read at the start; a reading a minute and every release
    // added; written whole every ten minutes, after a release and at the end.
    void loadHistory();
    void addToHistory(const HistoryEntry& entry, bool writeNow);
    void writeHistory();
    // The marks of the threshold's choices and of start at login, as they are.
    void showChoices();
    // Tells a threshold release another copy made (an hourly run, the shortcut)
    // since the last reading: this icon shows what happened in the session.
    void noticeOtherRelease();

    frmZelnor& m_window;
    std::unique_ptr<frmVersion> m_version; // opened from the menu, not modal
    std::unique_ptr<frmHistory> m_historyWindow; // the same
    std::unique_ptr<frmSettings> m_settingsWindow; // the same
    bool m_hotkeyAsked = false; // a hotkey was asked of the desktop
    std::u16string m_hotkeyProblem; // why the hotkey could not be taken
    std::vector<HistoryEntry> m_history;
    int64_t m_lastReadingKept = 0; // wall clock of the history's last reading
    int64_t m_historyWritten = 0; // wall clock of its last writing; 0: nothing new since
    bool m_historyChanged = false;
    ClaimRunner m_claim;
    std::optional<int64_t> m_commandLineThreshold;
    CommandSwitches m_switches; // what the records and the metrics file need: the folder
    std::optional<int64_t> m_threshold;
    Settings m_settings; // as the settings file has them, keys of other versions too
    std::optional<forms::TrayFace> m_face;
    std::u16string m_toolTip;
    bool m_releasing = false;
    SustainedUsage m_sustained;
    std::optional<SustainedUsage::Clock::time_point> m_heldBackUntil; // no threshold release before
    std::optional<SustainedUsage::Clock::time_point> m_waitingSince; // for a notification area
    SustainedUsage::Clock::time_point m_intervalFrom; // the release every few minutes counts from here
    std::u16string m_lastOutcome; // told in the tooltip too, for desktops without notifications
    bool m_toldNothingToGain = false; // since the usage last reached the threshold
    int64_t m_knownRelease = 0; // the end of the last threshold release told or made here
};
