#include "CapturedOutput.h"
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "windows/frmSplash.h"

#include "Records.h"
#include "TestText.h"

#include <optional>
#include <string>

namespace {
constexpr int64_t GiB = int64_t(1) << 30;
constexpr int64_t MiB = int64_t(1) << 20;

// The switches of the automatic mode.
const CommandSwitches kAutomatic{u"1", std::nullopt, {}};

struct Fresh {
    FakePlatform fake;
    FakeEventLoop events;
    fake::Runtime forms;
};

// The exit status the run's outcome gives.
int statusOf(const UnattendedRun& run)
{
    return run.Outcome().result == RunOutcome::Result::Completed ? 0 : 1;
}

fake::Window& windowOf(frmSplash& s)
{
    return static_cast<fake::Window&>(*s.Me);
}
fake::Label& label(frmSplash& s, const std::u16string& name)
{
    return windowOf(s).find<fake::Label>(name);
}
fake::PictureBox& bar(frmSplash& s)
{
    return windowOf(s).find<fake::PictureBox>(u"picPar");
}
} // namespace

TEST_CASE_FIXTURE(Fresh, "window settings")
{
    UnattendedRun run(kAutomatic, {}, SystemClocks());
    frmSplash s(run);
    const fake::Window& w = windowOf(s);
    CHECK(w.design.border == forms::BorderStyle::Line); // no caption, no control box
    CHECK(w.design.width == 2775);
    CHECK(w.design.height == 2325);
    CHECK(w.design.font.face == u"ＭＳ ゴシック"s);
    CHECK(w.design.font.points == 9.75);
    CHECK(!w.enabled); // takes no input
    CHECK(!w.design.greyWhenDisabled); // but is not shown as unavailable
    CHECK(w.centred == 1);
    CHECK(w.caption.empty());
    REQUIRE(w.timers.size() == 1);
    CHECK(w.timers[0]->name == u"Timer1"s);
    CHECK(w.timers[0]->interval == 100);
    CHECK(w.timers[0]->enabled); // running from the moment the window is loaded
    CHECK(w.order() == std::vector<std::u16string>{u"picPar", u"Label2", u"Label1"});
    const auto& l1 = label(s, u"Label1");
    CHECK(l1.caption == u"メモリ開放中"s);
    CHECK(l1.font.points == 20.25);
    CHECK(l1.alignment == forms::Alignment::Centre);
    CHECK(l1.at.left == 120);
    CHECK(l1.at.top == 480);
    CHECK(l1.at.width == 2535);
    CHECK(l1.at.height == 375);
    const auto& l2 = label(s, u"Label2");
    CHECK(!l2.visible);
    CHECK(l2.alignment == forms::Alignment::TopLeft);
    CHECK(l2.at.top == 1080);
    CHECK(l2.at.height == 855);
    const auto& p = bar(s);
    CHECK(p.visible);
    CHECK(p.autoRedraw);
    CHECK(p.backColor == forms::vbWindowBackground);
    CHECK(p.foreColor == forms::vbWindowText);
    CHECK(p.at.left == 120);
    CHECK(p.at.top == 1320);
    CHECK(p.at.width == 2535);
    CHECK(p.at.height == 255);
    CHECK(p.accessibleName == u"進行状況"s);
}

// The result leads with what the release gained, as the kernel counts it, when
// that is known; a loss is shown as one.
TEST_CASE_FIXTURE(Fresh, "the result says first what the release gained")
{
    const struct {
        int64_t availableAfter;
        const char16_t* first;
    } rows[] = {{7 * GiB, u"使用可能 +2048 MB\r\n"}, {5 * GiB - 48 * MiB, u"使用可能 -48 MB\r\n"}};
    for (const auto& row : rows) {
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(16 * GiB, 4 * GiB);
        os::MemoryAccounting before;
        before.available = 5 * GiB;
        os::MemoryAccounting after = before;
        after.available = row.availableAfter;
        local.accountings = {before, after};
        UnattendedRun run(kAutomatic, {}, SystemClocks());
        frmSplash s(run);
        s.Me->ShowModal();
        CAPTURE(label(s, u"Label2").caption);
        CHECK(label(s, u"Label2").caption.starts_with(row.first));
        CHECK(label(s, u"Label2").caption.ends_with(u"メモリ使用量 =   75 %"));
    }
}

TEST_CASE_FIXTURE(Fresh, "runs one release, then shows the result")
{
    fake.setRoomy(16 * GiB, 4 * GiB);
    UnattendedRun run(kAutomatic, {}, SystemClocks());
    frmSplash s(run);
    std::u16string headingWhileRunning;
    bool barVisibleWhileRunning = false;
    fake.headroomHook = [&](os::MemoryHeadroom&, int) {
        headingWhileRunning = label(s, u"Label1").caption;
        barVisibleWhileRunning = bar(s).visible;
        fake.memory->dwAvailPhys = 12 * GiB; // the report after differs from the one before
    };
    s.Me->ShowModal();
    CHECK(windowOf(s).unloaded);
    CHECK(headingWhileRunning == u"メモリ開放中"s);
    CHECK(barVisibleWhileRunning);
    CHECK(!windowOf(s).timers[0]->enabled); // the handler runs once
    CHECK(fake.reserved.size() == size_t{10}); // one release
    CHECK(label(s, u"Label1").caption == u"実行結果"s);
    CHECK(label(s, u"Label2").visible);
    CHECK(!bar(s).visible);
    CHECK(label(s, u"Label2").caption
          == u"総物理メモリ = 16384.00MB\r\n空物理メモリ = 12288.00MB\r\nメモリ使用量 =   25 %"s);
    // Fitted to its label once it holds the result, so no figure is cut.
    CHECK(label(s, u"Label2").shrunkFor == std::vector<std::u16string>{label(s, u"Label2").caption});
    CHECK(events.sleeps == std::vector<int>{2000});
    CHECK(statusOf(run) == 0);
    // The bar reached 100 % before the result was shown.
    CHECK(bar(s).lastText() == u"100%"s);
    CHECK(bar(s).accessibleValue == 100);
    CHECK(events.doEvents == 2); // after hiding the bar, and to paint the result
}

// A stop is shown as a stop, for longer than a result, and the program ends
// with status 1 without waiting for anyone.
TEST_CASE_FIXTURE(Fresh, "a stopped release is shown and fails")
{
    fake.setRoomy(16 * GiB, 4 * GiB);
    fake.headroom->cgroupLimit = 1 * GiB;
    fake.headroom->cgroupUsage = 0;
    UnattendedRun run(kAutomatic, {}, SystemClocks());
    frmSplash s(run);
    s.Me->ShowModal();
    CHECK(statusOf(run) == 1);
    CHECK(run.Outcome().release.stop == ReleaseStop::Refused);
    const auto& l1 = label(s, u"Label1");
    CHECK(l1.caption == u"メモリ開放中止"s);
    CHECK(l1.shrunkFor == std::vector<std::u16string>{u"メモリ開放中止"}); // made to fit its label
    CHECK(label(s, u"Label2").caption == u"必要 8192 MB に対し\n予備を除く空き 922 MB\n（cgroup の上限）"s);
    CHECK(label(s, u"Label2").visible);
    CHECK(!bar(s).visible);
    CHECK(events.sleeps == std::vector<int>{4000}); // never waits for a click
    CHECK(events.messages.empty());
    CHECK(fake.liveRegions == 0);
}

TEST_CASE_FIXTURE(Fresh, "without the switch value there is no result pause")
{
    fake.setRoomy(16 * GiB, 4 * GiB);
    UnattendedRun run(CommandSwitches{}, {}, SystemClocks());
    frmSplash s(run);
    s.Me->ShowModal();
    CHECK(events.sleeps.empty());
    CHECK(label(s, u"Label1").caption == u"メモリ開放中"s);
    CHECK(windowOf(s).unloaded);
}

// The desktop can close the window although it takes no keys: during the
// release that ends the run at once, told and recorded as a stop (status 1),
// every block given back; once the release is over, the run ends as usual.
TEST_CASE_FIXTURE(Fresh, "a close from outside during the release ends the run")
{
    struct Row {
        const char* name;
        CommandSwitches switches;
        std::optional<int> closeAtReading; // the headroom reading; none: before the timer's first tick
        std::string out;
    };
    const Row rows[] = {
        {"before the release begins", kAutomatic, std::nullopt, "result=stopped reason=window-closed\n"},
        {"part-way, with a threshold", CommandSwitches{u"1", u"80", {}}, 4,
         "result=stopped reason=window-closed threshold=80\n"},
        {"without the switch value: no record", CommandSwitches{}, 2, ""},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(16 * GiB, 4 * GiB);
        UnattendedRun run(row.switches, {}, SystemClocks());
        frmSplash s(run);
        int heldAtClose = -1;
        local.headroomHook = [&](os::MemoryHeadroom&, int reading) {
            if (std::optional<int>(reading) == row.closeAtReading) {
                heldAtClose = local.liveRegions;
                windowOf(s).RequestClose();
            }
        };
        std::string out;
        std::string err;
        {
            CapturedOutput output;
            if (!row.closeAtReading) {
                CHECK_THROWS_AS(windowOf(s).RequestClose(), ProgramEnded);
            } else {
                CHECK_THROWS_AS(s.Me->ShowModal(), ProgramEnded);
                CHECK(heldAtClose > 0); // it really was part-way
            }
            out = compactRecords(output.out());
            err = output.err();
        }
        CHECK(local.endedWith == std::optional<int>(kExitEnded));
        CHECK(out == row.out);
        CHECK(err == "Zelnor: ウィンドウが閉じられたため、メモリ開放を中止しました。\n");
        CHECK(local.liveRegions == 0);
        CHECK(localEvents.sleeps.empty()); // no result shown
    }
}

TEST_CASE_FIXTURE(Fresh, "a close once the release is over lets the run end as usual")
{
    fake.setRoomy(16 * GiB, 4 * GiB);
    UnattendedRun run(kAutomatic, {}, SystemClocks());
    frmSplash s(run);
    // The close comes while the result is shown.
    events.sleepHook = [&](int) { CHECK(windowOf(s).RequestClose()); };
    s.Me->ShowModal();
    CHECK(!fake.endedWith);
    CHECK(statusOf(run) == 0);
    CHECK(fake.reserved.size() == size_t{10});
}

// Figures that cannot be read when the release begins: nothing is claimed, the
// window shows why as a stop, and the run goes on to its record and status 1.
TEST_CASE_FIXTURE(Fresh, "figures that cannot be read are shown as a stop, nothing claimed")
{
    UnattendedRun run(kAutomatic, {}, SystemClocks());
    frmSplash s(run); // no memory figures at all
    std::string err;
    {
        CapturedOutput output;
        s.Me->ShowModal();
        err = output.err();
    }
    CHECK(windowOf(s).unloaded);
    CHECK(!fake.endedWith);
    CHECK(statusOf(run) == 1);
    CHECK(run.Outcome().reason == RunReason::FiguresUnreadable);
    CHECK(label(s, u"Label1").caption == u"メモリ開放中止"s);
    CHECK(label(s, u"Label2").caption == u"メモリ情報を取得できませんでした"s);
    CHECK(err == "Zelnor: メモリ情報を取得できませんでした\n");
    CHECK(events.messages.empty()); // nobody may be there to click
    CHECK(fake.reserved.empty());
}

// Without a window: the report, then why nothing was done or why the release
// stopped, and the record line last; the status tells a stop.
TEST_CASE_FIXTURE(Fresh, "without a window the report comes first and the record last")
{
    const std::string report = "総物理メモリ = 10240.00MB\n空物理メモリ = 1024.00MB\nメモリ使用量 =   90 %\n";
    struct Row {
        const char* name;
        std::optional<std::u16string> above;
        std::optional<int64_t> cgroupLimit; // a limit the release does not fit in
        int status;
        std::string out;
        std::string err;
    };
    const Row rows[] = {
        {"below the threshold", u"95", std::nullopt, kExitDone,
         report
             + "メモリ使用量 90 % が /ABOVE=95 に届かないため、メモリを開放しませんでした。\n"
               "result=skipped reason=below-threshold usage_before=90 free_before_mb=1024 threshold=95\n",
         ""},
        {"stopped for room", std::nullopt, GiB, kExitNoRoom,
         report
             + "result=stopped reason=no-room-cgroup usage_before=90 usage_after=90 free_before_mb=1024 "
               "free_after_mb=1024 claimed_mb=0 seconds=0.0\n",
         "Zelnor: メモリ開放を中止しました: 必要 5120 MB に対し、予備を除く空き 922 MB（cgroup の上限）。\n"},
        {"no swap: a threshold release would gain nothing", u"80", std::nullopt, kExitDone,
         report
             + "開放で増やせる使用可能メモリは 0 MB で、開放に値する 102 MB に届かないため、メモリを開放しませんでした。"
               "キャッシュはもともと使用可能に数えられており、プログラムのメモリはスワップの空き（予備を除く）"
               "へしか移せません。\n"
               "result=skipped reason=nothing-to-gain usage_before=90 free_before_mb=1024 threshold=80\n",
         ""},
        {"malformed threshold: the record alone on standard output", u"8O", std::nullopt, kExitUsage,
         "result=refused reason=bad-threshold\n",
         "Zelnor: /ABOVE= の値「8O」が正しくありません。1 から 99 までの整数を指定してください。例: /ABOVE=80 "
         "/AUTO=1 または /AUTO=1/ABOVE=80 メモリは開放していません。\n"},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        FakePlatform local;
        local.setRoomy(10 * GiB, GiB);
        if (row.cgroupLimit) {
            local.headroom->cgroupLimit = *row.cgroupLimit;
        }
        int status = -1;
        std::string out;
        std::string err;
        {
            CapturedOutput output;
            status = UnattendedRun(CommandSwitches{u"1", row.above, {}}, {}, SystemClocks()).RunWithoutWindow({});
            out = compactRecords(output.out());
            err = output.err();
        }
        CHECK(status == row.status);
        CHECK(out == row.out);
        CHECK(err == row.err);
        CHECK(local.liveRegions == 0);
    }
}

// Figures that cannot be read end an unattended run with the message and the
// record of a stop; nothing is claimed.
TEST_CASE_FIXTURE(Fresh, "an unattended run whose figures cannot be read records it")
{
    fake.memory = std::nullopt;
    int status = -1;
    std::string out;
    {
        CapturedOutput output;
        status = UnattendedRun(CommandSwitches{u"1", u"80", {}}, {}, SystemClocks()).RunWithoutWindow({});
        out = compactRecords(output.out());
    }
    CHECK(status == 1);
    CHECK(out == "result=stopped reason=figures-unreadable threshold=80\n");
    REQUIRE(events.messages.size() == 1);
    CHECK(events.messages[0].text == u"メモリ情報を取得できませんでした"s);
    CHECK(fake.reserved.empty());
}

// Where standard output reaches nobody (a task run as the system on Windows),
// the system's log has each run's record, weighed by how it ended, and a metrics
// file that could not be written.
TEST_CASE_FIXTURE(Fresh, "each unattended run's record goes to the system's log")
{
    using Level = os::Platform::LogLevel;
    struct Row {
        const char* name;
        std::optional<std::u16string> above;
        std::function<void(FakePlatform&)> setup;
        int status;
        std::vector<std::pair<Level, std::string>> logged; // the level, and the start of the text after the stamp
    };
    const auto none = [](FakePlatform&) {};
    const Row rows[] = {
        {"completed", std::nullopt, none, kExitDone, {{Level::Information, "result=completed "}}},
        {"skipped below the threshold",
         u"95",
         none,
         kExitDone,
         {{Level::Information, "result=skipped reason=below-threshold "}}},
        {"a safe stop for want of room",
         std::nullopt,
         [](FakePlatform& p) { p.headroom->cgroupLimit = GiB; },
         kExitNoRoom,
         {{Level::Warning, "result=stopped reason=no-room-cgroup "}}},
        {"the figures unreadable",
         std::nullopt,
         [](FakePlatform& p) { p.memory.reset(); },
         kExitFailed,
         {{Level::Error, "result=stopped reason=figures-unreadable"}}},
        {"a malformed threshold", u"8O", none, kExitUsage, {{Level::Error, "result=refused reason=bad-threshold"}}},
        {"a metrics file that cannot be written",
         std::nullopt,
         [](FakePlatform& p) { p.sharedWriteFailure = u"C:\\ProgramData\\Zelnor に書き込めません（エラー 5）"; },
         kExitDone,
         {{Level::Information, "result=completed "},
          {Level::Warning,
           "メトリクスのファイルを書けませんでした: C:\\ProgramData\\Zelnor に書き込めません（エラー 5）。"}}},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(10 * GiB, GiB);
        row.setup(local);
        CommandSwitches switches{u"1", row.above, {}};
        switches.textfileDir = u"C:\\ProgramData\\Zelnor";
        int status = -1;
        {
            CapturedOutput quiet;
            status = UnattendedRun(switches, {}, SystemClocks()).RunWithoutWindow({});
        }
        CHECK(status == row.status);
        REQUIRE(local.loggedEvents.size() == row.logged.size());
        for (size_t i = 0; i < row.logged.size(); ++i) {
            CAPTURE(i);
            const auto& [level, text] = row.logged[i];
            CHECK(local.loggedEvents[i].level == level);
            // A record's stamp (time, host, version) comes first; a problem is told as on standard error.
            const std::string logged = compactRecords(toUtf8(local.loggedEvents[i].text) + "\n");
            CAPTURE(logged);
            CHECK(logged.starts_with(text));
        }
    }
}

// With --textfile-dir every unattended run leaves its metrics file too; a folder
// that cannot be written is one line on standard error, the run's own result
// and status unchanged.
TEST_CASE_FIXTURE(Fresh, "an unattended run leaves its metrics file in the folder asked for")
{
    const std::u16string file = u"/srv/textfile/zelnor.prom";
    struct Row {
        const char* name;
        std::optional<std::u16string> above;
        std::u16string writeFailure;
        int status;
        std::string info; // the run's info sample; empty: no file
        std::string err;
    };
    const Row rows[] = {
        {"completed", std::nullopt, u"", 0, "zelnor_last_run_info{result=\"completed\",reason=\"\"} 1\n", ""},
        {"skipped", u"95", u"", 0, "zelnor_last_run_info{result=\"skipped\",reason=\"below-threshold\"} 1\n", ""},
        {"refused", u"8O", u"", 2, "zelnor_last_run_info{result=\"refused\",reason=\"bad-threshold\"} 1\n", ""},
        {"a folder that cannot be written", std::nullopt, u"/srv/textfile を開けません（Permission denied）", 0, "",
         "Zelnor: メトリクスのファイルを書けませんでした: /srv/textfile を開けません（Permission denied）。\n"},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        FakePlatform local;
        local.setRoomy(10 * GiB, GiB);
        local.sharedWriteFailure = row.writeFailure;
        CommandSwitches switches{u"1", row.above, {}};
        switches.textfileDir = u"/srv/textfile";
        int status = -1;
        std::string out;
        std::string err;
        {
            CapturedOutput output;
            status = UnattendedRun(switches, {}, SystemClocks()).RunWithoutWindow({});
            out = output.out();
            err = output.err();
        }
        CHECK(status == row.status);
        // The record line is written as without the option.
        CHECK(out.find("result=") != std::string::npos);
        if (row.status != 2) {
            CHECK(err.ends_with(row.err));
        }
        if (row.info.empty()) {
            CHECK(local.sharedFiles.empty());
            continue;
        }
        REQUIRE(local.sharedFiles.count(file) == 1);
        const std::string& text = local.sharedFiles[file];
        CHECK(text.find(row.info) != std::string::npos);
        CHECK(text.starts_with("# HELP zelnor_last_run_timestamp_seconds "));
        // Only a completed run is a release: its figures are this run's (half of
        // 10 GiB in ten blocks of 16-byte elements).
        CHECK((text.find("zelnor_release_claimed_bytes 5368709280\n") != std::string::npos)
              == (std::string(row.name) == "completed"));
    }
}

// Another copy's release under way (the resident copy's, say): this run claims
// nothing, says so, records a skip and ends with status 0; the back-off is left
// as it was.
TEST_CASE_FIXTURE(Fresh, "an unattended run while another copy releases is a skip")
{
    fake.setRoomy(10 * GiB, GiB);
    fake.withSwap();
    fake.releaseElsewhere = true;
    int status = -1;
    std::string out;
    std::string err;
    {
        CapturedOutput output;
        status = UnattendedRun(CommandSwitches{u"1", u"80", {}}, {}, SystemClocks()).RunWithoutWindow({});
        out = compactRecords(output.out());
        err = output.err();
    }
    CHECK(status == 0);
    CHECK(out.starts_with("総物理メモリ = 10240.00MB\n空物理メモリ = 1024.00MB\nメモリ使用量 =   90 %\n"));
    CHECK(out.ends_with("result=skipped reason=another-release usage_before=90 free_before_mb=1024 threshold=80\n"));
    CHECK(err == "Zelnor: メモリ開放を中止しました: ほかの開放が進行中です、何も確保していません。\n");
    CHECK(fake.reserved.empty());
    CHECK(fake.stateFiles.count(u"last-release") == 0); // the back-off left as it was
}
