// The windows and messages under an English interface, through the fake forms
// runtime: every text a user sees is English (the configured author's name
// aside), and the figures keep their places.
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "ZelnorVersion.h"
#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "platform/Translate.h"
#include "windows/frmSplash.h"
#include "windows/frmVersion.h"
#include "windows/frmZelnor.h"

#include "TestText.h"

#include <algorithm>

namespace {
// The cast comes before the shift so that products such as 16 * GiB are worked out in 64 bits;
// 32-bit arithmetic would overflow there.
constexpr int64_t GiB = int64_t(1) << 30;

// Japanese script: kana, kanji, full-width forms and Japanese punctuation.
bool hasJapanese(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        // The first range takes in U+3000, the full-width space, so a caption merely padded with
        // one counts as Japanese too.
        return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);
    });
}

// Members are built in the order declared: the language is set before the fakes exist and is put
// back only after they are gone. The constructor's body runs last, when `fake` is ready. With 12
// of 16 GiB free, the usage expected throughout is 25 %. Each test case gets a fixture of its own,
// so changes to `fake` do not reach the next one.
struct English {
    English() { fake.setRoomy(16 * GiB, 12 * GiB); }
    InLanguage english{UiLanguage::English};
    FakePlatform fake;
    FakeEventLoop events;
    fake::Runtime forms;
};

// Every text of a window: its caption, its controls' captions, texts, tool tips
// and accessible names, its menu items.
std::vector<std::u16string> textsOf(fake::Window& w)
{
    // The strings are copied, so the result is a snapshot: call this again after anything that
    // changes the window. A control of a type not listed below adds nothing.
    std::vector<std::u16string> texts{w.caption};
    for (auto& c : w.controls) {
        if (auto* l = dynamic_cast<fake::Label*>(c.get())) {
            texts.insert(texts.end(), {l->caption, l->toolTip, l->accessibleName});
        } else if (auto* b = dynamic_cast<fake::CommandButton*>(c.get())) {
            texts.insert(texts.end(), {b->caption, b->accessibleName});
        } else if (auto* t = dynamic_cast<fake::TextBox*>(c.get())) {
            texts.insert(texts.end(), {t->text, t->accessibleName});
        } else if (auto* p = dynamic_cast<fake::PictureBox*>(c.get())) {
            // A picture box has no caption to read; its visible text is drawn, so the last text
            // printed is taken.
            texts.insert(texts.end(), {p->accessibleName, p->lastText()});
        }
    }
    for (auto& m : w.menuItems) {
        texts.push_back(m->caption);
    }
    return texts;
}

void checkEnglish(const std::vector<std::u16string>& texts)
{
    for (const std::u16string& t : texts) {
        // A failed CHECK does not end the test, so one run reports every offending text, each
        // quoted in UTF-8.
        CHECK_MESSAGE(!hasJapanese(t), toUtf8(t));
    }
}
} // namespace

TEST_CASE_FIXTURE(English, "the main window in English")
{
    frmZelnor w;
    w.Form_Load();
    // The cast holds because the fixture's fake runtime is the one that makes the windows.
    auto& win = static_cast<fake::Window&>(*w.Me);
    // 16 GiB is 16 * 1024 = 16384 MB and 12 GiB is 12288 MB; the 4 GiB in use are a quarter, hence
    // 25 %. The whole string is compared, so the padding that lines up the figures is checked as
    // well.
    CHECK(win.find<fake::TextBox>(u"txtData").text
          == u"Total memory = 16384.00MB\r\nFree memory  = 12288.00MB\r\nMemory usage =   25 %"s);
    CHECK(win.find<fake::CommandButton>(u"Command1").caption == u"Refresh"s);
    CHECK(win.find<fake::CommandButton>(u"Command2").caption == u"Release 8192 MB"s);
    CHECK(win.menu(u"mnuHelp").caption == u"Help"s);
    CHECK(win.menu(u"mnuVer").caption == u"Version"s);
    CHECK(win.find<fake::TextBox>(u"txtData").accessibleName == u"Memory figures"s);
    checkEnglish(textsOf(win));
    w.Command2_Click();
    CHECK(win.find<fake::Label>(u"lblStatus").caption == u"Memory released"s);
    // Collected afresh, because the release has changed the status label since the first pass.
    checkEnglish(textsOf(win));
}

TEST_CASE_FIXTURE(English, "the automatic window and the version window in English")
{
    // No threshold is given, so the run goes ahead although only 25 % is in use.
    const CommandSwitches automatic{u"1", std::nullopt, {}};
    {
        UnattendedRun run(automatic, {}, SystemClocks());
        frmSplash s(run);
        auto& win = static_cast<fake::Window&>(*s.Me);
        // This must be read before ShowModal: by the time that returns, the release is over and
        // the caption has changed.
        CHECK(win.find<fake::Label>(u"Label1").caption == u"Releasing"s);
        s.Me->ShowModal();
        CHECK(win.find<fake::Label>(u"Label1").caption == u"Result"s);
        CHECK(win.find<fake::Label>(u"Label2").caption
              == u"Total memory = 16384.00MB\r\nFree memory  = 12288.00MB\r\nMemory usage =   25 %"s);
        checkEnglish(textsOf(win));
    }
    {
        // Set only after the first run, which this limit would have stopped. The 922 MB expected
        // below match nine tenths of the 1024 MB limit: 921.6, rounded.
        fake.headroom->cgroupLimit = GiB;
        UnattendedRun run(automatic, {}, SystemClocks());
        frmSplash s(run);
        s.Me->ShowModal();
        auto& win = static_cast<fake::Window&>(*s.Me);
        CHECK(win.find<fake::Label>(u"Label1").caption == u"Stopped"s);
        CHECK(win.find<fake::Label>(u"Label2").caption == u"Needs 8192 MB,\nonly 922 MB spare\n(cgroup limit)"s);
        checkEnglish(textsOf(win));
    }
    frmVersion v;
    auto& win = static_cast<fake::Window&>(*v.Me);
    CHECK(v.Me->Caption() == u"About Zelnor"s);
    // Splitting at the line feed leaves the carriage return on each piece, which is why the lines
    // expected below end in \r.
    const std::vector<std::u16string> lines = split(win.find<fake::Label>(u"lblTitle").caption, u'\n');
    REQUIRE(lines.size() == 9);
    // ASCII alone (a face without Japanese glyphs would draw boxes), the author
    // by the English name, and twelve columns before every value, as
    // "　　ＨＰ　：" takes in the Gothic face, so the link follows the home page's heading.
    const std::u16string text = win.find<fake::Label>(u"lblTitle").caption;
    CHECK(std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }));
    CHECK(lines[1] == u"    Zelnor   Version 3.00\r"s);
    CHECK(lines[3] == u"    Author: Zelnor developers\r"s);
    // Built from the configured contact, so that another address does not break the test.
    CHECK(lines[4] == u"    Mail:   " + fromUtf8(ZELNOR_CONTACT) + u"\r");
    CHECK(lines[5] == u"    Web:    \r"s);
    CHECK(lines[7] == u"            Copyright (C) 2026 Zelnor developers\r"s);
    // The heading "Web:" is lines[5], with five lines above it, so the link's label sits 5 * 180
    // twips below the title's top.
    CHECK(win.find<fake::Label>(u"lblHttp").at.top == win.find<fake::Label>(u"lblTitle").at.top + 180.0 * 5);
    CHECK(win.find<fake::Label>(u"lblHttp").toolTip == u"Opens the home page in your browser"s);
}

TEST_CASE_FIXTURE(English, "every stop is told in English in its three forms")
{
    // Two stops by three limits give 6 results and seven failures by two claimed amounts give 14,
    // so 20 results go through the checks below.
    std::vector<ReleaseResult> results;
    for (const auto stop : {ReleaseStop::Refused, ReleaseStop::Stopped}) {
        for (const auto limit : {HeadroomLimit::Memory, HeadroomLimit::Cgroup, HeadroomLimit::Commit}) {
            ReleaseResult r;
            r.stop = stop;
            r.limit = limit;
            r.neededBytes = 8 * GiB;
            r.roomBytes = GiB;
            r.reserveBytes = GiB / 10;
            // A refused release has claimed nothing; a stopped one was already under way.
            r.claimedBytes = stop == ReleaseStop::Stopped ? 2 * GiB : 0;
            r.swapCounted = limit == HeadroomLimit::Memory;
            results.push_back(r);
        }
    }
    for (const auto failure : {ReleaseFailure::TotalUnknown, ReleaseFailure::HeadroomUnreadable,
                               ReleaseFailure::ReserveRefused, ReleaseFailure::PopulateRefused,
                               ReleaseFailure::EndedBySystem, ReleaseFailure::Stalled, ReleaseFailure::Unexpected}) {
        // Each failure is tried both before anything was claimed and part-way through.
        for (const int64_t claimed : {int64_t{0}, 3 * GiB}) {
            ReleaseResult r;
            r.stop = ReleaseStop::Failed;
            r.failure = failure;
            r.neededBytes = 8 * GiB;
            r.claimedBytes = claimed;
            r.detail = u"bad_alloc";
            results.push_back(r);
        }
    }
    for (const ReleaseResult& r : results) {
        // Names the result at hand in the report if a check in this round fails.
        INFO(toUtf8(StopLine(r)));
        checkEnglish({StopMessage(r), StopSummary(r), StopLine(r)});
        CHECK(StopLine(r).starts_with(u"Memory release stopped"));
        CHECK(StopMessage(r).starts_with(u"Memory release stopped.\n\n"));
        // The window's summary keeps to three lines.
        const std::u16string summary = StopSummary(r);
        // Two line feeds make three lines, as in "Needs 8192 MB,\nonly 922 MB spare\n(cgroup
        // limit)".
        CHECK(std::count(summary.begin(), summary.end(), u'\n') <= 2);
    }
    ReleaseResult ended;
    ended.stop = ReleaseStop::Failed;
    ended.failure = ReleaseFailure::EndedBySystem;
    ended.neededBytes = 8 * GiB;
    ended.claimedBytes = 3 * GiB;
    CHECK(StopLine(ended)
          == u"Memory release stopped: ended by the system (a memory limit or shortage) at 3072 of 8192 MB; everything "
             u"claimed was freed again."s);
}

TEST_CASE_FIXTURE(English, "the unattended run's lines and the messages in English")
{
    CHECK(BelowThresholdLine(u"80", 25) == u"Memory usage 25 % is below /ABOVE=80: no memory was released."s);
    // The three values are the end time, the usage afterwards and the threshold: 85 is still above
    // 80, so no gain, while 41 is well below it.
    checkEnglish({MalformedThresholdText(u"abc"), NoGainLine({0, 85, 80}), GapLine({0, 41, 80})});
    // What a threshold release could gain, with the reason it is no more.
    ReleaseEstimate noSwap;
    // 163 MB in bytes; the estimate's other fields keep their defaults, which give the 0 MB in the
    // text.
    noSwap.least = int64_t{163} << 20;
    CHECK(NothingToGainLine(noSwap)
          == u"A release could add 0 MB to available memory, less than the 163 MB worth one: memory was not "
             u"released. File cache counts as available already, and programs' memory can only move to free swap "
             u"(above the reserve)."s);
    ReleaseEstimate windows = noSwap;
    windows.swapCounted = false;
    CHECK(NothingToGainLine(windows).ends_with(
        u" A release here takes free physical memory alone and moves no program's memory to the page file."));
    // A usage of 41 against a threshold of 80 would pass as a help; it is the gain that falls
    // short, 300 MB being under half of 2048, which is 1024.
    LastRelease shortOfHalf{0, 41, 80};
    shortOfHalf.estimateMB = 2048;
    shortOfHalf.gainMB = 300;
    checkEnglish({NoGainLine(shortOfHalf)});
    CHECK(NoGainLine(shortOfHalf).find(u"added 300 MB to available memory, less than half of the 2048 MB expected")
          != std::u16string::npos);
    CHECK(MalformedThresholdText(u"abc").starts_with(u"The /ABOVE= value \"abc\" is not valid."));
    os::StateFile corrupt;
    // The file itself was read without error; only its content cannot be parsed, and that yields a
    // warning.
    corrupt.status = os::StateFile::Status::Read;
    corrupt.text = "x";
    corrupt.path = u"/s/last-release";
    CHECK(CheckBackOff(corrupt, 0).warning
          == u"Ignoring the record of the last release: /s/last-release is not valid."s);
    checkEnglish({UsageText()});
    CHECK(UsageText().starts_with(u"Usage: zelnor"));

    // The second copy's message.
    fake.prevInstance = true;
    frmZelnor w;
    // The fake platform ends the program by throwing, so the test can go on to look at the message
    // shown before.
    CHECK_THROWS_AS(w.Form_Load(), ProgramEnded);
    REQUIRE(events.messages.size() == 1);
    CHECK(events.messages[0].text == u"Only one copy of Zelnor can run at a time."s);
    CHECK(events.messages[0].title == u"Already running"s);
}
