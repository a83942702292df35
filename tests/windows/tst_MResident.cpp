// The resident copy in the notification area, through the fake forms runtime:
// what the icon shows, when it is drawn again, the tooltip, the menu while a
// release runs, the notifications, and the main window shown, hidden and kept.
#include "CapturedOutput.h"
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MReleaseRun.h"
#include "memory/MSettings.h"
#include "platform/Desktop.h"
#include "windows/MResident.h"
#include "windows/frmZelnor.h"

#include "Records.h"
#include "TestText.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
constexpr int64_t GiB = int64_t(1) << 30;

struct Fresh {
    FakePlatform fake;
    FakeEventLoop events;
    fake::Runtime forms;
    Fresh() // 25 % in use, and swap for a threshold release to gain from
    {
        fake.setRoomy(16 * GiB, 12 * GiB);
        fake.withSwap();
    }
};

fake::Window& windowOf(frmZelnor& w)
{
    return static_cast<fake::Window&>(*w.Me);
}
fake::TrayIcon& iconOf(Resident& r)
{
    return static_cast<fake::TrayIcon&>(*r.Icon);
}
fake::MenuItem& item(Resident& r, const std::u16string& name)
{
    return iconOf(r).item(name);
}
// Memory in use at `percent` of 16 GiB, as the report computes it (the free
// share in whole percent, rounded down).
void useAt(FakePlatform& fake, int percent)
{
    const int64_t totalKB = 16 * GiB / 1024;
    fake.memory->dwAvailPhys = (totalKB * (100 - percent) + 99) / 100 * 1024;
}
} // namespace

TEST_CASE("the icon's figure and colour follow the usage and the threshold")
{
    struct Row {
        int usage;
        std::optional<int64_t> threshold;
        const char16_t* text;
        forms::Colour back;
    };
    const Row rows[] = {
        {0, std::nullopt, u"0", kTrayNavy},
        {79, std::nullopt, u"79", kTrayNavy},
        {80, std::nullopt, u"80", kTrayAmber},
        {89, std::nullopt, u"89", kTrayAmber},
        {90, std::nullopt, u"90", kTrayRed},
        {100, std::nullopt, u"100", kTrayRed},
        {69, 70, u"69", kTrayNavy},
        {70, 70, u"70", kTrayAmber}, // amber from the threshold
        {85, 95, u"85", kTrayNavy},
        {92, 95, u"92", kTrayRed}, // red from 90 whatever the threshold
    };
    for (const Row& row : rows) {
        INFO(row.usage << " % with threshold " << row.threshold.value_or(0));
        const forms::TrayFace face = UsageFace(row.usage, row.threshold);
        CHECK(face.text == std::u16string(row.text));
        CHECK(face.back == row.back);
        CHECK(face.fore == kTrayDigits);
        CHECK(face.progressSteps == -1);
    }
}

// icon=available: the available memory in GB, rounded down (never more than
// there is), one decimal below 10 GB; coloured by the usage all the same.
TEST_CASE("the icon can show the available memory instead")
{
    struct Row {
        const char* name;
        int64_t freeKB;
        int64_t usage;
        const char16_t* text;
        forms::Colour back;
    };
    constexpr int64_t GB = 1024 * 1024; // in KB
    const Row rows[] = {
        {"nothing", 0, 100, u"0.0", kTrayRed},
        {"half a GB", GB / 2, 97, u"0.5", kTrayRed},
        {"just under ten", 10 * GB - 1, 85, u"9.9", kTrayAmber},
        {"ten", 10 * GB, 40, u"10", kTrayNavy},
        {"twelve and a bit", 12 * GB + GB * 7 / 10, 20, u"12", kTrayNavy},
        {"more than three figures", 1500 * GB, 1, u"999", kTrayNavy},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const forms::TrayFace face
            = AvailableFace(MemoryFigures{16 * GiB, 16 * GB, row.freeKB, row.usage}, std::nullopt);
        CHECK(face.text == std::u16string(row.text));
        CHECK(face.back == row.back);
        CHECK(face.fore == kTrayDigits);
    }
}

TEST_CASE("during a release the icon shows its steps of ten")
{
    struct Row {
        int16_t percent;
        int steps;
    };
    for (const Row row : {Row{0, 0}, Row{10, 1}, Row{55, 5}, Row{90, 9}, Row{100, 10}, Row{120, 10}}) {
        INFO(row.percent);
        const forms::TrayFace face = ProgressFace(row.percent);
        CHECK(face.progressSteps == row.steps);
        CHECK(face.text.empty());
        CHECK(face.back == kTrayNavy);
    }
}

TEST_CASE_FIXTURE(Fresh, "started: the icon shows the usage and the report, and is drawn again only on a change")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    fake::TrayIcon& icon = iconOf(r);
    CHECK(icon.shown);
    CHECK(!windowOf(w).shown); // resident: no window until asked for
    REQUIRE(icon.faces.size() == 1);
    CHECK(icon.faces[0] == UsageFace(25, std::nullopt));
    REQUIRE(icon.toolTips.size() == 1);
    CHECK(icon.toolTips[0] == u"総物理メモリ = 16384.00MB\n空物理メモリ = 12288.00MB\nメモリ使用量 =   25 %"s);
    REQUIRE(r.tmrRead != nullptr);
    CHECK(r.tmrRead->Interval() == 2000);
    CHECK(r.tmrRead->Enabled());

    r.Timer_Timer(); // nothing changed: nothing drawn
    CHECK(icon.faces.size() == 1);
    CHECK(icon.toolTips.size() == 1);

    fake.memory->dwAvailPhys += 1024 * 1024; // a megabyte more free: the same percent
    r.Timer_Timer();
    CHECK(icon.faces.size() == 1);
    CHECK(icon.toolTips.size() == 2);

    useAt(fake, 85);
    r.Timer_Timer();
    REQUIRE(icon.faces.size() == 2);
    CHECK(icon.faces[1] == UsageFace(85, std::nullopt));
    CHECK(icon.faces[1].back == kTrayAmber);
    CHECK(icon.toolTips.back().ends_with(u"メモリ使用量 =   85 %"));
}

TEST_CASE_FIXTURE(Fresh, "the tooltip speaks the interface's language")
{
    InLanguage english(UiLanguage::English);
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    CHECK(iconOf(r).toolTips.back() == u"Total memory = 16384.00MB\nFree memory  = 12288.00MB\nMemory usage =   25 %"s);
    CHECK(item(r, u"mnuOpen").caption == u"Open window"s);
    CHECK(item(r, u"mnuRelease").caption == u"Release memory now"s);
    CHECK(item(r, u"mnuQuit").caption == u"Quit"s);
    CHECK(item(r, u"mnuAuto70").submenu == u"Automatic release"s);
    CHECK(item(r, u"mnuAutoOff").caption == u"Off"s);
    CHECK(item(r, u"mnuAuto90").caption == u"At 90 %"s);
    CHECK(item(r, u"mnuLogin").caption == u"Start at login"s);
}

TEST_CASE_FIXTURE(Fresh,
                  "the menu in order, and a release from it: steps on the icon, the entry greyed, a notification")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    fake::TrayIcon& icon = iconOf(r);
    std::vector<std::u16string> captions;
    for (const auto& i : icon.menu) {
        if (i->visible || i->name != u"mnuAutoOther") { // the item for another threshold, hidden without one
            captions.push_back(i->submenu.empty() ? i->caption : i->submenu + u" > " + i->caption);
        }
    }
    CHECK(captions
          == std::vector<std::u16string>{u"ウィンドウを開く", u"今すぐメモリを開放", u"自動開放 > しない",
                                         u"自動開放 > 70 % 以上", u"自動開放 > 80 % 以上", u"自動開放 > 90 % 以上",
                                         u"ログイン時に起動", u"設定...", u"履歴", u"ヘルプ", u"バージョン", u"終了"});
    for (const char16_t* choice : {u"mnuAutoOff", u"mnuAuto70", u"mnuAuto80", u"mnuAuto90"}) {
        CHECK(item(r, choice).mark == forms::MenuMark::Radio);
    }
    CHECK(item(r, u"mnuLogin").mark == forms::MenuMark::Check);

    bool greyedDuring = false;
    bool windowHeldDuring = false;
    fake.headroomHook = [&](os::MemoryHeadroom&, int) {
        greyedDuring = !item(r, u"mnuRelease").enabled;
        windowHeldDuring = !windowOf(w).enabled;
        fake.memory->dwAvailPhys = 14 * GiB; // more free afterwards
    };
    const size_t facesBefore = icon.faces.size();
    r.Timer_Timer(); // a tick before: nothing new
    item(r, u"mnuRelease").UserClick();
    CHECK(fake.reserved.size() == size_t{10}); // a whole release
    CHECK(greyedDuring);
    CHECK(windowHeldDuring);
    CHECK(item(r, u"mnuRelease").enabled); // and back afterwards
    CHECK(windowOf(w).enabled);
    // The steps in order, from nothing to full, then the usage again.
    std::vector<int> steps;
    for (size_t i = facesBefore; i < icon.faces.size(); ++i) {
        if (icon.faces[i].progressSteps >= 0) {
            steps.push_back(icon.faces[i].progressSteps);
        }
    }
    CHECK(steps == std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    CHECK(icon.faces.back() == UsageFace(13, std::nullopt));
    REQUIRE(icon.notifications.size() == 1);
    CHECK(icon.notifications[0].text == u"メモリを開放しました：空き 12288 MB → 14336 MB"s);
    CHECK(!icon.notifications[0].stop);
    CHECK(icon.toolTips.back().ends_with(u"\nメモリを開放しました：空き 12288 MB → 14336 MB"));
    CHECK(fake.liveRegions == 0);
}

// A stop is told as the window's message box tells it; without a notification
// service the outcome goes to standard error and the tooltip, and nothing fails.
TEST_CASE_FIXTURE(Fresh, "a stopped release is notified as a stop, or told without a notification service")
{
    for (const bool service : {true, false}) {
        INFO("notification service: " << service);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(16 * GiB, 12 * GiB);
        local.headroom->cgroupLimit = 1 * GiB;
        local.headroom->cgroupUsage = 0;
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        iconOf(r).notificationService = service;
        std::string err;
        {
            CapturedOutput output;
            item(r, u"mnuRelease").UserClick();
            err = output.err();
        }
        REQUIRE(iconOf(r).notifications.size() == 1);
        const auto& told = iconOf(r).notifications[0];
        CHECK(told.stop);
        CHECK(told.text.starts_with(u"メモリ開放を中止しました。"));
        CHECK(told.text.find(u"cgroup の上限") != std::u16string::npos);
        CHECK(localEvents.messages.empty()); // no box waits for a click
        CHECK(err.empty() == service);
        CHECK(iconOf(r).toolTips.back().find(u"メモリ開放を中止しました。") != std::u16string::npos);
        CHECK(item(r, u"mnuRelease").enabled);
        CHECK(local.liveRegions == 0);
    }
}

TEST_CASE_FIXTURE(Fresh, "the window's own release greys the menu's and shows its steps on the icon")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    bool greyedDuring = false;
    fake.headroomHook = [&](os::MemoryHeadroom&, int) { greyedDuring = !item(r, u"mnuRelease").enabled; };
    w.Command2_Click();
    CHECK(greyedDuring);
    CHECK(item(r, u"mnuRelease").enabled);
    bool sawSteps = false;
    for (const auto& face : iconOf(r).faces) {
        sawSteps = sawSteps || face.progressSteps == 10;
    }
    CHECK(sawSteps);
    CHECK(iconOf(r).faces.back().progressSteps == -1); // the usage again afterwards
    CHECK(iconOf(r).notifications.empty()); // the window tells its own outcome
}

TEST_CASE_FIXTURE(Fresh, "a click shows the window or hides it; closing it only hides it")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    useAt(fake, 50);
    iconOf(r).UserActivate();
    CHECK(windowOf(w).shown);
    // The figures of now, not of when the copy started.
    CHECK(windowOf(w).find<fake::TextBox>(u"txtData").text.ends_with(u"メモリ使用量 =   50 %"));
    iconOf(r).UserActivate();
    CHECK(!windowOf(w).shown);
    item(r, u"mnuOpen").UserClick();
    CHECK(windowOf(w).shown);
    CHECK(!windowOf(w).RequestClose()); // Alt+F4, the close button
    CHECK(!windowOf(w).shown);
    CHECK(!fake.endedWith); // the resident copy runs on
}

// click=release: a click releases as the menu's entry does (not while one
// runs); click=none: a click does nothing. icon=available shows GB.
TEST_CASE_FIXTURE(Fresh, "the settings say what a click does and what the icon shows")
{
    SUBCASE("a click releases")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nclick=release\n";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        iconOf(r).UserActivate();
        CHECK(fake.reserved.size() == size_t{10});
        CHECK(!windowOf(w).shown);
        REQUIRE(iconOf(r).notifications.size() == 1);
        // Not during the window's own release.
        r.ReleaseRunning(true);
        iconOf(r).UserActivate();
        CHECK(fake.reserved.size() == size_t{10});
        r.ReleaseRunning(false);
    }
    SUBCASE("a click does nothing")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nclick=none\n";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        iconOf(r).UserActivate();
        CHECK(!windowOf(w).shown);
        CHECK(fake.reserved.empty());
        item(r, u"mnuOpen").UserClick(); // the menu still opens it
        CHECK(windowOf(w).shown);
    }
    SUBCASE("the icon shows the available memory")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nicon=available\n";
        useAt(fake, 25);
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        REQUIRE(!iconOf(r).faces.empty());
        CHECK(iconOf(r).faces.back().text == u"12"s); // 16 GB at 25 %: 12 GB available
        CHECK(iconOf(r).faces.back().back == kTrayNavy);
    }
}

TEST_CASE_FIXTURE(Fresh, "quit ends the resident copy with status 0")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    CHECK_THROWS_AS(item(r, u"mnuQuit").UserClick(), ProgramEnded);
    CHECK(fake.endedWith == std::optional<int>(0));
}

TEST_CASE_FIXTURE(Fresh, "without a notification area there is no icon to start")
{
    forms.notificationArea = false;
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    CHECK(!r.Start());
    CHECK(!r.Icon);
}

TEST_CASE_FIXTURE(Fresh, "another start's request opens the resident copy's window")
{
    frmZelnor w;
    w.Form_Load();
    {
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        REQUIRE(fake.openRequests); // served from the start
        CHECK(!windowOf(w).shown);
        fake.openRequests();
        CHECK(windowOf(w).shown);
    }
    CHECK(!fake.openRequests); // no longer served once the resident copy is gone
}

// At every reading the resident copy looks after the lock that makes it the one
// copy (taken again where it was removed under it).
TEST_CASE_FIXTURE(Fresh, "every reading keeps the single instance")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    const int before = fake.singleInstanceKept;
    r.Timer_Timer();
    r.Timer_Timer();
    CHECK(fake.singleInstanceKept == before + 2);
}

// The version window opened from the icon's menu is not modal: a release under
// way meanwhile is told and followed as usual. One such window at a time.
TEST_CASE_FIXTURE(Fresh, "the version window from the icon's menu holds nothing up")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    const size_t before = forms.windows.size();
    item(r, u"mnuTrayVer").UserClick();
    REQUIRE(forms.windows.size() == before + 1);
    fake::Window& version = *forms.windows.back();
    CHECK(version.design.name == u"frmVersion"s);
    CHECK(version.shown);
    CHECK(forms.modalLog.empty());
    item(r, u"mnuTrayVer").UserClick(); // already open: no second one
    CHECK(forms.windows.size() == before + 1);
    item(r, u"mnuRelease").UserClick();
    REQUIRE(iconOf(r).notifications.size() == 1);
    CHECK(iconOf(r).notifications[0].text.starts_with(u"メモリを開放しました：空き"));
}

// The automatic release's time rule: only a usage that stays at or above the
// threshold for 30 seconds counts; a reading below starts the time again.
TEST_CASE("the usage must stay at or above the threshold for 30 seconds")
{
    using namespace std::chrono_literals;
    struct Reading {
        int64_t usage;
        std::chrono::milliseconds at;
        bool releases;
    };
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        bool everyTick = true; // a reading every two seconds in between, at the usage before
    };
    const std::vector<Case> cases = {
        {"below throughout", {{79, 0ms, false}, {79, 30s, false}, {79, 60s, false}}},
        {"at the threshold from the start", {{80, 0ms, false}, {90, 29'999ms, false}, {80, 30s, true}}},
        {"a spike shorter than 30 s", {{95, 0ms, false}, {95, 28s, false}, {60, 30s, false}, {60, 60s, false}}},
        {"a dip starts the time again",
         {{85, 0ms, false},
          {85, 20s, false},
          {79, 22s, false},
          {80, 24s, false},
          {90, 53'999ms, false},
          {90, 54s, true}}},
        // Readings far apart say nothing of the time between (the process was
        // stopped, the machine asleep): the time starts again from the later one.
        {"a gap after the first reading", {{81, 0ms, false}, {81, 170s, false}, {81, 172s, false}}, false},
        {"a gap part-way",
         {{85, 0ms, false},
          {85, 2s, false},
          {85, 4s, false},
          {85, 20s, false},
          {85, 30s, false},
          {85, 40s, false},
          {85, 49s, false},
          {85, 50s, true}},
         false},
        {"ten seconds apart still count",
         {{85, 0ms, false}, {85, 10s, false}, {85, 20s, false}, {85, 30s, true}},
         false},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        SustainedUsage rule;
        const SustainedUsage::Clock::time_point start{};
        std::optional<Reading> previous;
        for (const Reading& r : c.readings) {
            if (previous && c.everyTick) {
                for (auto at = previous->at + 2s; at < r.at; at += 2s) {
                    CHECK(!rule.Reading(previous->usage, 80, start + at));
                }
            }
            previous = r;
            INFO("usage " << r.usage << " at " << r.at.count() << " ms");
            CHECK(rule.Reading(r.usage, 80, start + r.at) == r.releases);
        }
    }
    // After a release the time counts afresh.
    SustainedUsage rule;
    const SustainedUsage::Clock::time_point start{};
    for (auto at = 0s; at < 30s; at += 2s) {
        CHECK(!rule.Reading(90, 80, start + at));
    }
    CHECK(rule.Reading(90, 80, start + 30s));
    rule.Restart();
    for (auto at = 32s; at < 62s; at += 2s) {
        CHECK(!rule.Reading(90, 80, start + at));
    }
    CHECK(rule.Reading(90, 80, start + 62s));
}

namespace {
// A resident copy with a threshold, its clock in the test's hand.
struct WithThreshold : Fresh {
    frmZelnor w;
    std::unique_ptr<Resident> r;
    SustainedUsage::Clock::time_point now{};
    int64_t wallStart = SecondsNow();
    explicit WithThreshold(std::optional<int64_t> threshold = 80, std::optional<std::u16string> textfileDir = {})
    {
        w.Form_Load();
        r = std::make_unique<Resident>(w, ClaimRunner{}, threshold, std::move(textfileDir));
        r->clocks.steady = [this] { return now; };
        // The wall clock goes with the steady one unless a test sets it apart.
        r->clocks.wall = [this] {
            return wallStart + std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        };
    }
    // Ticks every two seconds up to `seconds` from the start; what was printed.
    std::string tickUntil(int seconds)
    {
        CapturedOutput output;
        while (now < SustainedUsage::Clock::time_point{} + std::chrono::seconds(seconds)) {
            now += std::chrono::seconds(2);
            r->Timer_Timer();
        }
        return compactRecords(output.out());
    }
};
} // namespace

TEST_CASE("with a threshold the resident copy releases once the usage stayed above it, then backs off")
{
    WithThreshold t;
    useAt(t.fake, 85);
    REQUIRE(t.r->Start());
    fake::TrayIcon& icon = iconOf(*t.r);
    // 28 seconds at 85 %: nothing yet.
    std::string out = t.tickUntil(28);
    CHECK(t.fake.reserved.empty());
    CHECK(out.empty());
    // At 30 seconds: one release, its record, its notification, its end kept.
    out = t.tickUntil(30);
    CHECK(t.fake.reserved.size() == size_t{10});
    CHECK(out.find("result=completed") != std::string::npos);
    CHECK(out.find("threshold=80") != std::string::npos);
    REQUIRE(icon.notifications.size() == 1);
    CHECK(icon.notifications[0].text.starts_with(u"メモリ使用量が /ABOVE=80 以上のまま 30 秒続きました。\n"));
    CHECK(icon.notifications[0].text.find(u"メモリを開放しました：空き") != std::u16string::npos);
    const auto last = ParseLastRelease(t.fake.stateFiles.at(kLastReleaseFile));
    REQUIRE(last);
    CHECK(last->usageAfter == 85); // it did not help
    CHECK(item(*t.r, u"mnuRelease").enabled);
    // The time counts afresh after it: nothing more for 30 seconds.
    const size_t reservedAfterOne = t.fake.reserved.size();
    out = t.tickUntil(58);
    CHECK(t.fake.reserved.size() == reservedAfterOne);
    CHECK(out.empty());
    // Then the back-off: a release that did not help holds the next back for an
    // hour, told once (a record and a notification), not at every reading.
    out = t.tickUntil(62);
    CHECK(t.fake.reserved.size() == reservedAfterOne);
    CHECK(out.find("result=skipped reason=no-gain-recently") != std::string::npos);
    REQUIRE(icon.notifications.size() == 2);
    CHECK(icon.notifications[1].text.find(u"まで開放しません") != std::u16string::npos);
    out = t.tickUntil(600);
    CHECK(out.empty());
    CHECK(icon.notifications.size() == 2);
    CHECK(t.fake.reserved.size() == reservedAfterOne);
}

// The resident copy's threshold release is sized to what it can gain: without
// swap it gains nothing and is skipped, told once however long the usage stays
// up; with swap it claims what brings the usage ten points below the threshold.
TEST_CASE("the resident copy's threshold release knows what it can gain")
{
    SUBCASE("without swap: skipped, told once")
    {
        WithThreshold t;
        t.fake.swapMachine = false; // the headroom as the figures have it, and no swap
        t.fake.headroom->memAvailable = t.fake.memory->dwAvailPhys;
        useAt(t.fake, 85);
        t.fake.headroomHook = [&](os::MemoryHeadroom& h, int) { h.memAvailable = t.fake.memory->dwAvailPhys; };
        REQUIRE(t.r->Start());
        fake::TrayIcon& icon = iconOf(*t.r);
        std::string out = t.tickUntil(30);
        CHECK(t.fake.reserved.empty());
        CHECK(out.find("result=skipped reason=nothing-to-gain usage_before=85 ") != std::string::npos);
        REQUIRE(icon.notifications.size() == 1);
        CHECK(icon.notifications[0].text.starts_with(u"開放で増やせる使用可能メモリは 0 MB で、開放に値する 163 MB"));
        // Looked at again after ten minutes: recorded, not told again.
        out = t.tickUntil(628);
        CHECK(out.empty());
        out = t.tickUntil(660);
        CHECK(out.find("result=skipped reason=nothing-to-gain") != std::string::npos);
        CHECK(icon.notifications.size() == 1);
        CHECK(t.fake.reserved.empty());
        // Once the usage has been below the threshold, it is told again.
        useAt(t.fake, 50);
        t.tickUntil(664);
        useAt(t.fake, 85);
        t.tickUntil(1300);
        CHECK(icon.notifications.size() == 2);
        CHECK(t.fake.reserved.empty());
    }
    SUBCASE("with swap: sized to the need, and ten minutes after one that helped")
    {
        WithThreshold t;
        useAt(t.fake, 85);
        uint64_t claimed = 0;
        t.fake.populateHook = [&](uint64_t bytes) { claimed += bytes; };
        // The release helps: the usage is 41 % after it.
        t.fake.headroomHook = [&](os::MemoryHeadroom&, int) {
            if (claimed > 0) {
                useAt(t.fake, 41);
            }
        };
        REQUIRE(t.r->Start());
        t.tickUntil(30);
        REQUIRE(t.fake.reserved.size() == size_t{10});
        // 70 % of 16 GiB in use afterwards: 4.8 GiB available, 2.4 GiB available before.
        const double gib = static_cast<double>(claimed) / static_cast<double>(GiB);
        CHECK(gib > 4.79);
        CHECK(gib < 4.81);
        const auto last = ParseLastRelease(t.fake.stateFiles.at(kLastReleaseFile));
        REQUIRE(last);
        CHECK(last->Helped());
        CHECK(last->estimateMB == std::optional<int64_t>(2457));
        // Up again at once: the gap holds the next one back for ten minutes.
        t.fake.headroomHook = {};
        useAt(t.fake, 85);
        const std::string out = t.tickUntil(62);
        CHECK(out.find("result=skipped reason=released-recently") != std::string::npos);
        CHECK(t.fake.reserved.size() == size_t{10});
        t.tickUntil(600);
        CHECK(t.fake.reserved.size() == size_t{10});
        t.tickUntil(660);
        CHECK(t.fake.reserved.size() == size_t{20});
    }
}

// gap=: the least time after a release that helped, told in its own minutes.
TEST_CASE("the settings' gap holds the next threshold release back as long as it says")
{
    WithThreshold t;
    t.fake.settingsFiles[kSettingsFile] = "format=1\ngap=30\n";
    useAt(t.fake, 85);
    uint64_t claimed = 0;
    t.fake.populateHook = [&](uint64_t bytes) { claimed += bytes; };
    t.fake.headroomHook = [&](os::MemoryHeadroom&, int) {
        if (claimed > 0) {
            useAt(t.fake, 41); // it helps
        }
    };
    REQUIRE(t.r->Start());
    t.tickUntil(30);
    REQUIRE(t.fake.reserved.size() == size_t{10});
    t.fake.headroomHook = {};
    useAt(t.fake, 85);
    const std::string out = t.tickUntil(62);
    CHECK(out.find("result=skipped reason=released-recently") != std::string::npos);
    REQUIRE(iconOf(*t.r).notifications.size() == 2);
    CHECK(iconOf(*t.r).notifications[1].text.find(u"から 30 分たっていないため") != std::u16string::npos);
    t.tickUntil(1790); // not at ten minutes, nor before thirty
    CHECK(t.fake.reserved.size() == size_t{10});
    t.tickUntil(1870);
    CHECK(t.fake.reserved.size() == size_t{20});
}

TEST_CASE("the back-off is shared with the unattended run, both ways")
{
    const auto secondsNow = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    SUBCASE("an unattended run that did not help holds the resident copy back")
    {
        WithThreshold t;
        t.fake.stateFiles[kLastReleaseFile] = FormatLastRelease({secondsNow() - 600, 88, 80});
        useAt(t.fake, 85);
        REQUIRE(t.r->Start());
        const std::string out = t.tickUntil(40);
        CHECK(t.fake.reserved.empty());
        CHECK(out.find("result=skipped reason=no-gain-recently") != std::string::npos);
    }
    SUBCASE("one that helped does not")
    {
        WithThreshold t;
        t.fake.stateFiles[kLastReleaseFile] = FormatLastRelease({secondsNow() - 600, 60, 80});
        useAt(t.fake, 85);
        REQUIRE(t.r->Start());
        t.tickUntil(40);
        CHECK(t.fake.reserved.size() == size_t{10});
    }
    SUBCASE("a resident release that did not help holds the unattended run back")
    {
        std::string state;
        int64_t wall = 0;
        {
            WithThreshold t;
            useAt(t.fake, 85);
            REQUIRE(t.r->Start());
            t.tickUntil(30);
            REQUIRE(t.fake.reserved.size() == size_t{10});
            state = t.fake.stateFiles.at(kLastReleaseFile);
            wall = t.r->clocks.wall();
        }
        FakePlatform unattended;
        FakeEventLoop events;
        unattended.setRoomy(16 * GiB, 12 * GiB);
        useAt(unattended, 85);
        unattended.stateFiles[kLastReleaseFile] = state;
        Clocks clocks = SystemClocks();
        clocks.wall = [wall] { return wall + 60; }; // a minute after the resident release
        UnattendedRun run(CommandSwitches{u"1", u"80", {}}, {}, clocks);
        std::optional<int> status;
        {
            CapturedOutput output;
            status = run.Decide(true);
        }
        CHECK(status == std::optional<int>(0));
        CHECK(run.Outcome().reason == RunReason::NoGainRecently);
    }
}

namespace {
// Which of the threshold's radio items is marked: "off", "70", "80", "90",
// "other" (the one for any other threshold), or "" for none, "several" for more
// than one.
std::string markedThreshold(Resident& r)
{
    std::string marked;
    for (const auto& [name, word] :
         {std::pair{u"mnuAutoOff", "off"}, std::pair{u"mnuAuto70", "70"}, std::pair{u"mnuAuto80", "80"},
          std::pair{u"mnuAuto90", "90"}, std::pair{u"mnuAutoOther", "other"}}) {
        if (item(r, name).checked) {
            marked = marked.empty() ? word : "several";
        }
    }
    return marked;
}
} // namespace

// The threshold chosen in the menu is kept in the settings file and used by the
// next start; a threshold on the command line wins for its run; a file that is
// not ours is told once and the defaults used.
TEST_CASE_FIXTURE(Fresh, "the automatic release's threshold is chosen in the menu and remembered")
{
    useAt(fake, 85);
    {
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        CHECK(markedThreshold(r) == "off");
        CHECK(iconOf(r).faces.back().back == kTrayAmber); // 80 without a threshold
        item(r, u"mnuAuto90").UserClick();
        CHECK(markedThreshold(r) == "90");
        CHECK(iconOf(r).faces.back().back == kTrayNavy); // 85 is below the new threshold
        item(r, u"mnuAuto80").UserClick();
        CHECK(markedThreshold(r) == "80");
        CHECK(iconOf(r).faces.back().back == kTrayAmber);
        CHECK(fake.settingsFiles.at(kSettingsFile) == "format=1\nthreshold=80\n");
    }
    SUBCASE("the next start uses it: at 85 % for 30 seconds it releases")
    {
        WithThreshold t(std::nullopt); // none on the command line
        t.fake.settingsFiles = fake.settingsFiles;
        useAt(t.fake, 85);
        REQUIRE(t.r->Start());
        CHECK(markedThreshold(*t.r) == "80");
        const std::string out = t.tickUntil(30);
        CHECK(t.fake.reserved.size() == size_t{10});
        CHECK(out.find("threshold=80") != std::string::npos);
    }
    SUBCASE("the command line wins for its run, and the file stays")
    {
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, 90);
        REQUIRE(r.Start());
        CHECK(markedThreshold(r) == "90");
        CHECK(fake.settingsFiles.at(kSettingsFile) == "format=1\nthreshold=80\n");
    }
    SUBCASE("off is kept too")
    {
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        item(r, u"mnuAutoOff").UserClick();
        CHECK(markedThreshold(r) == "off");
        CHECK(fake.settingsFiles.at(kSettingsFile) == "format=1\nthreshold=off\n");
    }
}

TEST_CASE_FIXTURE(Fresh, "settings that cannot be read or kept are told, and the defaults used")
{
    SUBCASE("a bad value: told once at the start, that setting at its default")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=eighty\n";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        std::string err;
        {
            CapturedOutput output;
            REQUIRE(r.Start());
            r.Timer_Timer();
            r.Timer_Timer();
            err = output.err();
        }
        CHECK(err
              == "Zelnor: /config/zelnor/zelnor.conf の 2 行目「threshold=eighty」の値が正しくありません（off または 1 "
                 "から 99 までの整数）。threshold は既定の off にします。\n");
        CHECK(markedThreshold(r) == "off");
    }
    SUBCASE("a file that cannot be written: notified, and the menu keeps the choice that was kept")
    {
        fake.settingsWriteFailure = u"/config/zelnor に書き込めません";
        useAt(fake, 75);
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        item(r, u"mnuAuto70").UserClick();
        REQUIRE(iconOf(r).notifications.size() == 1);
        CHECK(iconOf(r).notifications[0].stop);
        CHECK(iconOf(r).notifications[0].text
              == u"設定を保存できませんでした: /config/zelnor に書き込めません。設定は前のままです。"s);
        CHECK(markedThreshold(r) == "off");
        CHECK(fake.settingsFiles.empty());
        REQUIRE(!iconOf(r).faces.empty());
        CHECK(iconOf(r).faces.back().back == kTrayNavy); // 75 % is no threshold's amber: none was chosen
    }
    SUBCASE("a file of a newer version: its keys kept when the choice is written")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=80\nlater_key=1\n";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        std::string err;
        {
            CapturedOutput output;
            REQUIRE(r.Start());
            err = output.err();
        }
        CHECK(err.empty());
        CHECK(markedThreshold(r) == "80"); // the user's threshold stays
        item(r, u"mnuAuto90").UserClick();
        CHECK(fake.settingsFiles[kSettingsFile] == "format=1\nthreshold=90\nlater_key=1\n");
    }
}

// The settings window from the icon's menu: one window, showing the settings
// in use; what it takes is written to the settings file and in use at once.
TEST_CASE_FIXTURE(Fresh, "the settings window's choices are written and in use at once")
{
    fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=80\nlater_key=1\n";
    useAt(fake, 75);
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    const size_t before = forms.windows.size();
    item(r, u"mnuSettings").UserClick();
    REQUIRE(forms.windows.size() == before + 1);
    fake::Window& settings = *forms.windows.back();
    CHECK(settings.design.name == u"frmSettings");
    CHECK(settings.shown);
    CHECK(settings.find<fake::CheckBox>(u"chkAuto").value);
    CHECK(settings.find<fake::NumberBox>(u"nudThreshold").value == 80);
    // Chosen again while open: the same window, brought forward.
    item(r, u"mnuSettings").UserClick();
    CHECK(forms.windows.size() == before + 1);

    SUBCASE("taken: the file keeps other versions' keys; the threshold, the icon and the hotkey follow")
    {
        settings.find<fake::NumberBox>(u"nudThreshold").UserType(70);
        settings.find<fake::ComboBox>(u"cboIcon").UserChoose(1);
        settings.find<fake::KeyBox>(u"keyHotkey").UserPress("Ctrl+Alt+F10");
        settings.find<fake::CheckBox>(u"chkLogin").UserClick();
        settings.find<fake::CommandButton>(u"cmdOK").UserClick();
        CHECK(!settings.shown);
        CHECK(fake.settingsFiles[kSettingsFile]
              == "format=1\nthreshold=70\nhotkey=Ctrl+Alt+F10\nicon=available\nlater_key=1\n");
        CHECK(markedThreshold(r) == "70");
        REQUIRE(!iconOf(r).faces.empty());
        CHECK(iconOf(r).faces.back().text == u"4.0"); // 25 % of 16 GiB available, in GB
        CHECK(iconOf(r).faces.back().back == kTrayAmber); // 75 % is at the new threshold
        CHECK(fake.hotkey == desktop::ParseHotkey("Ctrl+Alt+F10"));
        REQUIRE(fake.hotkeyPressed);
        CHECK(fake.startsAtLogin);
        // Opened again: the settings now in use.
        item(r, u"mnuSettings").UserClick();
        CHECK(settings.find<fake::NumberBox>(u"nudThreshold").value == 70);
        CHECK(settings.find<fake::KeyBox>(u"keyHotkey").keys == "Ctrl+Alt+F10");
        // The hotkey taken away: given back to the desktop.
        settings.find<fake::CommandButton>(u"cmdNoHotkey").UserClick();
        settings.find<fake::CommandButton>(u"cmdApply").UserClick();
        CHECK(!fake.hotkey);
        CHECK(fake.settingsFiles[kSettingsFile] == "format=1\nthreshold=70\nicon=available\nlater_key=1\n");
    }
    SUBCASE("a threshold chosen in the menu meanwhile shows in the open window, unless it holds changes")
    {
        item(r, u"mnuAuto70").UserClick();
        CHECK(settings.find<fake::NumberBox>(u"nudThreshold").value == 70);
        settings.find<fake::CheckBox>(u"chkNotify").UserClick();
        item(r, u"mnuAuto90").UserClick();
        CHECK(settings.find<fake::NumberBox>(u"nudThreshold").value == 70); // the user's edit kept
        CHECK(!settings.find<fake::CheckBox>(u"chkNotify").value);
    }
    SUBCASE("a file that cannot be written: told in the window, nothing changes")
    {
        fake.settingsWriteFailure = u"/config/zelnor に書き込めません";
        settings.find<fake::CheckBox>(u"chkAuto").UserClick();
        settings.find<fake::CommandButton>(u"cmdOK").UserClick();
        CHECK(settings.shown);
        REQUIRE(events.messages.size() == 1);
        CHECK(events.messages[0].text
              == u"設定を保存できませんでした: /config/zelnor に書き込めません。設定は前のままです。"s);
        CHECK(markedThreshold(r) == "80");
        CHECK(fake.settingsFiles[kSettingsFile] == "format=1\nthreshold=80\nlater_key=1\n");
    }
    SUBCASE("a hotkey another program holds: told, and shown in the window")
    {
        fake.hotkeyFailure = u"Ctrl+Alt+F10 はほかのプログラムがすでに使っているため、ホットキーにできません";
        settings.find<fake::KeyBox>(u"keyHotkey").UserPress("Ctrl+Alt+F10");
        {
            CapturedOutput output;
            settings.find<fake::CommandButton>(u"cmdOK").UserClick();
            CHECK(output.err().find("ホットキー Ctrl+Alt+F10 を使えません") != std::string::npos);
        }
        REQUIRE(!iconOf(r).notifications.empty());
        CHECK(iconOf(r).notifications.back().stop);
        item(r, u"mnuSettings").UserClick();
        CHECK(settings.find<fake::Label>(u"lblHotkeyNote").caption.find(u"Ctrl+Alt+F10 はほかのプログラム") == 0);
    }
}

TEST_CASE_FIXTURE(Fresh, "start at login shows the system's own state, read back after each change")
{
    fake.startsAtLogin = true; // set up outside, by an earlier run or by hand
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    CHECK(item(r, u"mnuLogin").checked);
    item(r, u"mnuLogin").UserClick();
    CHECK(!fake.startsAtLogin);
    CHECK(!item(r, u"mnuLogin").checked);
    item(r, u"mnuLogin").UserClick();
    CHECK(fake.startsAtLogin);
    CHECK(item(r, u"mnuLogin").checked);
    // A change the system refuses: told, and the mark stays as the system has it.
    fake.startAtLoginFailure
        = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run の Zelnor を変えられません（エラー 5）";
    item(r, u"mnuLogin").UserClick();
    CHECK(fake.startsAtLogin);
    CHECK(item(r, u"mnuLogin").checked);
    REQUIRE(!iconOf(r).notifications.empty());
    CHECK(iconOf(r).notifications.back().stop);
    CHECK(iconOf(r).notifications.back().text.starts_with(
        u"ログイン時に起動しないようにできませんでした: HKEY_CURRENT_USER"));
    // Removed elsewhere (the desktop's settings, by hand): the next reading shows it.
    fake.startAtLoginFailure.clear();
    fake.startsAtLogin = false;
    r.Timer_Timer();
    CHECK(!item(r, u"mnuLogin").checked);
    fake.startsAtLogin = true;
    r.Timer_Timer();
    CHECK(item(r, u"mnuLogin").checked);
}

// The entry written starts the copy as this one runs: its own threshold and
// metrics folder before "/TRAY=1".
TEST_CASE_FIXTURE(Fresh, "start at login carries the running copy's threshold and metrics folder")
{
    struct Row {
        const char* name;
        std::optional<int64_t> threshold;
        std::optional<std::u16string> textfileDir;
        std::vector<std::u16string> arguments;
    };
    const Row rows[] = {
        {"neither", std::nullopt, std::nullopt, {}},
        {"a threshold", 85, std::nullopt, {u"/ABOVE=85"}},
        {"both, a folder with a space", 75, u"/srv/text files", {u"/ABOVE=75", u"--textfile-dir=/srv/text files"}},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        fake.startsAtLogin = false;
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, row.threshold, row.textfileDir);
        REQUIRE(r.Start());
        item(r, u"mnuLogin").UserClick();
        CHECK(fake.startsAtLogin);
        CHECK(fake.startAtLoginArguments == row.arguments);
    }
}

// At login the panel may come after the resident copy: it is looked for at each
// reading for two minutes; found, the icon is shown and no window; not found,
// that is told once and the window opens instead, closing it ending the program.
TEST_CASE_FIXTURE(Fresh, "a notification area that comes late is waited for, for two minutes")
{
    forms.notificationArea = false;
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    SustainedUsage::Clock::time_point now{};
    r.clocks.steady = [&now] { return now; };
    const auto tickUntil = [&](std::chrono::seconds until) {
        while (now < SustainedUsage::Clock::time_point{} + until) {
            now += std::chrono::seconds(2);
            r.Timer_Timer();
        }
    };
    std::string err;
    SUBCASE("the panel comes after a minute: the icon, and no window")
    {
        {
            CapturedOutput output;
            CHECK(!r.Start());
            tickUntil(std::chrono::seconds(60));
            CHECK(!r.Icon);
            forms.notificationArea = true;
            tickUntil(std::chrono::seconds(62));
            tickUntil(std::chrono::seconds(300));
            err = output.err();
        }
        REQUIRE(r.Icon);
        CHECK(iconOf(r).shown);
        CHECK(iconOf(r).faces.back() == UsageFace(25, std::nullopt));
        CHECK(!windowOf(w).shown);
        CHECK(err.empty());
        CHECK(events.messages.empty());
        CHECK(!windowOf(w).RequestClose()); // a resident copy's window only hides
    }
    SUBCASE("none for two minutes: told once, and the window instead")
    {
        {
            CapturedOutput output;
            r.Start();
            tickUntil(std::chrono::seconds(118));
            CHECK(!windowOf(w).shown);
            CHECK(events.messages.empty());
            tickUntil(std::chrono::seconds(120));
            tickUntil(std::chrono::seconds(600));
            err = output.err();
        }
        CHECK(!r.Icon);
        CHECK(windowOf(w).shown);
        REQUIRE(events.messages.size() == 1);
        CHECK(events.messages[0].title == u"通知領域が見つかりません"s);
        // Plain words in the box; what was looked for only on standard error.
        CHECK(events.messages[0].text
              == u"2 分待っても、アイコンを置く通知領域が見つかりませんでした。代わりにウィンドウを開きます。\n"
                 u"パネルに通知領域を加えてから、もう一度「通知領域に常駐」で起動してください。"s);
        CHECK(err.find("Zelnor: 2 分待っても") == 0);
        CHECK(err.find("(テストの通知領域)") != std::string::npos);
        CHECK_THROWS_AS(windowOf(w).RequestClose(), ProgramEnded); // now the plain window
        CHECK(fake.endedWith == std::optional<int>(0));
    }
    SUBCASE("meanwhile a plain second start opens the window, and closing it only hides it")
    {
        r.Start();
        REQUIRE(fake.openRequests);
        fake.openRequests();
        CHECK(windowOf(w).shown);
        CHECK(!windowOf(w).RequestClose());
        CHECK(!windowOf(w).shown);
        CHECK(!fake.endedWith);
    }
}

// "/TRAY=1" with a threshold: a number wins over the settings file for the run;
// one that is no number is told, and the choice kept before is used.
TEST_CASE_FIXTURE(Fresh, "the command line's threshold for a resident copy, good and bad")
{
    fake.settingsFiles[kSettingsFile] = FormatSettings(Settings{70});
    const struct {
        const char16_t* command;
        const char* marked;
        const char* told;
        const char16_t* other = u""; // the caption of the item for any other threshold, shown
    } rows[] = {
        {u"/TRAY=1", "70", ""},
        {u"/TRAY=1 /ABOVE=90", "90", ""},
        {u"/ABOVE=80/TRAY=1", "80", ""},
        {u"/TRAY=1 /ABOVE=75", "other", "", u"75 % 以上"},
        {u"/ABOVE=5 /TRAY=1", "other", "", u"5 % 以上"},
        {u"/TRAY=1 /ABOVE=abc", "70",
         "Zelnor: /ABOVE= の値「abc」が正しくありません（1 から 99 までの整数）。自動開放はメニューで選んだとおりにします。\n"},
        {u"/TRAY=1 /ABOVE=0", "70",
         "Zelnor: /ABOVE= の値「0」が正しくありません（1 から 99 までの整数）。自動開放はメニューで選んだとおりにします。\n"},
    };
    for (const auto& row : rows) {
        INFO(toUtf8(row.command));
        fake.commandLine = row.command;
        frmZelnor w;
        w.Form_Load();
        std::unique_ptr<Resident> r;
        std::string err;
        {
            CapturedOutput output;
            r = ShowMainWindow(w, {});
            err = output.err();
        }
        REQUIRE(r);
        CHECK(markedThreshold(*r) == row.marked);
        CHECK(err == row.told);
        CHECK(!windowOf(w).shown);
        CHECK(item(*r, u"mnuAutoOther").visible == (std::u16string(row.other) != u""));
        if (item(*r, u"mnuAutoOther").visible) {
            CHECK(item(*r, u"mnuAutoOther").caption == std::u16string(row.other));
        }
    }
}

// The window's entry in the icon's menu says what it does: open the window, or
// hide it while it is shown, whichever way it was shown or hidden.
TEST_CASE_FIXTURE(Fresh, "the window's entry reads open or hide, as the window is")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    CHECK(item(r, u"mnuOpen").caption == u"ウィンドウを開く"s);
    item(r, u"mnuOpen").UserClick();
    CHECK(windowOf(w).shown);
    CHECK(item(r, u"mnuOpen").caption == u"ウィンドウを隠す"s);
    item(r, u"mnuOpen").UserClick();
    CHECK(!windowOf(w).shown);
    CHECK(item(r, u"mnuOpen").caption == u"ウィンドウを開く"s);
    iconOf(r).UserActivate();
    CHECK(item(r, u"mnuOpen").caption == u"ウィンドウを隠す"s);
    CHECK(!windowOf(w).RequestClose()); // closed: only hidden
    CHECK(item(r, u"mnuOpen").caption == u"ウィンドウを開く"s);
    fake.openRequests(); // another start asks: it opens, and stays open when asked again
    fake.openRequests();
    CHECK(windowOf(w).shown);
    CHECK(item(r, u"mnuOpen").caption == u"ウィンドウを隠す"s);
    InLanguage english(UiLanguage::English);
    r.Timer_Timer();
    CHECK(item(r, u"mnuOpen").caption == u"Hide window"s);
}

// With --textfile-dir every release of the resident copy leaves its metrics
// file: the menu's (which has no record line) and the automatic one's, and the
// back-off's skip keeps the release's figures.
TEST_CASE("every release of a resident copy leaves its metrics file")
{
    const std::u16string file = u"/srv/textfile/zelnor.prom";
    {
        Fresh f;
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt, u"/srv/textfile");
        REQUIRE(r.Start());
        CHECK(f.fake.sharedFiles.empty()); // reading the usage writes nothing
        f.fake.headroomHook = [&](os::MemoryHeadroom&, int) { f.fake.memory->dwAvailPhys = 14 * GiB; };
        item(r, u"mnuRelease").UserClick();
        REQUIRE(f.fake.sharedFiles.count(file) == 1);
        const std::string& text = f.fake.sharedFiles[file];
        CHECK(text.find("zelnor_last_run_info{result=\"completed\",reason=\"\"} 1\n") != std::string::npos);
        CHECK(text.find("zelnor_memory_total_bytes 17179869184\n") != std::string::npos);
        CHECK(text.find("zelnor_memory_free_bytes{when=\"before\"} 12884901888\n") != std::string::npos);
        CHECK(text.find("zelnor_memory_free_bytes{when=\"after\"} 15032385536\n") != std::string::npos);
        // The usage of each reading, not the one before twice.
        CHECK(text.find("zelnor_memory_usage_ratio{when=\"before\"} 0.25\n") != std::string::npos);
        CHECK(text.find("zelnor_memory_usage_ratio{when=\"after\"} 0.13\n") != std::string::npos);
        CHECK(text.find("zelnor_release_claimed_bytes 85899") != std::string::npos); // half of 16 GiB
    }
    WithThreshold t(80, u"/srv/textfile");
    useAt(t.fake, 85);
    REQUIRE(t.r->Start());
    t.tickUntil(30);
    REQUIRE(t.fake.sharedFiles.count(file) == 1);
    CHECK(t.fake.sharedFiles[file].find("zelnor_last_run_info{result=\"completed\",reason=\"\"} 1\n")
          != std::string::npos);
    const auto released = ReleaseMetricsIn(t.fake.sharedFiles[file]);
    REQUIRE(released);
    t.tickUntil(62); // the back-off's skip
    CHECK(t.fake.sharedFiles[file].find("zelnor_last_run_info{result=\"skipped\",reason=\"no-gain-recently\"} 1\n")
          != std::string::npos);
    const auto kept = ReleaseMetricsIn(t.fake.sharedFiles[file]);
    REQUIRE(kept);
    CHECK(kept->ended == released->ended);
    CHECK(kept->claimedBytes == released->claimedBytes);
}

// The resident copy lives on whatever the figures do: opening its window, or a
// release from its menu, while they cannot be read says so in the window and the
// notification, never ends the program, and never makes a figure up.
TEST_CASE_FIXTURE(Fresh, "figures that cannot be read never end the resident copy nor read as 0 MB")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt, u"/srv/textfile");
    REQUIRE(r.Start());
    SUBCASE("the window opened from the menu")
    {
        fake.memory.reset();
        item(r, u"mnuOpen").UserClick(); // would throw ProgramEnded where the copy ended
        CHECK(!fake.endedWith);
        CHECK(windowOf(w).shown);
        CHECK(windowOf(w).find<fake::TextBox>(u"txtData").text == u"メモリ情報を取得できませんでした"s);
        CHECK(windowOf(w).find<fake::Label>(u"lblStatus").caption == u"メモリ情報を取得できませんでした"s);
    }
    SUBCASE("a menu release whose figures after cannot be read, the window open")
    {
        item(r, u"mnuOpen").UserClick();
        fake.headroomHook = [&](os::MemoryHeadroom&, int reading) {
            if (reading == 3) {
                fake.memory.reset();
            }
        };
        item(r, u"mnuRelease").UserClick();
        CHECK(!fake.endedWith);
        CHECK(fake.reserved.size() == size_t{10}); // the release itself completed
        REQUIRE(iconOf(r).notifications.size() == 1);
        CHECK(iconOf(r).notifications[0].text == u"メモリを開放しました（開放後のメモリ情報を取得できませんでした）"s);
        CHECK(!iconOf(r).notifications[0].stop);
        CHECK(windowOf(w).find<fake::TextBox>(u"txtData").text == u"メモリ情報を取得できませんでした"s);
        const std::string& text = fake.sharedFiles[u"/srv/textfile/zelnor.prom"];
        CHECK(text.find("zelnor_memory_free_bytes{when=\"before\"} 12884901888\n") != std::string::npos);
        CHECK(text.find("zelnor_memory_usage_ratio{when=\"before\"} 0.25\n") != std::string::npos);
        CHECK(text.find("when=\"after\"") == std::string::npos);
    }
}

// Every rule of the resident copy reads the injected clocks: the back-off's hour
// runs on the steady clock, so a wall clock set back neither stretches it nor
// ends it early, and once the hour is over the automatic releases come back.
TEST_CASE("the back-off's hour runs on the steady clock, and the releases come back after it")
{
    WithThreshold t;
    useAt(t.fake, 85);
    REQUIRE(t.r->Start());
    CHECK(t.tickUntil(30).find("result=completed") != std::string::npos); // did not help: 85 % after
    const size_t one = t.fake.reserved.size();
    REQUIRE(one == size_t{10});
    CHECK(t.tickUntil(62).find("result=skipped reason=no-gain-recently") != std::string::npos);
    SUBCASE("the wall clock set back a day meanwhile")
    {
        t.wallStart -= 86400;
    }
    SUBCASE("the wall clock unchanged") { }
    // Nothing during the hour after the release (it ended at 30 s)...
    CHECK(t.tickUntil(3628).empty());
    CHECK(t.fake.reserved.size() == one);
    // ...then 30 seconds at 85 % again: the next release.
    const std::string out = t.tickUntil(3700);
    CHECK(out.find("result=completed") != std::string::npos);
    CHECK(t.fake.reserved.size() == 2 * one);
}

// A reading long after the one before (the process stopped, the machine asleep)
// is no proof that the usage stayed high meanwhile: the time starts again.
TEST_CASE("a stopped resident copy does not count the time it was stopped")
{
    WithThreshold t;
    useAt(t.fake, 85);
    REQUIRE(t.r->Start());
    CHECK(t.tickUntil(20).empty());
    t.now += std::chrono::seconds(170); // SIGSTOP, then SIGCONT
    CHECK(t.tickUntil(20 + 170 + 28).empty());
    CHECK(t.fake.reserved.empty());
    CHECK(t.tickUntil(20 + 170 + 32).find("result=completed") != std::string::npos);
}

// Start at login is offered only where the desktop has a way to do it; a
// desktop without one answers so, and nothing pretends otherwise.
TEST_CASE_FIXTURE(Fresh, "start at login is shown only where the desktop offers it")
{
    fake.offersStartAtLogin = false;
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    CHECK(!item(r, u"mnuLogin").visible);
    CHECK(item(r, u"mnuAutoOff").visible);

    desktop::NoDesktop none;
    CHECK(!none.Offers().startAtLogin);
    CHECK(!none.StartsAtLogin().On());
    CHECK(none.SetStartAtLogin(true, {}) == u"このデスクトップにはログイン時に起動する仕組みがありません"s);
    CHECK(none.SetStartAtLogin(false, {}).empty());
}

// Help from the icon's menu tells a failure in a notification: no message box
// holds up a release meanwhile, and the resident copy goes on.
TEST_CASE_FIXTURE(Fresh, "help from the icon's menu tells a failure without a message box")
{
    const std::u16string help = fake.appPath + u"\\Zelnor.hlp";
    fake.existingFiles.push_back(help);
    fake.shellExecuteResult = 31; // nothing to open it with
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    REQUIRE(item(r, u"mnuTrayHelp").visible);
    item(r, u"mnuTrayHelp").UserClick();
    CHECK(events.messages.empty());
    REQUIRE(iconOf(r).notifications.size() == 1);
    CHECK(iconOf(r).notifications[0].stop);
    CHECK(iconOf(r).notifications[0].text
          == u"ヘルプを開けませんでした。\n" + help
              + u" を開くプログラム（HTML を表示するブラウザ）が設定されていません。");
    CHECK(!fake.endedWith);
}

// The icon's release while another copy (an hourly run) releases: nothing is
// claimed, the notification says why, and the next one goes ahead.
TEST_CASE_FIXTURE(Fresh, "a release from the icon while another copy releases is told, and the next one runs")
{
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    fake.releaseElsewhere = true;
    item(r, u"mnuRelease").UserClick();
    CHECK(fake.reserved.empty());
    REQUIRE(iconOf(r).notifications.size() == 1);
    CHECK(iconOf(r).notifications[0].text.find(u"ほかのメモリ開放が\n進行中です。") != std::u16string::npos);
    CHECK(item(r, u"mnuRelease").enabled);
    fake.releaseElsewhere = false;
    item(r, u"mnuRelease").UserClick();
    CHECK(fake.reserved.size() == size_t{10});
}

TEST_CASE("a release another copy made is told once; earlier ones and this copy's own are not")
{
    WithThreshold t;
    t.fake.stateFiles[kLastReleaseFile] = FormatLastRelease({t.wallStart - 7200, 60, 80});
    useAt(t.fake, 50);
    REQUIRE(t.r->Start());
    fake::TrayIcon& icon = iconOf(*t.r);
    t.tickUntil(6);
    CHECK(icon.notifications.empty()); // from before this copy started

    // An hourly run beside it released and kept its end for the back-off.
    const int64_t ended = t.r->clocks.wall();
    t.fake.stateFiles[kLastReleaseFile] = FormatLastRelease({ended, 42, 75});
    t.tickUntil(8);
    REQUIRE(icon.notifications.size() == 1);
    const std::u16string& text = icon.notifications[0].text;
    CHECK(text.find(u"/ABOVE=75") != std::u16string::npos);
    CHECK(text.find(u"42 %") != std::u16string::npos);
    CHECK_FALSE(icon.notifications[0].stop);
    t.tickUntil(20);
    CHECK(icon.notifications.size() == 1); // told once
    CHECK(icon.toolTips.back().find(TooltipLines(text)) != std::u16string::npos);

    // Unreadable or foreign state tells nothing.
    t.fake.stateFiles[kLastReleaseFile] = "something else\n";
    t.tickUntil(24);
    CHECK(icon.notifications.size() == 1);

    // This copy's own threshold release is told as its own, not as another's.
    t.fake.stateFiles.erase(kLastReleaseFile);
    useAt(t.fake, 85);
    t.tickUntil(60);
    REQUIRE(t.fake.reserved.size() == size_t{10});
    REQUIRE(icon.notifications.size() == 2);
    CHECK(icon.notifications[1].text.find(u"ほかの Zelnor") == std::u16string::npos);
    t.tickUntil(64);
    CHECK(icon.notifications.size() == 2);
}

// An entry this program did not write is never changed unasked: one of the
// user's that starts the resident copy shows as on, and turning it off asks
// first; an entry of this program's name for a missing or another program
// shows as off, and replacing it asks first. No leaves everything as it is.
TEST_CASE("start at login asks before it changes an entry it did not write")
{
    using E = desktop::LoginStart::Entry;
    struct Row {
        const char* name;
        E entry;
        bool yes;
        bool checkedBefore;
        bool changed; // SetStartAtLogin called
        bool startsAfter;
    };
    const Row rows[] = {
        {"the user's entry, kept", E::Users, false, true, false, true},
        {"the user's entry, stopped", E::Users, true, true, true, false},
        {"another program's, kept", E::Other, false, false, false, false},
        {"another program's, replaced", E::Other, true, false, true, true},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        Fresh f;
        FakePlatform& local = f.fake;
        FakeEventLoop& localEvents = f.events;
        local.loginEntry = {row.entry, u"/home/u/.config/autostart/mine.desktop"};
        localEvents.answerYes = row.yes;
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        CHECK(item(r, u"mnuLogin").checked == row.checkedBefore);
        item(r, u"mnuLogin").UserClick();
        REQUIRE(localEvents.questions.size() == 1);
        CHECK(localEvents.questions[0].text.find(u"/home/u/.config/autostart/mine.desktop") != std::u16string::npos);
        CHECK((local.startAtLoginChanges == 1) == row.changed);
        CHECK(local.StartsAtLogin().On() == row.startsAfter);
        CHECK(item(r, u"mnuLogin").checked == row.startsAfter);
    }
    // This program's own entry, or none, is changed without a question.
    Fresh f;
    f.fake.startsAtLogin = true;
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    item(r, u"mnuLogin").UserClick();
    item(r, u"mnuLogin").UserClick();
    CHECK(f.events.questions.empty());
    CHECK(f.fake.startAtLoginChanges == 2);
}

// The uninstaller asks every copy to end: the resident copy takes its icon away
// and ends with status 0; once it is gone, nothing is left to call.
TEST_CASE_FIXTURE(Fresh, "a request to end takes the icon away and ends the resident copy")
{
    frmZelnor w;
    w.Form_Load();
    auto r = std::make_unique<Resident>(w, ClaimRunner{}, std::nullopt);
    REQUIRE(r->Start());
    REQUIRE(fake.quitRequest);
    CHECK_THROWS_AS(fake.quitRequest(), ProgramEnded);
    CHECK(fake.endedWith == std::optional<int>(0));
    CHECK(!r->Icon);
    r.reset();
    CHECK(!fake.quitRequest);
}

// The tooltip's outcome line is broken where Japanese breaks (after 、 and 。)
// or at spaces, never inside "/ABOVE=5", a time or a figure.
TEST_CASE("the tooltip's long lines break between words, never inside one")
{
    struct Row {
        const char* name;
        std::u16string text;
        int columns;
        std::u16string lines;
    };
    const Row rows[] = {
        {"short: as it is", u"メモリを開放しました", 44, u"メモリを開放しました"},
        {"after the commas",
         u"前回の開放は 2026-12-14 21:25 にメモリ使用量 88 % で終わり、/ABOVE=5 を下回らなかったため、2026-12-14 22:25 "
         u"まで開放しません。",
         44,
         u"前回の開放は 2026-12-14 21:25 にメモリ使用量\n88 % で終わり、/ABOVE=5\nを下回らなかったため、2026-12-14 22:25\n"
         u"まで開放しません。"},
        {"English at spaces", u"The last release ended at 21:25 with usage at 88 %, not below /ABOVE=5.", 30,
         u"The last release ended at\n21:25 with usage at 88 %, not\nbelow /ABOVE=5."},
        {"a word longer than a line stays whole", u"a /ABOVE=5/ABOVE=5/ABOVE=5 b", 8,
         u"a\n/ABOVE=5/ABOVE=5/ABOVE=5\nb"},
        {"line ends kept", u"一行目\n二行目", 44, u"一行目\n二行目"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const std::u16string lines = TooltipLines(row.text, row.columns);
        CHECK(toUtf8(lines) == toUtf8(row.lines));
        CHECK(lines.find(u"/ABOVE=\n") == std::u16string::npos);
    }
}

// A release is measured by the system's accounting just before its claim and
// just after: its notification leads with what it gained.
TEST_CASE_FIXTURE(Fresh, "a release from the icon says first what it gained")
{
    constexpr int64_t MB = int64_t{1} << 20;
    frmZelnor w;
    w.Form_Load();
    Resident r(w, {}, std::nullopt);
    REQUIRE(r.Start());
    fake.accountings = {{12288 * MB, 6000 * MB, 8000 * MB, 0}, {14336 * MB, 1000 * MB, 7000 * MB, 900 * MB}};
    item(r, u"mnuRelease").UserClick();
    REQUIRE(iconOf(r).notifications.size() == 1);
    CHECK(toUtf8(iconOf(r).notifications[0].text)
              .starts_with(
                  "使用可能 +2048 MB（キャッシュ 5000 MB を手放し、900 MB をスワップへ）\nメモリを開放しました"));
    CHECK(fake.accountings.empty()); // read twice: before and after
}

// notify=off: no notification is sent, whatever the outcome; the tooltip still
// tells it. sustain=: the time rule's length, said in the notification.
TEST_CASE("the settings' notify and sustain")
{
    SUBCASE("notifications off")
    {
        WithThreshold t;
        t.fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=80\nnotify=off\n";
        REQUIRE(t.r->Start());
        item(*t.r, u"mnuRelease").UserClick();
        t.fake.headroom->cgroupLimit = 1 * GiB; // and a stop
        t.fake.headroom->cgroupUsage = 0;
        std::string err;
        {
            CapturedOutput output;
            item(*t.r, u"mnuRelease").UserClick();
            err = output.err();
        }
        CHECK(iconOf(*t.r).notifications.empty());
        CHECK(err.empty()); // turned off is no missing service to tell of
        CHECK(iconOf(*t.r).toolTips.back().find(u"メモリ開放を中止しました。") != std::u16string::npos);
        // Kept when the menu writes the file again.
        item(*t.r, u"mnuAuto90").UserClick();
        CHECK(t.fake.settingsFiles[kSettingsFile] == "format=1\nthreshold=90\nnotify=off\n");
    }
    SUBCASE("a sustain of ten seconds")
    {
        WithThreshold t;
        t.fake.settingsFiles[kSettingsFile] = "format=1\nsustain=10\n";
        t.fake.withSwap();
        useAt(t.fake, 85);
        REQUIRE(t.r->Start());
        t.tickUntil(8);
        CHECK(t.fake.reserved.empty());
        const std::string out = t.tickUntil(10);
        CHECK(out.find("result=completed") != std::string::npos);
        REQUIRE(!iconOf(*t.r).notifications.empty());
        CHECK(
            iconOf(*t.r).notifications[0].text.starts_with(u"メモリ使用量が /ABOVE=80 以上のまま 10 秒続きました。\n"));
    }
}

namespace {
fake::Timer& timerOf(frmZelnor& w, const std::u16string& name)
{
    for (auto& t : windowOf(w).timers) {
        if (t->name == name) {
            return *t;
        }
    }
    throw std::out_of_range("no timer " + toUtf8(name));
}
} // namespace

// doubleclick= gives the double click its own action; the click then waits for
// the double-click time to see that none comes. Without one it acts at once,
// and a double click is one click.
TEST_CASE_FIXTURE(Fresh, "a double click does what the settings say, and its first click is part of it")
{
    SUBCASE("click opens the window, a double click releases")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\ndoubleclick=release\n";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        fake::Timer& click = timerOf(w, u"tmrClick");
        iconOf(r).UserActivate();
        CHECK(!windowOf(w).shown); // not yet: a second click may come
        CHECK(click.enabled);
        CHECK(click.interval == 400); // the runtime's double-click time
        click.Tick();
        CHECK(windowOf(w).shown);
        CHECK(!click.enabled);
        CHECK(fake.reserved.empty());
        iconOf(r).UserDoubleClick();
        CHECK(windowOf(w).shown); // the click in it did not hide the window
        CHECK(!click.enabled);
        CHECK(fake.reserved.size() == size_t{10});
        REQUIRE(iconOf(r).notifications.size() == 1);
    }
    SUBCASE("a double click opens the window, a click does nothing")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nclick=none\ndoubleclick=window\n";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        iconOf(r).UserActivate();
        timerOf(w, u"tmrClick").Tick();
        CHECK(!windowOf(w).shown);
        iconOf(r).UserDoubleClick();
        CHECK(windowOf(w).shown);
        iconOf(r).UserDoubleClick();
        CHECK(!windowOf(w).shown);
        CHECK(fake.reserved.empty());
    }
    SUBCASE("without a double click's action a double click is one click")
    {
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        iconOf(r).UserDoubleClick();
        CHECK(windowOf(w).shown);
        CHECK(!timerOf(w, u"tmrClick").enabled);
    }
}

// hotkey=: taken when the icon starts and given back when the copy ends; a
// press releases as the menu does, but not during a release; one that cannot
// be had is told, in a notification and on standard error.
TEST_CASE_FIXTURE(Fresh, "the hotkey releases from anywhere, and one that cannot be had is told")
{
    SUBCASE("taken, pressed, given back")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nhotkey=Ctrl+Alt+F11\n";
        {
            frmZelnor w;
            w.Form_Load();
            Resident r(w, {}, std::nullopt);
            REQUIRE(r.Start());
            CHECK(fake.hotkey == desktop::Hotkey{desktop::kCtrl | desktop::kAlt, "F11"});
            REQUIRE(fake.hotkeyPressed);
            fake.hotkeyPressed();
            CHECK(fake.reserved.size() == size_t{10});
            REQUIRE(iconOf(r).notifications.size() == 1);
            CHECK(iconOf(r).notifications[0].text.find(u"メモリを開放しました") != std::u16string::npos);
            // Pressed during the window's own release: nothing.
            r.ReleaseRunning(true);
            fake.hotkeyPressed();
            CHECK(fake.reserved.size() == size_t{10});
            r.ReleaseRunning(false);
        }
        CHECK(!fake.hotkey);
        CHECK(fake.hotkeyChanges == 2);
    }
    SUBCASE("held by another program")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nhotkey=Ctrl+Alt+F11\n";
        fake.hotkeyFailure = u"Ctrl+Alt+F11 はほかのプログラムがすでに使っているため、ホットキーにできません";
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        std::string err;
        {
            CapturedOutput output;
            REQUIRE(r.Start());
            err = output.err();
        }
        const std::u16string told = u"ホットキー Ctrl+Alt+F11 を使えません: Ctrl+Alt+F11 "
                                    u"はほかのプログラムがすでに使っているため、ホットキーにできません。";
        REQUIRE(iconOf(r).notifications.size() == 1);
        CHECK(iconOf(r).notifications[0].text == told);
        CHECK(iconOf(r).notifications[0].stop);
        CHECK(err == "Zelnor: " + toUtf8(told) + "\n");
        CHECK(iconOf(r).toolTips.back().find(u"ホットキー Ctrl+Alt+F11 を使えません") != std::u16string::npos);
        CHECK(!fake.hotkey);
    }
    SUBCASE("refused later, once the desktop has asked the user")
    {
        fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=off\nhotkey=Ctrl+Alt+F11\n";
        frmZelnor w;
        w.Form_Load();
        {
            Resident r(w, {}, std::nullopt);
            REQUIRE(r.Start());
            CHECK(iconOf(r).notifications.empty());
            REQUIRE(fake.hotkeyRefused);
            CapturedOutput output;
            fake.hotkeyRefused(u"デスクトップで Ctrl+Alt+F11 の登録が取り消されました");
            REQUIRE(iconOf(r).notifications.size() == 1);
            CHECK(iconOf(r).notifications[0].text
                  == u"ホットキー Ctrl+Alt+F11 を使えません: デスクトップで Ctrl+Alt+F11 の登録が取り消されました。"s);
            CHECK(iconOf(r).notifications[0].stop);
            // and the settings window shows it under the key's box
            item(r, u"mnuSettings").UserClick();
            CHECK(forms.windows.back()->find<fake::Label>(u"lblHotkeyNote").caption.find(u"デスクトップで") == 0);
        }
        CHECK(!fake.hotkeyRefused); // nothing told to a copy that has ended
    }
    SUBCASE("none asked for, none taken")
    {
        frmZelnor w;
        w.Form_Load();
        Resident r(w, {}, std::nullopt);
        REQUIRE(r.Start());
        CHECK(fake.hotkeyChanges == 0);
    }
}

// interval=: a release every so many minutes, counted from the last release;
// with a threshold only at or above it; sized to what it can gain and held
// back as the threshold's releases are; its skips are recorded, not notified.
TEST_CASE("the release every few minutes")
{
    SUBCASE("without a threshold: every thirty minutes, against the usage it starts from")
    {
        WithThreshold t(std::nullopt);
        t.fake.settingsFiles[kSettingsFile] = "format=1\ninterval=30\n";
        useAt(t.fake, 70);
        uint64_t claimed = 0;
        t.fake.populateHook = [&](uint64_t bytes) { claimed += bytes; };
        t.fake.headroomHook = [&](os::MemoryHeadroom&, int) {
            if (claimed > 0) {
                useAt(t.fake, 41); // it helps
            }
        };
        REQUIRE(t.r->Start());
        std::string out = t.tickUntil(1798);
        CHECK(t.fake.reserved.empty());
        CHECK(out.empty());
        out = t.tickUntil(1800);
        CHECK(t.fake.reserved.size() == size_t{10});
        CHECK(out.find("result=completed") != std::string::npos);
        CHECK(out.find("threshold=") == std::string::npos); // none was set
        // Sized to bring the usage ten points down (4.8 GiB available and 1.6 more), not to half of memory.
        CHECK(claimed < 7 * GiB);
        REQUIRE(iconOf(*t.r).notifications.size() == 1);
        CHECK(iconOf(*t.r).notifications[0].text.starts_with(u"30 分ごとの定期開放です。\n"));
        // It helped: kept for the back-off against the usage it started from.
        const auto kept = ParseLastRelease(t.fake.stateFiles.at(kLastReleaseFile));
        REQUIRE(kept);
        CHECK(kept->threshold == 70);
        CHECK(kept->Helped());
        t.fake.headroomHook = {};
        claimed = 0;
        useAt(t.fake, 70);
        t.tickUntil(3598);
        CHECK(t.fake.reserved.size() == size_t{10});
        t.tickUntil(3600);
        CHECK(t.fake.reserved.size() == size_t{20});
    }
    SUBCASE("turned on in the settings window: counted from then, not from the start")
    {
        WithThreshold t(std::nullopt);
        useAt(t.fake, 70);
        REQUIRE(t.r->Start());
        t.tickUntil(7200); // two hours without one
        item(*t.r, u"mnuSettings").UserClick();
        fake::Window& settings = *t.forms.windows.back();
        settings.find<fake::CheckBox>(u"chkInterval").UserClick();
        settings.find<fake::NumberBox>(u"nudInterval").UserType(30);
        settings.find<fake::CommandButton>(u"cmdOK").UserClick();
        CHECK(t.fake.settingsFiles[kSettingsFile] == "format=1\nthreshold=off\ninterval=30\n");
        t.tickUntil(7200 + 1798);
        CHECK(t.fake.reserved.empty());
        t.tickUntil(7200 + 1800);
        CHECK(t.fake.reserved.size() == size_t{10});
    }
    SUBCASE("counted from the last release, whoever asked for it")
    {
        WithThreshold t(std::nullopt);
        t.fake.settingsFiles[kSettingsFile] = "format=1\ninterval=30\n";
        useAt(t.fake, 60);
        REQUIRE(t.r->Start());
        t.tickUntil(1000);
        item(*t.r, u"mnuRelease").UserClick();
        REQUIRE(t.fake.reserved.size() == size_t{10});
        t.tickUntil(2798);
        CHECK(t.fake.reserved.size() == size_t{10});
        t.tickUntil(2802);
        CHECK(t.fake.reserved.size() == size_t{20});
    }
    SUBCASE("with a threshold: only at or above it")
    {
        WithThreshold t(std::nullopt);
        t.fake.settingsFiles[kSettingsFile] = "format=1\nthreshold=80\nsustain=3600\ninterval=10\n";
        useAt(t.fake, 70);
        REQUIRE(t.r->Start());
        std::string out = t.tickUntil(1200);
        CHECK(t.fake.reserved.empty());
        CHECK(out.empty());
        useAt(t.fake, 85);
        out = t.tickUntil(1800);
        CHECK(t.fake.reserved.size() == size_t{10});
        CHECK(out.find("result=completed") != std::string::npos);
        CHECK(out.find("threshold=80") != std::string::npos);
    }
    SUBCASE("held back, and nothing to gain: recorded and in the tooltip, not notified")
    {
        WithThreshold t(std::nullopt);
        t.fake.settingsFiles[kSettingsFile] = "format=1\ninterval=30\n";
        useAt(t.fake, 60);
        REQUIRE(t.r->Start());
        t.tickUntil(1800);
        REQUIRE(t.fake.reserved.size() == size_t{10});
        REQUIRE(iconOf(*t.r).notifications.size() == 1);
        // The usage stayed where it was: it did not help, and the next waits the hour.
        std::string out = t.tickUntil(3600);
        CHECK(t.fake.reserved.size() == size_t{10});
        CHECK(out.find("result=skipped reason=no-gain-recently") != std::string::npos);
        CHECK(iconOf(*t.r).notifications.size() == 1);
        t.tickUntil(3602); // the tooltip tells it from the next reading
        CHECK(iconOf(*t.r).toolTips.back().find(u"まで開放しません") != std::u16string::npos);
        out = t.tickUntil(5400);
        CHECK(t.fake.reserved.size() == size_t{20});
        // Without swap there is nothing to gain.
        t.fake.swapMachine = false;
        t.fake.headroom->swapFree = 0;
        t.fake.headroom->memAvailable = t.fake.memory->dwAvailPhys;
        out = t.tickUntil(9002);
        CHECK(t.fake.reserved.size() == size_t{20});
        CHECK(out.find("result=skipped reason=nothing-to-gain") != std::string::npos);
        CHECK(iconOf(*t.r).notifications.size() == 2);
        CHECK(iconOf(*t.r).toolTips.back().find(u"メモリを開放しませんでした") != std::u16string::npos);
    }
}

// The history: a reading a minute and each release with its gain, kept in
// the state folder (written every ten minutes, after a release and at the
// end), read back by the next copy; a damaged file keeps what can be read. The
// window draws it: the usage as bars, each release a red line with its gain.
TEST_CASE("the resident copy keeps its history and shows it in the history window")
{
    std::string kept;
    {
        WithThreshold t(std::nullopt);
        useAt(t.fake, 40);
        REQUIRE(t.r->Start());
        t.tickUntil(300); // a reading a minute, the first at the start: six
        History h = ParseHistory(t.fake.stateFiles[kHistoryFile]);
        CHECK(h.entries.empty()); // not written yet: every ten minutes
        item(*t.r, u"mnuRelease").UserClick();
        h = ParseHistory(t.fake.stateFiles.at(kHistoryFile)); // written after the release
        REQUIRE(h.entries.size() == 7);
        CHECK(h.entries.front().kind == HistoryEntry::Kind::Reading);
        CHECK(h.entries.front().usage == 40);
        CHECK(h.entries[4].time - h.entries[3].time == 60);
        CHECK(h.entries.back().kind == HistoryEntry::Kind::Release);
        t.tickUntil(420); // two more readings, not written yet
        CHECK(ParseHistory(t.fake.stateFiles.at(kHistoryFile)).entries.size() == 7);

        // The window: bars, the release's line and its gain, the span's times.
        item(*t.r, u"mnuHistory").UserClick();
        fake::Window* history = nullptr;
        for (fake::Window* win : t.forms.windows) {
            history = win->design.name == u"frmHistory" ? win : history;
        }
        REQUIRE(history != nullptr);
        CHECK(history->shown);
        CHECK(history->caption == u"履歴");
        const auto& ops = history->find<fake::PictureBox>(u"picPlot").ops;
        const auto count = [&](forms::Colour colour) {
            return std::count_if(ops.begin(), ops.end(),
                                 [&](const auto& op) { return op.what == "fill" && op.colour == colour; });
        };
        CHECK(count(forms::rgb(0, 0, 128)) >= 1); // the readings, ten minutes to a bar
        CHECK(count(forms::rgb(192, 0, 0)) == 1); // one release
        const auto printed = [&](const std::u16string& text) {
            return std::any_of(ops.begin(), ops.end(),
                               [&](const auto& op) { return op.what == "print" && op.text == text; });
        };
        CHECK(printed(u"24 時間前"));
        CHECK(printed(u"今"));
        CHECK(printed(u"100 %"));
        history->find<fake::CommandButton>(u"cmdWeek").UserClick();
        CHECK(printed(u"7 日前"));
        CHECK(!printed(u"まだ記録がありません"));
        // Written at the end too.
        t.r.reset();
        kept = t.fake.stateFiles.at(kHistoryFile);
        CHECK(ParseHistory(kept).entries.size() == 9);
    }
    // The next copy goes on from it.
    WithThreshold next(std::nullopt);
    next.fake.stateFiles[kHistoryFile] = kept + "r 17 garbage\n";
    useAt(next.fake, 50);
    std::string err;
    {
        CapturedOutput output;
        REQUIRE(next.r->Start());
        err = output.err();
    }
    CHECK(err.find("の 1 行を読めなかったため、読めた分だけを使います。") != std::string::npos);
    CHECK(next.fake.stateReadLimits.at(kHistoryFile) == kHistoryBytes); // not a small state file's 4 KiB
    item(*next.r, u"mnuRelease").UserClick();
    const History more = ParseHistory(next.fake.stateFiles.at(kHistoryFile));
    CHECK(more.damagedLines == 0);
    CHECK(more.entries.size() == 11); // the nine kept, a reading and a release
}
