#include "CapturedOutput.h"
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "windows/frmSplash.h"
#include "windows/frmZelnor.h"

#include "Records.h"
#include "TestText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {
constexpr int64_t KB = 1024;
constexpr int64_t GiB = int64_t(1) << 30;
const std::u16string kHelp = u"\\opt\\zelnor\\Zelnor.hlp";

std::u16string report(const std::u16string& total, const std::u16string& free, const std::u16string& usage)
{
    return u"総物理メモリ = " + total + u"\r\n空物理メモリ = " + free + u"\r\nメモリ使用量 =   " + usage + u" %";
}

// Each test starts with a platform, an event loop and a forms runtime of its own.
struct Fresh {
    FakePlatform fake;
    FakeEventLoop events;
    fake::Runtime forms;
};

fake::Window& windowOf(frmZelnor& w)
{
    return static_cast<fake::Window&>(*w.Me);
}
fake::CommandButton& button(frmZelnor& w, const std::u16string& name)
{
    return windowOf(w).find<fake::CommandButton>(name);
}
fake::Label& status(frmZelnor& w)
{
    return windowOf(w).find<fake::Label>(u"lblStatus");
}
fake::TextBox& text(frmZelnor& w)
{
    return windowOf(w).find<fake::TextBox>(u"txtData");
}
fake::PictureBox& bar(frmZelnor& w)
{
    return windowOf(w).find<fake::PictureBox>(u"picPar");
}
} // namespace

TEST_CASE_FIXTURE(Fresh, "start-up shows the report")
{
    fake.memory = os::MEMORYSTATUS{130132 * KB, 32768 * KB, 0, 0};
    fake.headroom = os::MemoryHeadroom{};
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    CHECK(text(w).text == report(u" 127.08MB", u"  32.00MB", u"75"));
    CHECK(button(w, u"Command2").caption == u"64 MB空ける"s);
    CHECK(button(w, u"Command1").caption == u"更新"s);
    CHECK(status(w).caption.empty()); // empty after start-up
    CHECK(!bar(w).visible);
    CHECK(w.Me->Caption() == u"Zelnor"s);
    CHECK(windowOf(w).focus == &button(w, u"Command1")); // the harmless command takes the keyboard first
    CHECK(windowOf(w).centred == 1);
    CHECK(!windowOf(w).shown); // main() shows it once the sequence is through
    CHECK(events.messages.empty());
}

TEST_CASE_FIXTURE(Fresh, "the help item follows the help file")
{
    for (const bool present : {true, false}) {
        INFO("help file present: " << present);
        fake.setRoomy(GiB, GiB / 2);
        fake.existingFiles.clear();
        if (present) {
            fake.existingFiles.push_back(kHelp);
        }
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        const fake::Window& win = windowOf(w);
        REQUIRE(win.menuItems.size() == 2); // Help first, Version second
        CHECK(win.menuItems[0]->name == u"mnuHelp"s);
        CHECK(win.menuItems[0]->caption == u"ヘルプ"s);
        CHECK(win.menuItems[0]->visible == present);
        CHECK(win.menuItems[0]->enabled == present);
        CHECK(win.menuItems[0]->shortcut == forms::Shortcut::F1);
        CHECK(win.menuItems[1]->name == u"mnuVer"s);
        CHECK(win.menuItems[1]->caption == u"バージョン"s);
        CHECK(win.menuItems[1]->visible);
    }
}

TEST_CASE_FIXTURE(Fresh, "the release caption follows the total")
{
    struct Row {
        const char* name;
        int64_t total;
        std::u16string caption;
    };
    const Row rows[] = {
        {"127 MB machine", 133255168, u"64 MB空ける"},
        {"largest 32-bit total", 2147483647, u"1024 MB空ける"},
        {"24 GB machine", 25324892160, u"12076 MB空ける"},
        {"under a megabyte", 1024 * 1024, u"1 MB空ける"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        fake.memory = os::MEMORYSTATUS{row.total, row.total / 2, 0, 0};
        frmZelnor w;
        w.Command1_Click();
        CHECK(button(w, u"Command2").caption == row.caption);
        CHECK(status(w).caption == u"更新完了"s);
    }
}

// Someone at the screen answers the message; an unattended run's message closes
// by itself, so a scheduled run is never held by it.
TEST_CASE_FIXTURE(Fresh, "a second copy is refused")
{
    struct Row {
        std::u16string commandLine;
        int closesAfter;
    };
    for (const auto& [commandLine, closesAfter] : {Row{u"", 0}, Row{u"/AUTO=1", 5000}}) {
        INFO(toUtf8(commandLine));
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.prevInstance = true;
        local.commandLine = commandLine;
        frmZelnor w;
        CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
        REQUIRE(localEvents.messages.size() == 1);
        CHECK(localEvents.messages[0].text == u"２重起動は駄目です"s);
        CHECK(localEvents.messages[0].title == u"２重起動エラー"s);
        CHECK(localEvents.messages[0].closesAfter == closesAfter);
        CHECK(local.endedWith == std::optional<int>(kExitAnotherCopy));
        CHECK(local.reserved.empty()); // nothing was released
        CHECK(!windowOf(w).shown);
    }
}

// A lock that cannot be taken is not another copy: the user hears what failed
// and where, and the program ends as a fault.
TEST_CASE_FIXTURE(Fresh, "a lock failure is told as such")
{
    fake.setRoomy(GiB, GiB);
    fake.lockFailure
        = u"２重起動を防ぐためのロックを取れませんでした。\nフォルダーの持ち主が別のユーザーです：\n/tmp/zelnor-1000";
    frmZelnor w;
    CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
    REQUIRE(events.messages.size() == 1);
    CHECK(events.messages[0].text == fake.lockFailure);
    CHECK(events.messages[0].title == u"Zelnor"s);
    CHECK(fake.endedWith == std::optional<int>(kExitFailed));
}

TEST_CASE_FIXTURE(Fresh, "watches for its window being destroyed")
{
    fake.setRoomy(GiB, GiB);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    CHECK(events.watchedWindow == w.Me->hWnd());
}

// The switches as people type them: "/AUTO=" keeps the reader's exact rule but
// for spaces before a switch of ours; "/ABOVE=" is read in any case; "/WORD="
// switches that are none of ours are listed, each once, as written.
TEST_CASE("the switches of a command line")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string autoValue;
        bool automatic;
        std::optional<std::u16string> above;
        std::vector<std::u16string> unknown;
    };
    const Row rows[] = {
        {"the threshold first", u"/ABOVE=80 /AUTO=1", u"1", true, u"80 ", {}},
        {"no space between", u"/AUTO=1/ABOVE=80", u"1", true, u"80", {}},
        {"the automatic switch first", u"/AUTO=1 /ABOVE=80", u"1", true, u"80", {}},
        {"several spaces before our switch", u"/AUTO=1   /ABOVE=80", u"1", true, u"80", {}},
        {"spaces before a switch not ours", u"/AUTO=1 /X", u"1 ", false, std::nullopt, {}},
        {"spaces at the end", u"/AUTO=1  ", u"1  ", false, std::nullopt, {}},
        {"another value before our switch", u"/AUTO=2 /ABOVE=80", u"2 ", false, u"80", {}},
        {"text after the value", u"/AUTO=1x /ABOVE=80", u"1x ", false, u"80", {}},
        {"the threshold in lower case", u"/above=90 /AUTO=1", u"1", true, u"90 ", {}},
        {"the threshold in mixed case, after", u"/AUTO=1 /Above=90", u"1", true, u"90", {}},
        {"the automatic switch stays exact", u"/auto=1 /ABOVE=90", u"", false, u"90", {}},
        {"switches not ours, each once",
         u"/AUTO=1 /FOO=2 /above=3 /Bar=x /FOO=4",
         u"1 ",
         false,
         u"3 ",
         {u"/FOO=", u"/Bar="}},
        {"a slash without a word is no switch", u"/AUTO=1 / =3 /=4 /9=1", u"1 ", false, std::nullopt, {}},
        // A GNU-style option is taken out first: its path's slashes are no switches.
        {"a folder option last", u"/ABOVE=80 /AUTO=1 --textfile-dir=/var/lib/x", u"1", true, u"80 ", {}},
        {"a folder option between", u"/AUTO=1 --textfile-dir=/var/lib/x /ABOVE=80", u"1", true, u"80", {}},
        {"a folder option first", u"--textfile-dir=/var/lib/x /AUTO=1", u"1", true, std::nullopt, {}},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        const CommandSwitches s = ReadSwitches(row.commandLine);
        CHECK(s.textfileDir
              == (row.commandLine.find(u"--textfile-dir") != std::u16string::npos
                      ? std::optional<std::u16string>(u"/var/lib/x")
                      : std::nullopt));
        CHECK(s.strAutoValue == row.autoValue);
        CHECK(s.Automatic() == row.automatic);
        CHECK(s.strAboveValue == row.above);
        CHECK(s.unknown == row.unknown);
    }
}

// An unattended run refused as a second copy, or for want of the lock, ends with
// its record; a window's start prints nothing.
TEST_CASE("a refused unattended run records why")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string lockFailure;
        std::string out;
        int status;
    };
    const Row rows[] = {
        {"another copy runs", u"/AUTO=1 /ABOVE=80", u"", "result=refused reason=already-running threshold=80\n",
         kExitAnotherCopy},
        {"without a threshold", u"/AUTO=1", u"", "result=refused reason=already-running\n", kExitAnotherCopy},
        {"the lock cannot be taken", u"/AUTO=1", u"ロックを取れませんでした",
         "result=refused reason=lock-unavailable\n", kExitFailed},
        {"a window's start", u"", u"", "", kExitAnotherCopy},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.commandLine = row.commandLine;
        local.prevInstance = true;
        local.lockFailure = row.lockFailure;
        CapturedOutput output;
        CHECK_THROWS_AS(CheckInstance(ReadSwitches(row.commandLine), SystemClocks()), ProgramEnded);
        CHECK(compactRecords(output.out()) == row.out);
        CHECK(local.endedWith == std::optional<int>(row.status));
        CHECK(localEvents.messages.size() == 1);
    }
}

// A scheduled run while a copy (a window) is open: below its threshold it is
// skipped as usual, before the single-instance check; above it the refusal is
// its record and status 1. With a window and without one alike.
TEST_CASE_FIXTURE(Fresh, "a scheduled run while another copy is open")
{
    struct Row {
        const char* name;
        int usage;
        int status;
        std::string record;
        size_t messages;
    };
    const Row rows[] = {
        {"below the threshold: skipped", 50, 0, "result=skipped reason=below-threshold ", 0},
        {"at the threshold: refused", 90, kExitAnotherCopy, "result=refused reason=already-running threshold=80\n", 1},
    };
    for (const bool withWindow : {true, false}) {
        for (const Row& row : rows) {
            CAPTURE(row.name);
            CAPTURE(withWindow);
            FakePlatform local;
            FakeEventLoop localEvents;
            local.setRoomy(16 * GiB, 16 * GiB);
            local.withSwap();
            local.memory->dwAvailPhys = 16 * GiB / 100 * (100 - row.usage);
            local.commandLine = u"/ABOVE=80 /AUTO=1";
            local.prevInstance = true;
            int status = -1;
            std::string out;
            {
                CapturedOutput output;
                if (withWindow) {
                    frmZelnor w;
                    CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
                    status = local.endedWith.value_or(-1);
                } else {
                    const CommandSwitches switches = ReadSwitches(local.commandLine);
                    try {
                        status = UnattendedRun(switches, {}, SystemClocks()).RunWithoutWindow([&switches] {
                            CheckInstance(switches, SystemClocks());
                        });
                    } catch (const ProgramEnded&) {
                        status = local.endedWith.value_or(-1);
                    }
                }
                out = compactRecords(output.out());
            }
            CHECK(status == row.status);
            REQUIRE(out.rfind("result=") != std::string::npos);
            INFO(out);
            CHECK(out.substr(out.rfind("result=")).starts_with(row.record));
            CHECK(localEvents.messages.size() == row.messages);
            CHECK(local.reserved.empty());
        }
    }
}

// An unattended run says which switches it ignores, and goes on as before.
TEST_CASE("an unattended run tells the switches that are none of ours")
{
    FakePlatform local;
    FakeEventLoop localEvents;
    local.setRoomy(16 * GiB, 15 * GiB);
    CapturedOutput output;
    const int status
        = UnattendedRun(ReadSwitches(u"/AUTO=1 /ABOVE=80 /THRESHOLD=\x1b[2J"), {}, SystemClocks()).RunWithoutWindow({});
    CHECK(status == 0);
    CHECK(output.err() == "Zelnor: スイッチ /THRESHOLD= は知らないため、無視します。\n");
    CHECK(compactRecords(output.out()).find("result=skipped reason=below-threshold ") != std::string::npos);
}

TEST_CASE_FIXTURE(Fresh, "switch values that start the window")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string value;
    };
    const Row rows[] = {
        {"/AUTO=0", u"/AUTO=0", u"0"},
        {"/AUTO= empty", u"/AUTO=", u""},
        {"lower-case key", u"/auto=1", u""},
        {"value with trailing space", u"/AUTO=1 /X", u"1 "},
        {"40000 characters", repeated(40000, u'A') + u"/AUTO=1", u""},
        {"replacement characters", repeated(3, char16_t(0xFFFD)), u""},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.commandLine = row.commandLine;
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        CHECK(ReadSwitches(row.commandLine).strAutoValue == row.value);
        CHECK(local.reserved.empty()); // no automatic release
    }
}

TEST_CASE_FIXTURE(Fresh, "the automatic switch runs the release and ends")
{
    for (const std::u16string& commandLine : {u"/AUTO=1"s, u"/AUTO=1/X"s, u"-x /AUTO=1"s}) {
        INFO(toUtf8(commandLine));
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.commandLine = commandLine;
        frmZelnor w;
        try {
            w.Form_Load();
            FAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            CHECK(e.status == 0);
        }
        CHECK(local.reserved.size() == size_t{10});
        CHECK(localEvents.sleeps == std::vector<int>{2000});
        CHECK(forms.modalLog.back() == u"frmSplash"s);
        CHECK(forms.windows.size() == 1); // the automatic window is gone again; the main window stays
        CHECK(!windowOf(w).shown); // the main window is never shown
    }
}

TEST_CASE_FIXTURE(Fresh, "the release command")
{
    fake.setRoomy(16 * GiB, 12 * GiB);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    w.Me->Show();
    bool disabledThroughout = true;
    bool barShown = true;
    fake.headroomHook = [&](os::MemoryHeadroom&, int) {
        disabledThroughout = disabledThroughout && !windowOf(w).takesInput();
        barShown = barShown && bar(w).visible;
    };
    const int eventsBefore = events.doEvents;
    button(w, u"Command2").UserClick();
    CHECK(disabledThroughout);
    CHECK(barShown);
    CHECK(windowOf(w).refreshes == 1); // the disabled window and the bar shown before the first block
    CHECK(fake.reserved.size() == size_t{10});
    CHECK(!bar(w).visible);
    CHECK(events.doEvents == eventsBefore + 1);
    CHECK(status(w).caption == u"メモリ開放完了"s);
    CHECK(windowOf(w).enabled);
    CHECK(events.messages.empty());
    CHECK(bar(w).lastText() == u"100%"s); // the last drawing is the full bar
    CHECK(bar(w).refreshes == 20); // each step put on screen by the bar and by the window's handler
    // A second release starts its bar empty, not with the last one's full bar.
    std::optional<std::string> lastOpWhenShown;
    fake.headroomHook = [&](os::MemoryHeadroom&, int reading) {
        if (reading == 1 && !lastOpWhenShown) {
            lastOpWhenShown = bar(w).ops.back().what;
        }
    };
    fake.headroomReadings = 0;
    button(w, u"Command2").UserClick();
    CHECK(lastOpWhenShown == std::optional<std::string>("cls"));
    CHECK(bar(w).lastText() == u"100%"s);
}

TEST_CASE_FIXTURE(Fresh, "a stopped release keeps the program usable")
{
    fake.setRoomy(16 * GiB, 12 * GiB);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    fake.headroomHook = [&](os::MemoryHeadroom& h, int reading) {
        if (reading >= 4) {
            h.memAvailable = 1 * GiB; // another program took the memory
            fake.memory->dwAvailPhys = 1 * GiB;
        }
    };
    w.Command2_Click();
    CHECK(fake.liveRegions == 0);
    REQUIRE(events.messages.size() == 1);
    // Three steps of 256 MiB went in before the fourth reading found no room.
    CHECK(events.messages[0].text
          == u"メモリ開放を中止しました。\n\n8192 MB のうち 768 MB を\n確保したところで、\n"
             u"空きメモリ（スワップを含む）が\n予備の 1638 MB に近づきました。\n\n"
             u"確保したメモリはすべて解放しました。"s);
    CHECK(events.messages[0].title == u"Zelnor"s);
    CHECK(status(w).caption == u"メモリ開放中止"s);
    CHECK(contains(text(w).text, u" 1024.00MB")); // refreshed report
    CHECK(windowOf(w).enabled);
    CHECK(!bar(w).visible);
    CHECK(!fake.endedWith);
}

// The claim runs on a worker: each of the ten steps is drawn on the
// user-interface thread, in order, once its block is in, while the window stays
// disabled; input meanwhile reaches nothing.
TEST_CASE_FIXTURE(Fresh, "the release keeps the window's thread free")
{
    fake.setRoomy(16 * GiB, 12 * GiB);
    fake.existingFiles.push_back(kHelp);
    events.threaded = true;
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    w.Me->Show();
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<int> populatesOnUi{0};
    std::atomic<uint64_t> populated{0};
    fake.populateHook = [&](uint64_t bytes) {
        if (std::this_thread::get_id() == ui) {
            ++populatesOnUi;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(bytes >> 14)); // slow memory: 16 ms for 256 MiB
        populated += bytes;
    };
    struct Step {
        int percent;
        bool onUi;
        bool disabled;
        uint64_t populated;
    };
    std::vector<Step> steps;
    // Each drawing put on screen with a new percent.
    bar(w).onRefresh = [&] {
        if (bar(w).accessibleValue != (steps.empty() ? 0 : steps.back().percent)) {
            steps.push_back(
                {bar(w).accessibleValue, std::this_thread::get_id() == ui, !windowOf(w).takesInput(), populated});
        }
    };
    int served = 0;
    events.whileWorking = [&] {
        ++served;
        // The user clicks and chooses meanwhile; the disabled window takes none of it.
        button(w, u"Command1").UserClick();
        button(w, u"Command2").UserClick();
        windowOf(w).menu(u"mnuHelp").UserClick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const int queriesBefore = fake.memoryQueries;
    w.Command2_Click();
    CHECK(events.backgroundRuns == 1);
    CHECK(populatesOnUi.load() == 0); // never claimed on the user-interface thread
    REQUIRE(steps.size() == 10);
    const uint64_t block = fake.reserved.front();
    for (int k = 0; k < 10; ++k) {
        INFO("step " << k);
        CHECK(steps[size_t(k)].percent == 10 * (k + 1));
        CHECK(steps[size_t(k)].onUi);
        CHECK(steps[size_t(k)].disabled);
        CHECK(steps[size_t(k)].populated == block * uint64_t(k + 1)); // drawn once its block is in
    }
    CHECK(served >= 10); // the calling thread was free throughout
    CHECK(status(w).caption == u"メモリ開放完了"s);
    CHECK(windowOf(w).enabled);
    CHECK(fake.memoryQueries == queriesBefore + 1); // refreshed once, after the release: no click got through
    CHECK(fake.reserved.size() == size_t{10}); // and no second release
    CHECK(fake.opened.empty()); // nor Help
    CHECK(fake.liveRegions == 0);
}

TEST_CASE_FIXTURE(Fresh, "readable by screen readers")
{
    fake.setRoomy(16 * GiB, 12 * GiB);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    CHECK(text(w).accessibleName == u"メモリ情報"s);
    CHECK(status(w).accessibleName == u"状態"s);
    CHECK(bar(w).accessibleName == u"進行状況"s);
    CHECK(bar(w).accessibleValue == 0);
    std::vector<int> values;
    fake.headroomHook = [&](os::MemoryHeadroom&, int) { values.push_back(bar(w).accessibleValue); };
    w.Command2_Click();
    CHECK(bar(w).accessibleValue == 100);
    REQUIRE(!values.empty());
    CHECK(values.front() == 0);
    CHECK(std::is_sorted(values.begin(), values.end()));
}

TEST_CASE_FIXTURE(Fresh, "a failed refresh ends the program")
{
    fake.setRoomy(GiB, GiB);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    fake.memory.reset();
    CHECK_THROWS_AS(button(w, u"Command1").UserClick(), ProgramEnded);
    CHECK(events.messages.back().text == u"メモリ情報を取得できませんでした"s);
}

TEST_CASE_FIXTURE(Fresh, "closing the window ends the program")
{
    frmZelnor w;
    CHECK_THROWS_AS(windowOf(w).RequestClose(), ProgramEnded);
    CHECK(fake.endedWith == std::optional<int>(0));
}

TEST_CASE_FIXTURE(Fresh, "layout in twips")
{
    frmZelnor w;
    const fake::Window& win = windowOf(w);
    CHECK(win.design.name == u"frmZelnor"s);
    CHECK(win.design.border == forms::BorderStyle::FixedSingle); // no resizing, no minimise or maximise
    CHECK(win.design.menuBar);
    CHECK(win.design.width == 2715);
    CHECK(win.design.height == 1695);
    // Tab order: the two commands, then the report; the bar lies over the status line.
    CHECK(win.order() == std::vector<std::u16string>{u"Command1", u"Command2", u"txtData", u"lblStatus", u"picPar"});
    struct Row {
        const char* name;
        forms::Twips at;
    };
    const Row rows[] = {
        {"txtData", {0, 120, 2710, 735}},    {"Command2", {1050, 960, 1575, 375}}, {"Command1", {90, 960, 855, 375}},
        {"lblStatus", {0, 1440, 2720, 255}}, {"picPar", {0, 1440, 2730, 255}},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const std::u16string name = fromUtf8(row.name);
        forms::Twips at;
        for (const auto& c : win.controls) {
            if (auto* t = dynamic_cast<fake::TextBox*>(c.get()); t && t->name == name) {
                at = t->at;
            } else if (auto* b = dynamic_cast<fake::CommandButton*>(c.get()); b && b->name == name) {
                at = b->at;
            } else if (auto* l = dynamic_cast<fake::Label*>(c.get()); l && l->name == name) {
                at = l->at;
            } else if (auto* p = dynamic_cast<fake::PictureBox*>(c.get()); p && p->name == name) {
                at = p->at;
            }
        }
        CHECK(at.left == row.at.left);
        CHECK(at.top == row.at.top);
        CHECK(at.width == row.at.width);
        CHECK(at.height == row.at.height);
    }
    CHECK(status(w).border);
}

TEST_CASE_FIXTURE(Fresh, "Gothic fonts")
{
    frmZelnor w;
    CHECK(windowOf(w).design.font.face == u"ＭＳ ゴシック"s);
    CHECK(windowOf(w).design.font.points == 9.75);
    CHECK(text(w).font.points == 9.75);
    CHECK(button(w, u"Command1").font.points == 9.0);
    CHECK(button(w, u"Command2").font.points == 9.0);
    CHECK(button(w, u"Command2").font.face == u"ＭＳ ゴシック"s);
}

TEST_CASE_FIXTURE(Fresh, "Help opens the help file")
{
    fake.setRoomy(GiB, GiB);
    fake.existingFiles.push_back(kHelp);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    windowOf(w).menu(u"mnuHelp").UserClick();
    REQUIRE(fake.opened.size() == 1);
    CHECK(fake.opened[0].file == kHelp);
    CHECK(fake.opened[0].directory == u"\\opt\\zelnor"s);
    CHECK(events.messages.empty());
    // A browser that gives up after it has started is told too.
    REQUIRE(fake.lateFailure);
    fake.lateFailure();
    REQUIRE(events.messages.size() == 1);
    CHECK(events.messages[0].text
          == u"ヘルプを開けませんでした。\n" + kHelp
              + u" を開くプログラム（HTML を表示するブラウザ）が設定されていません。");
    CHECK(events.messages[0].title == u"Zelnor"s);
}

TEST_CASE_FIXTURE(Fresh, "Help failures are told and the program goes on")
{
    // The message names the document tried and why it did not open.
    struct Row {
        const char* name;
        std::u16string appPath;
        bool present;
        int shellResult;
        std::u16string told;
    };
    const Row rows[] = {
        {"no association for it", u"\\opt\\zelnor", true, 31,
         u"ヘルプを開けませんでした。\n" + kHelp
             + u" を開くプログラム（HTML を表示するブラウザ）が設定されていません。"},
        {"not there", u"\\opt\\zelnor", false, 2, u"ヘルプを開けませんでした。\n" + kHelp + u" が見つかりません。"},
        {"program directory past 16-bit positions", u"\\" + repeated(40000, u'd'), true, 42,
         u"ヘルプを開けませんでした。\n文書のパスが長すぎます。"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.appPath = row.appPath;
        if (row.present) {
            local.existingFiles.push_back(row.appPath + u"\\Zelnor.hlp");
        }
        local.shellExecuteResult = row.shellResult;
        frmZelnor w;
        w.mnuHelp_Click();
        REQUIRE(localEvents.messages.size() == 1);
        CHECK(toUtf8(localEvents.messages[0].text) == toUtf8(row.told));
        CHECK(!local.lateFailure); // told once, not again later
        CHECK(!local.endedWith);
        w.Command1_Click(); // still working
        CHECK(status(w).caption == u"更新完了"s);
    }
}

TEST_CASE_FIXTURE(Fresh, "Version opens modally over the main window")
{
    fake.setRoomy(GiB, GiB);
    frmZelnor w;
    w.Form_Load(); // a start-up that ended would throw ProgramEnded
    w.Me->Show();
    std::u16string caption;
    bool ownerBlocked = false;
    forms.whileModal = [&](fake::Window& modal) {
        caption = modal.caption;
        ownerBlocked = modal.design.owner == w.Me->hWnd() && !windowOf(w).takesInput();
        modal.find<fake::CommandButton>(u"cmdEnd").UserClick();
    };
    windowOf(w).menu(u"mnuVer").UserClick();
    CHECK(caption == u"Zelnor バージョン情報"s);
    CHECK(ownerBlocked);
    CHECK(forms.modal.empty());
    CHECK(windowOf(w).takesInput());
}

// The program ends at once (the real platform leaves through _exit, where no
// leak checker looks); here the end unwinds instead, so a leak checker sees
// what each way out leaves behind. In the sanitizer build the check runs now,
// and a leak fails this test by name.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

TEST_CASE_FIXTURE(Fresh, "every way the program ends leaves nothing behind")
{
    struct Row {
        const char* name;
        std::function<void(FakePlatform&)> setup;
        std::function<void(frmZelnor&)> act;
        int status;
    };
    const auto load = [](frmZelnor& w) { w.Form_Load(); };
    const Row rows[] = {
        {"second copy", [](FakePlatform& p) { p.prevInstance = true; }, load, kExitAnotherCopy},
        {"lock failure", [](FakePlatform& p) { p.lockFailure = u"ロックを取れませんでした"; }, load, kExitFailed},
        {"unreadable figures", [](FakePlatform& p) { p.memory.reset(); }, load, kExitFailed},
        {"automatic release, unreadable figures",
         [](FakePlatform& p) {
             p.commandLine = u"/AUTO=1";
             p.memory.reset();
         },
         load, kExitFailed},
        {"automatic release, malformed threshold", [](FakePlatform& p) { p.commandLine = u"/ABOVE=8O /AUTO=1"; }, load,
         kExitUsage},
        {"automatic release, another copy",
         [](FakePlatform& p) {
             p.commandLine = u"/AUTO=1";
             p.prevInstance = true;
         },
         load, kExitAnotherCopy},
        {"automatic release done", [](FakePlatform& p) { p.commandLine = u"/AUTO=1"; }, load, kExitDone},
        {"automatic release stopped",
         [](FakePlatform& p) {
             p.commandLine = u"/AUTO=1";
             p.headroom->cgroupLimit = GiB / 4;
         },
         load, kExitNoRoom},
        {"automatic release, the claim refused",
         [](FakePlatform& p) {
             p.commandLine = u"/AUTO=1";
             p.reserveFails = true;
         },
         load, kExitFailed},
        // The release itself completed; the window and the record say the figures
        // after could not be read.
        {"automatic release, figures gone mid-way",
         [](FakePlatform& p) {
             p.commandLine = u"/AUTO=1";
             p.headroomHook = [&p](os::MemoryHeadroom&, int reading) {
                 if (reading == 3) {
                     p.memory.reset();
                 }
             };
         },
         load, 0},
        {"main window closed", [](FakePlatform&) {},
         [](frmZelnor& w) {
             w.Form_Load();
             static_cast<fake::Window&>(*w.Me).RequestClose();
         },
         0},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        row.setup(local);
        {
            frmZelnor w;
            CHECK_THROWS_AS(row.act(w), ProgramEnded);
        }
        CHECK(local.endedWith == std::optional<int>(row.status));
        CHECK(local.liveRegions == 0);
    }
    if (__lsan_do_recoverable_leak_check != nullptr) {
        CHECK(__lsan_do_recoverable_leak_check() == 0);
    } else {
        MESSAGE("no leak checker in this build; the sanitizer build runs it");
    }
}

// "/ABOVE=N" with the automatic switch: the release runs only from that usage on;
// below it nothing is claimed or shown; a value that is not one is told (status 2).
TEST_CASE_FIXTURE(Fresh, "the threshold decides whether the automatic release runs")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        int usage; // percent, as the report computes it
        std::optional<int> status; // nullopt: the main window starts
        size_t blocks;
        bool splash;
        const char16_t* message; // the start of the one message shown, or nullptr
    };
    const Row rows[] = {
        {"below", u"/ABOVE=80 /AUTO=1", 50, 0, 0, false, nullptr},
        {"at", u"/ABOVE=80 /AUTO=1", 80, 0, 10, true, nullptr},
        {"above, the other form", u"/AUTO=1/ABOVE=80", 90, 0, 10, true, nullptr},
        {"malformed", u"/ABOVE=abc /AUTO=1", 90, 2, 0, false, u"/ABOVE= の値「abc」が正しくありません。"},
        {"out of range", u"/ABOVE=0 /AUTO=1", 90, 2, 0, false, u"/ABOVE= の値「0」が正しくありません。"},
        {"the automatic switch first, as most type it", u"/AUTO=1 /ABOVE=80", 90, 0, 10, true, nullptr},
        {"the automatic switch first, below", u"/AUTO=1 /ABOVE=80", 50, 0, 0, false, nullptr},
        {"the threshold in lower case, below: nothing claimed", u"/above=80 /AUTO=1", 50, 0, 0, false, nullptr},
        {"a threshold alone: the window", u"/ABOVE=80", 90, std::nullopt, 0, false, nullptr},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(16 * GiB, 16 * GiB);
        local.withSwap(); // programs' memory has somewhere to go
        local.memory->dwAvailPhys = 16 * GiB / 100 * (100 - row.usage); // the report's usage; room stays
        local.commandLine = row.commandLine;
        frmZelnor w;
        std::optional<int> status;
        try {
            w.Form_Load();
        } catch (const ProgramEnded& e) {
            status = e.status;
        }
        CHECK(status == row.status);
        CHECK(local.reserved.size() == row.blocks);
        CHECK((std::find(forms.modalLog.begin(), forms.modalLog.end(), u"frmSplash"s) != forms.modalLog.end())
              == row.splash);
        if (row.message != nullptr) {
            REQUIRE(localEvents.messages.size() == 1);
            CHECK(localEvents.messages[0].text.starts_with(row.message));
            CHECK(localEvents.messages[0].closesAfter == 5000); // nobody need be there
        } else {
            CHECK(localEvents.messages.empty());
        }
        forms.modalLog.clear();
    }
}

// Every unattended run ends with one record line on standard output; a threshold
// release remembers how it ended, and one that left the usage at or above the
// threshold holds back the next threshold release for an hour.
TEST_CASE_FIXTURE(Fresh, "an unattended run records what it did and backs off after a release that did not help")
{
    const int64_t now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto stateAt = [](int64_t ended, int usageAfter) {
        return "format=1\nended=" + std::to_string(ended) + "\nusage_after=" + std::to_string(usageAfter)
            + "\nthreshold=80\n";
    };
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::optional<std::string> state; // the state file before the run
        std::u16string readProblem; // the state file cannot be read
        std::u16string writeFailure; // the state folder cannot be written
        size_t blocks; // reserved: 10 for a release, 0 for none
        std::string record; // the start of the one line on standard output
        const char* warning; // what standard error says, or nullptr for nothing
        bool stateWritten;
        bool swap = true; // false: a machine without swap
    };
    // A 10 GiB machine with 1 GiB free: usage 90 %, before and after (the fake's figures stay).
    // With a threshold of 80 the claim is sized to bring it to 70 %: 1 GiB available and 2 GiB
    // moved to swap; without one it is half of memory.
    const Row rows[] = {
        {"no threshold: the record, no state", u"/AUTO=1", std::nullopt, u"", u"", 10,
         "result=completed usage_before=90 usage_after=90 free_before_mb=1024 free_after_mb=1024 claimed_mb=5120 "
         "seconds=",
         nullptr, false},
        {"below the threshold: skipped", u"/ABOVE=95 /AUTO=1", std::nullopt, u"", u"", 0,
         "result=skipped reason=below-threshold usage_before=90 free_before_mb=1024 threshold=95\n", nullptr, false},
        {"no state: the release, sized, then its end remembered", u"/ABOVE=80 /AUTO=1", std::nullopt, u"", u"", 10,
         "result=completed usage_before=90 usage_after=90 free_before_mb=1024 free_after_mb=1024 claimed_mb=3072 "
         "seconds=",
         nullptr, true},
        {"no swap: nothing to gain, skipped", u"/ABOVE=80 /AUTO=1", std::nullopt, u"", u"", 0,
         "result=skipped reason=nothing-to-gain usage_before=90 free_before_mb=1024 threshold=80\n", nullptr, false,
         false},
        {"the last one helped, a minute ago: skipped for the gap", u"/ABOVE=80 /AUTO=1", stateAt(now - 60, 41), u"",
         u"", 0, "result=skipped reason=released-recently usage_before=90 free_before_mb=1024 threshold=80 last_ended=",
         nullptr, false},
        {"the last one helped, eleven minutes ago", u"/ABOVE=80 /AUTO=1", stateAt(now - 660, 41), u"", u"", 10,
         "result=completed ", nullptr, true},
        {"the last one did not help, ten minutes ago: skipped", u"/AUTO=1/ABOVE=80", stateAt(now - 600, 85), u"", u"",
         0, "result=skipped reason=no-gain-recently usage_before=90 free_before_mb=1024 threshold=80 last_ended=",
         nullptr, false},
        {"the last one did not help, over an hour ago", u"/ABOVE=80 /AUTO=1", stateAt(now - 3700, 85), u"", u"", 10,
         "result=completed ", nullptr, true},
        {"corrupt state: warned, released", u"/ABOVE=80 /AUTO=1", "format=1\nended=yesterday\n", u"", u"", 10,
         "result=completed ",
         "Zelnor: 前回の開放の記録を使わずに続けます: /state/zelnor/last-release の内容が正しくありません。\n", true},
        {"future state: warned, released", u"/ABOVE=80 /AUTO=1", stateAt(now + 7200, 85), u"", u"", 10,
         "result=completed ", "Zelnor: 前回の開放の記録を使わずに続けます: /state/zelnor/last-release の時刻 ", true},
        {"unreadable state: warned, released", u"/ABOVE=80 /AUTO=1", std::nullopt, u"読めません", u"", 10,
         "result=completed ", "Zelnor: 前回の開放の記録を使わずに続けます: 読めません。\n", true},
        {"unwritable state folder: released, warned", u"/ABOVE=80 /AUTO=1", std::nullopt, u"",
         u"/state は書き込めません", 10, "result=completed ",
         "Zelnor: 前回の開放の記録を保存できませんでした: /state は書き込めません。次の開放は待たずに行います。\n",
         false},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(10 * GiB, GiB);
        if (row.swap) {
            local.withSwap();
        }
        local.commandLine = row.commandLine;
        if (row.state) {
            local.stateFiles[u"last-release"] = *row.state;
        }
        local.stateReadProblem = row.readProblem;
        local.stateWriteFailure = row.writeFailure;
        std::optional<int> status;
        std::string out;
        std::string err;
        {
            CapturedOutput output;
            frmZelnor w;
            try {
                w.Form_Load();
            } catch (const ProgramEnded& e) {
                status = e.status;
            }
            out = compactRecords(output.out());
            err = output.err();
        }
        CHECK(status == std::optional<int>(0));
        CHECK(local.reserved.size() == row.blocks);
        CHECK(localEvents.messages.empty());
        // With a window nothing but the record goes to standard output.
        CHECK(out.starts_with(row.record));
        CHECK(std::count(out.begin(), out.end(), '\n') == 1);
        CHECK(out.ends_with(
            row.commandLine.find(u"/ABOVE=") != std::u16string::npos && row.blocks > 0 ? " threshold=80\n" : "\n"));
        if (row.warning != nullptr) {
            CHECK(err.find(row.warning) != std::string::npos);
        } else {
            CHECK(err.empty());
        }
        // Every run's record is kept as the last one (zelnor-headless --last), where
        // the state folder can be written.
        if (row.writeFailure.empty()) {
            REQUIRE(local.stateFiles.count(u"last-run") == 1);
            CHECK(compactRecords(local.stateFiles[u"last-run"]) == out);
        } else {
            CHECK(err.starts_with("Zelnor: 最後の実行の記録を保存できませんでした: /state は書き込めません。\n"));
        }
        local.stateFiles.erase(u"last-run");
        if (row.stateWritten) {
            REQUIRE(local.stateFiles.count(u"last-release") == 1);
            const auto last = ParseLastRelease(local.stateFiles[u"last-release"]);
            REQUIRE(last);
            CHECK(last->usageAfter == 90);
            CHECK(last->threshold == 80);
            CHECK(last->ended >= now);
            CHECK(last->ended <= now + 60);
        } else if (row.state) {
            CHECK(local.stateFiles[u"last-release"] == *row.state); // left as it was
        } else {
            CHECK(local.stateFiles.empty());
        }
    }
}

// A plain or a resident start while a resident copy runs opens that copy's
// window and ends with status 0; every other second start is refused as before.
TEST_CASE_FIXTURE(Fresh, "a plain second start opens the resident copy's window")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        bool residentRuns; // the running copy takes the request
        int status;
        bool asked;
        bool refusal; // 「２重起動は駄目です」 shown
    };
    const Row rows[] = {
        {"plain start, resident copy", u"", true, 0, true, false},
        {"plain start with spaces, resident copy", u"  ", true, 0, true, false},
        {"plain start, a copy with its window", u"", false, kExitAnotherCopy, true, true},
        {"a second resident copy", u"/TRAY=1", true, 0, true, false},
        {"a second resident copy with a threshold", u"/ABOVE=80 /TRAY=1", true, 0, true, false},
        {"a second resident copy, the first with its window only", u"/TRAY=1", false, kExitAnotherCopy, true, true},
        // Beside a resident copy an unattended run releases (one release at a
        // time in the session); beside a window it is refused as before.
        {"an unattended run, resident copy", u"/AUTO=1", true, 0, false, false},
        {"an unattended run, a copy with its window", u"/AUTO=1", false, kExitAnotherCopy, false, true},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.prevInstance = true;
        local.runningCopyOpens = row.residentRuns;
        local.commandLine = row.commandLine;
        frmZelnor w;
        {
            CapturedOutput quiet; // an unattended run's record
            CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
        }
        CHECK(local.endedWith == std::optional<int>(row.status));
        CHECK((local.askedToOpen > 0) == row.asked);
        CHECK(!localEvents.messages.empty() == row.refusal);
        CHECK(!windowOf(w).shown);
    }
}

// Two starts at the same instant: the one that lost the lock asks again while
// the other gets ready to take requests, and its window opens there, status 0;
// beside a copy that never takes them it is refused after a second.
TEST_CASE_FIXTURE(Fresh, "a start beside a copy starting at the same instant lands in it")
{
    for (const bool serves : {true, false}) {
        INFO(serves);
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.prevInstance = true;
        local.commandLine = u"/TRAY=1";
        if (serves) {
            local.runningCopyServesAfter = 3;
        }
        frmZelnor w;
        CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
        CHECK(local.endedWith == std::optional<int>(serves ? kExitDone : kExitAnotherCopy));
        CHECK(local.askedToOpen == (serves ? 4 : 11));
        CHECK(localEvents.messages.empty() == serves);
        CHECK(localEvents.sleeps == std::vector<int>(serves ? 3 : 10, 100));
    }
}

// A resident copy that serves requests but does not answer (hung, or busy past
// the wait) is said to be so: not "no second copy", and no window of this one.
TEST_CASE_FIXTURE(Fresh, "a running copy that does not answer is told as such")
{
    for (const std::u16string commandLine : {u"", u"/TRAY=1"}) {
        INFO(toUtf8(commandLine));
        FakePlatform local;
        FakeEventLoop localEvents;
        local.setRoomy(GiB, GiB);
        local.prevInstance = true;
        local.runningCopyOpens = true;
        local.runningCopyMute = true;
        local.commandLine = commandLine;
        frmZelnor w;
        CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
        CHECK(local.endedWith == std::optional<int>(kExitAnotherCopy));
        REQUIRE(localEvents.messages.size() == 1);
        CHECK(localEvents.messages[0].text.find(u"応答しませんでした") != std::u16string::npos);
        CHECK(localEvents.messages[0].text.find(u"２重起動") == std::u16string::npos);
        CHECK(!windowOf(w).shown);
    }
}
