#include "memory/MReleaseRun.h"

#include "platform/CheckedMath.h"
#include "platform/Desktop.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "shell/MCommandGet.h"
#include "shell/MTaskSchedule.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

Clocks SystemClocks()
{
    return {[] { return std::chrono::steady_clock::now(); }, [] { return SecondsNow(); }};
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

CommandSwitches ReadSwitches(const std::u16string& commandLine)
{
    CommandSwitches switches;
    // The GNU-style options first, wherever they stand: a path would end a
    // "/X=" value at its first "/".
    GnuOptions options = TakeGnuOptions(commandLine);
    switches.textfileDir = std::move(options.textfileDir);
    switches.noWindow = options.noWindow;
    switches.task = options.task;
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

void CheckInstance(const CommandSwitches& switches, const Clocks& clocks)
{
    if (!os::platform().PrevInstance()) {
        return;
    }
    // A lock that could not be taken is told as what it is: no copy is running.
    const std::u16string failure = os::platform().InstanceLockFailure();
    // A plain start, or another resident one, while a resident copy runs: the
    // user asked for the window, or the icon, the copy already has.
    const std::u16string command = os::platform().Command();
    const bool plain = command.find_first_not_of(u' ') == std::u16string::npos;
    const bool wantsWindow = failure.empty() && (plain || switches.Resident());
    os::OpenAnswer answer = wantsWindow ? os::platform().AskRunningCopyToOpen() : os::OpenAnswer::NotResident;
    // A copy started at the same instant holds the lock a moment before it takes
    // requests: asked again for a second before this start is refused.
    for (int tries = 0; wantsWindow && answer == os::OpenAnswer::NotResident && tries < 10; ++tries) {
        events::eventLoop().Sleep(100);
        answer = os::platform().AskRunningCopyToOpen();
    }
    if (answer == os::OpenAnswer::Opened) {
        os::platform().End(0);
    }
    if (answer == os::OpenAnswer::NoAnswer) {
        // A resident copy is there, busy or hung: that is said, not "no second copy".
        events::eventLoop().MsgBoxCritical(
            tr(u"起動中の Zelnor が応答しませんでした。しばらくしてから、もう一度起動してください。"), u"Zelnor");
        os::platform().End(kExitAnotherCopy);
    }
    // An unattended run beside a resident copy goes ahead: the two never claim
    // at once (one release at a time in the session), and share the back-off.
    if (failure.empty() && switches.Automatic() && os::platform().RunningCopyIsResident()) {
        return;
    }
    const RunReason reason = failure.empty() ? RunReason::AlreadyRunning : RunReason::LockUnavailable;
    if (switches.Automatic()) {
        // An unattended run ends with its record, this one too.
        PrintRecord(UnmeasuredRun(RunOutcome::Result::Refused, reason, ThresholdValue(switches.strAboveValue)),
                    switches.textfileDir, clocks.wall());
    }
    const std::u16string text = failure.empty() ? tr(u"２重起動は駄目です") : failure;
    const std::u16string title = failure.empty() ? tr(u"２重起動エラー") : u"Zelnor";
    if (switches.Automatic()) {
        TellUnattended(text, title);
    } else {
        events::eventLoop().MsgBoxCritical(text, title);
    }
    os::platform().End(ExitStatusFor(reason));
}

void TellUnattended(const std::u16string& text, const std::u16string& title)
{
    events::eventLoop().MsgBoxCriticalFor(text, title, 5000);
}

BackOff BackOffNow(const Clocks& clocks, int64_t gap)
{
    BackOff backOff = CheckBackOff(os::platform().ReadStateFile(kLastReleaseFile), clocks.wall(), gap);
    if (!backOff.warning.empty()) {
        Warn(backOff.warning);
    }
    return backOff;
}

RunOutcome MeasuredRelease(const std::function<void(int16_t percent)>& progress, const ClaimRunner& claim,
                           const Clocks& clocks, std::optional<MemoryFigures> before, std::optional<int64_t> claimBytes)
{
    RunOutcome run;
    run.before = before ? before : ReadMemoryFigures();
    if (!run.before) {
        run.result = RunOutcome::Result::Stopped;
        run.reason = RunReason::FiguresUnreadable;
        return run;
    }
    const os::MemoryAccounting accountingBefore = os::platform().ReadAccounting();
    const auto started = clocks.steady();
    // A release claims half of the total it is given: twice a sized claim.
    const int64_t total = claimBytes ? saturating::add(*claimBytes, *claimBytes) : run.before->totalPhys;
    const ReleaseResult result = ReleaseMemory(total, progress, claim);
    RecordRelease(run, result, std::chrono::duration<double>(clocks.steady() - started).count());
    if (run.Released()) {
        run.after = ReadMemoryFigures();
        run.effect = EffectOf(accountingBefore, os::platform().ReadAccounting());
    }
    return run;
}

AutomaticPlan PlanAutomatic(int64_t threshold, const Clocks& clocks, int64_t gap)
{
    AutomaticPlan plan;
    if (const BackOff backOff = BackOffNow(clocks, gap); backOff.holdingBack) {
        plan.last = backOff.holdingBack;
        plan.skip = plan.last->GapOnly() ? RunReason::ReleasedRecently : RunReason::NoGainRecently;
        return plan;
    }
    if (os::MemoryHeadroom headroom; os::platform().ReadHeadroom(headroom)) {
        plan.estimate = EstimateRelease(headroom, threshold);
        if (!plan.estimate->Worthwhile()) {
            plan.skip = RunReason::NothingToGain;
        }
    }
    return plan;
}

RunOutcome AutomaticRelease(const std::function<void(int16_t percent)>& progress, const ClaimRunner& claim,
                            const Clocks& clocks, int64_t threshold, const AutomaticPlan& plan,
                            std::optional<MemoryFigures> before)
{
    // Headroom that could not be read leaves the release unsized: the claim
    // then says why it cannot go ahead.
    RunOutcome run = MeasuredRelease(progress, claim, clocks, before,
                                     plan.estimate ? std::optional<int64_t>(plan.estimate->claim) : std::nullopt);
    run.threshold = threshold;
    run.estimate = plan.estimate;
    return run;
}

void KeepForBackOff(const RunOutcome& run, int64_t now)
{
    // A release every few minutes without a threshold must bring the usage
    // below where it started.
    const std::optional<int64_t> threshold = run.threshold ? run.threshold
        : run.intervalMinutes && run.before                ? std::optional<int64_t>(run.before->usagePercent)
                                                           : std::nullopt;
    if (!threshold || !run.after || !run.Released()) {
        return;
    }
    const auto mb = [](int64_t bytes) { return bytes / (int64_t{1} << 20); };
    LastRelease last;
    last.ended = now;
    last.usageAfter = run.after->usagePercent;
    last.threshold = *threshold;
    if (run.estimate) {
        last.estimateMB = mb(run.estimate->gain);
    }
    if (run.effect.availableGain) {
        last.gainMB = mb(*run.effect.availableGain);
    }
    last.stopped = run.result == RunOutcome::Result::Stopped;
    if (const std::u16string failure = os::platform().WriteStateFile(kLastReleaseFile, FormatLastRelease(last));
        !failure.empty()) {
        Warn(tr(u"前回の開放の記録を保存できませんでした: %1。次の開放は待たずに行います。", {failure}));
    }
}

std::u16string ReportOf(const std::optional<MemoryFigures>& figures)
{
    return figures ? ReportText(figures->totalKB, figures->freeKB, figures->usagePercent) : FiguresUnreadableText();
}

UnattendedRun::UnattendedRun(CommandSwitches switches, ClaimRunner claim, Clocks clocks)
    : m_switches(std::move(switches))
    , m_claim(std::move(claim))
    , m_clocks(std::move(clocks))
{
    m_outcome.threshold = ThresholdValue(m_switches.strAboveValue);
}

int UnattendedRun::skip(bool withoutWindow, const std::u16string& why)
{
    if (withoutWindow) {
        PrintOut(ReportOf(m_outcome.before) + u"\n" + why);
    }
    m_outcome.result = RunOutcome::Result::Skipped;
    PrintRecord(m_outcome, m_switches.textfileDir, m_clocks.wall());
    return kExitDone;
}

std::optional<int> UnattendedRun::Decide(bool withoutWindow)
{
    for (const std::u16string& word : m_switches.unknown) {
        Warn(UnknownSwitchText(word));
    }
    const std::optional<std::u16string>& above = m_switches.strAboveValue;
    if (CheckThreshold(above, 0) == ThresholdCheck::Malformed) {
        const std::u16string text = MalformedThresholdText(*above);
        if (withoutWindow) {
            Warn(text);
        } else {
            TellUnattended(text, u"Zelnor");
        }
        m_outcome = UnmeasuredRun(RunOutcome::Result::Refused, RunReason::BadThreshold);
        PrintRecord(m_outcome, m_switches.textfileDir, m_clocks.wall());
        return kExitUsage;
    }
    m_outcome.before = ReadMemoryFigures();
    if (!m_outcome.before) {
        // Told as the report tells it, and recorded: nothing was claimed.
        TellUnattended(FiguresUnreadableText(), u"Zelnor");
        m_outcome = UnmeasuredRun(RunOutcome::Result::Stopped, RunReason::FiguresUnreadable, m_outcome.threshold);
        PrintRecord(m_outcome, m_switches.textfileDir, m_clocks.wall());
        return kExitFailed;
    }
    if (!m_outcome.threshold) {
        return std::nullopt;
    }
    if (m_outcome.before->usagePercent < *m_outcome.threshold) {
        m_outcome.reason = RunReason::BelowThreshold;
        return skip(withoutWindow, BelowThresholdLine(*above, m_outcome.before->usagePercent));
    }
    m_plan = PlanAutomatic(*m_outcome.threshold, m_clocks);
    m_outcome.estimate = m_plan.estimate;
    if (m_plan.skip != RunReason::None) {
        m_outcome.reason = m_plan.skip;
        m_outcome.last = m_plan.last;
        return skip(withoutWindow, SkipLine(m_outcome));
    }
    return std::nullopt;
}

void UnattendedRun::Release(const std::function<void(int16_t percent)>& progress)
{
    // Without a threshold, half of memory as it is now, not as it was when the
    // run was decided; with one, sized to what it was found to gain.
    if (m_outcome.threshold) {
        m_outcome = AutomaticRelease(progress, m_claim, m_clocks, *m_outcome.threshold, m_plan);
    } else {
        m_outcome = MeasuredRelease(progress, m_claim, m_clocks);
    }
    if (m_terminated && m_terminated() && m_outcome.Released() && m_outcome.result != RunOutcome::Result::Completed) {
        // Its claim was ended with the request, and everything it held went with it.
        m_outcome.reason = RunReason::Terminated;
        Warn(tr(u"終了を求められたため、メモリ開放を中止しました。確保したメモリはすべて解放しました。"));
        return;
    }
    const bool claimTried
        = m_outcome.result == RunOutcome::Result::Stopped || m_outcome.reason == RunReason::AnotherRelease;
    if (claimTried && m_outcome.reason != RunReason::FiguresUnreadable) {
        Warn(StopLine(m_outcome.release));
    } else if (!m_outcome.before) {
        Warn(FiguresUnreadableText());
    }
}

int UnattendedRun::Finish()
{
    const int64_t now = m_clocks.wall();
    PrintRecord(m_outcome, m_switches.textfileDir, now);
    KeepForBackOff(m_outcome, now);
    // Another copy's release under way is a skip: nothing here went wrong.
    return m_outcome.result == RunOutcome::Result::Completed ? kExitDone : ExitStatusFor(m_outcome.reason);
}

void UnattendedRun::WindowClosed()
{
    // The claim ends with the program and gives everything back; nothing about
    // this release is kept for the back-off.
    Warn(tr(u"ウィンドウが閉じられたため、メモリ開放を中止しました。"));
    if (m_switches.Automatic()) {
        PrintRecord(UnmeasuredRun(RunOutcome::Result::Stopped, RunReason::WindowClosed, m_outcome.threshold),
                    m_switches.textfileDir, m_clocks.wall());
    }
    os::platform().End(kExitEnded);
}

int UnattendedRun::RunWithoutWindow(const std::function<void()>& checkInstance)
{
    if (const auto status = Decide(true)) {
        return *status;
    }
    if (checkInstance) {
        checkInstance();
    }
    Release([](int16_t) {});
    // The figures after a release; those before where none ran (another copy's was under way).
    PrintOut(ReportOf(m_outcome.Released() ? m_outcome.after : m_outcome.before));
    return Finish();
}

int ScheduleHourlyRelease(const CommandSwitches& switches)
{
    if (switches.task == GnuOptions::Task::Unregister) {
        const std::u16string failure = desktop::desktop().UnscheduleMachineTask(HourlyTaskNames());
        if (!failure.empty()) {
            Warn(failure);
            os::platform().LogEvent(os::Platform::LogLevel::Warning, failure);
        }
        return kExitDone;
    }
    HourlyTask task;
    task.program = os::platform().AppPath() + u"\\Zelnor.exe";
    if (const auto& above = switches.strAboveValue) {
        if (CheckThreshold(above, 0) == ThresholdCheck::Malformed) {
            Warn(MalformedThresholdText(*above));
            return kExitUsage;
        }
        task.threshold = *ThresholdValue(above);
    }
    task.textfileDir = switches.textfileDir;
    const std::u16string failure = desktop::desktop().ScheduleMachineTask(HourlyTaskName(), HourlyTaskDefinition(task));
    if (!failure.empty()) {
        const std::u16string text = tr(u"定期的な開放を登録できませんでした: %1。", {failure});
        Warn(text);
        os::platform().LogEvent(os::Platform::LogLevel::Error, text);
        return kExitFailed;
    }
    return kExitDone;
}
