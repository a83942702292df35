/*
 * Drives the version window through fake forms, a fake platform and a fake event loop, so no real
 * window or browser is needed. The cases build the form, find its controls by name, then call the
 * handlers or press the button as a user would. What happened is read back from the fakes: colours
 * and layout from the controls, browser calls from the platform, messages from the event loop, and
 * menus from the forms runtime.
 */
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "ZelnorVersion.h"
#include "windows/frmVersion.h"

#include "TestText.h"

namespace {
constexpr forms::Colour blue = forms::rgb(0, 0, 255);
constexpr forms::Colour cyan = forms::rgb(0, 255, 255);

// The test framework builds a new fixture for each test case. A form declared in the case body is
// created after these fakes and destroyed before them, so they are there for its whole life.
struct Fixture {
    FakePlatform fake;
    FakeEventLoop events;
    fake::Runtime forms;
};

// The cast is unchecked; it holds because the windows here come from the fake runtime.
fake::Window& windowOf(frmVersion& v)
{
    return static_cast<fake::Window&>(*v.Me);
}
fake::Label& label(frmVersion& v, const std::u16string& name)
{
    return windowOf(v).find<fake::Label>(name);
}
} // namespace

TEST_CASE_FIXTURE(Fixture, "caption and text")
{
    frmVersion v;
    CHECK(v.Me->Caption() == u"Zelnor バージョン情報"s);
    // Splitting at the line feed leaves the carriage return on the pieces. The text ends in a line
    // break, which gives the empty ninth piece.
    const std::vector<std::u16string> lines = split(label(v, u"lblTitle").caption, u'\n');
    REQUIRE(lines.size() == 9);
    CHECK(lines[0] == u"\r"s);
    CHECK(lines[1] == u"　　Zelnor  　バージョン　3.00\r"s);
    CHECK(lines[2] == u"\r"s);
    CHECK(lines[3] == u"　　著作権：" + fromUtf8(ZELNOR_AUTHOR_JA) + u"\r");
    CHECK(lines[4] == u"　　連絡先：" + fromUtf8(ZELNOR_CONTACT) + u"\r");
    CHECK(lines[5] == u"　　ＨＰ　：\r"s);
    CHECK(lines[6] == u"\r"s);
    CHECK(lines[7] == u"　　　　　　" + fromUtf8(ZELNOR_COPYRIGHT_JA) + u"\r");
    CHECK(lines[8].empty());
    const auto& link = label(v, u"lblHttp");
    CHECK(link.caption == fromUtf8(ZELNOR_HOMEPAGE));
    CHECK(link.font.underline);
    CHECK(link.font.points == 9);
    CHECK(link.foreColor == blue);
    CHECK(link.autoSized); // sized to its text
    CHECK(link.pointer == forms::MousePointer::PointingHand);
    CHECK(!link.toolTip.empty());
    const auto& ok = windowOf(v).find<fake::CommandButton>(u"cmdEnd");
    CHECK(ok.caption == u"OK"s);
    CHECK(ok.isDefault);
    CHECK(ok.isCancel); // Escape presses it too
    // Compared by address: the focus must be on this very button, not on one that looks the same.
    CHECK(windowOf(v).focus == &ok);
}

TEST_CASE("version text formats the minor number in two digits")
{
    // Only the minor number is padded: 7 becomes 07, while 34 and the major number stay as they
    // are.
    CHECK(contains(frmVersion::VersionText(3, 0), u"バージョン　3.00\r\n"));
    CHECK(contains(frmVersion::VersionText(4, 7), u"バージョン　4.07\r\n"));
    CHECK(contains(frmVersion::VersionText(12, 34), u"バージョン　12.34\r\n"));
    CHECK(frmVersion::VersionText(3, 0).starts_with(u"\r\n"));
    CHECK(frmVersion::VersionText(3, 0).ends_with(u"\r\n"));
}

// Places in twips; the link stands on the "ＨＰ" line, lines 180 twips apart.
TEST_CASE_FIXTURE(Fixture, "layout in twips")
{
    frmVersion v;
    const fake::Window& w = windowOf(v);
    CHECK(w.design.border == forms::BorderStyle::FixedDialog);
    CHECK(w.design.width == 4380);
    CHECK(w.design.height == 2130);
    CHECK(w.design.font.points == 9);
    CHECK(w.centred == 1);
    CHECK(w.order() == std::vector<std::u16string>{u"lblTitle", u"lblHttp", u"cmdEnd"}); // the link above the text
    const auto& title = label(v, u"lblTitle");
    CHECK(title.at.width == 4695);
    CHECK(title.at.height == 2055);
    CHECK(title.lineHeight == 180);
    const auto& link = label(v, u"lblHttp");
    CHECK(link.at.left == 1080);
    const auto lines = split(title.caption, u'\n');
    // The line's index, 5 in the text checked above, so the link must stand 5 x 180 = 900 twips
    // below the top of the title. Were the line missing, the index would be the number of lines
    // and the check below would fail.
    const auto hp = std::find(lines.begin(), lines.end(), u"　　ＨＰ　：\r"s) - lines.begin();
    CHECK(link.at.top == title.at.top + 180.0 * static_cast<double>(hp));
    const auto& ok = windowOf(v).find<fake::CommandButton>(u"cmdEnd");
    CHECK(ok.at.left == 1440);
    CHECK(ok.at.top == 1560);
    CHECK(ok.at.width == 1455);
    CHECK(ok.at.height == 335);
}

TEST_CASE_FIXTURE(Fixture, "hover colours")
{
    frmVersion v;
    auto& link = label(v, u"lblHttp");
    auto& title = label(v, u"lblTitle");
    REQUIRE(link.MouseMove);
    REQUIRE(title.MouseMove);
    link.MouseMove();
    CHECK(link.foreColor == cyan);
    // The link gets its resting colour back from a move over the text around it, so both labels
    // need a handler.
    title.MouseMove();
    CHECK(link.foreColor == blue);
    CHECK(fake.createdObjects.empty()); // hovering opens nothing
}

TEST_CASE_FIXTURE(Fixture, "a click opens the home page and the window stays")
{
    frmVersion v;
    auto& link = label(v, u"lblHttp");
    // Hovering first turns the link cyan, so the blue found after the click shows that the click
    // itself put the colour back.
    link.MouseMove();
    REQUIRE(link.Click);
    link.Click();
    CHECK(link.foreColor == blue);
    // Comparing the whole list also shows that one click creates one object and no more.
    CHECK(fake.createdObjects == std::vector<std::u16string>{u"InternetExplorer.application"});
    REQUIRE(!fake.browser.calls.empty());
    CHECK(fake.browser.calls.front() == u"Navigate " + fromUtf8(ZELNOR_HOMEPAGE));
    CHECK(fake.browser.visible);
    CHECK(events.messages.empty());
    CHECK(!windowOf(v).unloaded);
    // The browser started but gave up afterwards: told, with the address.
    REQUIRE(fake.lateFailure);
    // The click has already returned without a message. This plays the later report of failure,
    // which must bring up exactly one.
    fake.lateFailure();
    REQUIRE(events.messages.size() == 1);
    CHECK(events.messages[0].text.starts_with(u"ホームページを開けませんでした。\n" + fromUtf8(ZELNOR_HOMEPAGE)));
}

// A page that cannot be opened is told, with its address; the window stays.
TEST_CASE_FIXTURE(Fixture, "a home page that cannot be opened is told")
{
    struct Row {
        const char* name;
        bool noObject;
        bool navigateFails;
    };
    const Row rows[] = {
        {"no browser to be had", true, false},
        {"the browser would not go there", false, true},
    };
    // The rows share one fixture, so both switches are set again and old messages cleared on each
    // pass; otherwise the first row's failure would carry over into the second.
    for (const Row& row : rows) {
        INFO(row.name);
        fake.objectCreationFails = row.noObject;
        fake.browser.navigateFails = row.navigateFails;
        events.messages.clear();
        frmVersion v;
        label(v, u"lblHttp").Click();
        REQUIRE(events.messages.size() == size_t{1});
        CHECK(events.messages[0].text.starts_with(u"ホームページを開けませんでした。\n" + fromUtf8(ZELNOR_HOMEPAGE)));
        CHECK(events.messages[0].title == u"Zelnor"s);
        CHECK(!fake.lateFailure); // told once, not again later
        CHECK(!windowOf(v).unloaded);
    }
}

TEST_CASE_FIXTURE(Fixture, "only OK closes it")
{
    frmVersion v;
    // The close entry and the separator above it are gone from its system menu.
    CHECK(forms.systemMenu(v.Me->hWnd())
          == std::vector<std::u16string>{u"restore", u"move", u"size", u"minimise", u"maximise"});
    CHECK(forms.drawnMenus == std::vector<os::HWND>{v.Me->hWnd()});
    // A request to close from outside is turned down, while the button's own click below still
    // unloads the window.
    CHECK(!windowOf(v).RequestClose());
    CHECK(!windowOf(v).unloaded);
    windowOf(v).find<fake::CommandButton>(u"cmdEnd").UserClick();
    CHECK(windowOf(v).unloaded);
}

TEST_CASE_FIXTURE(Fixture, "modal over its owner")
{
    // Declared before the form, so the owner is still there when the form is destroyed.
    auto owner = forms.NewWindow(fake::design(u"frmZelnor", forms::BorderStyle::FixedSingle, 2715, 1695));
    frmVersion v(owner->hWnd());
    CHECK(windowOf(v).design.owner == owner->hWnd());
    // Starts false, so the test also fails if the hook is never called.
    bool wasModal = false;
    // Runs while ShowModal is under way, the one time the owner's refusal of input can be seen.
    // The click on OK then unloads the window from inside the hook.
    forms.whileModal = [&](fake::Window& w) {
        wasModal = &w == &windowOf(v) && !static_cast<fake::Window&>(*owner).takesInput();
        w.find<fake::CommandButton>(u"cmdEnd").UserClick();
    };
    v.Me->ShowModal();
    CHECK(wasModal);
    CHECK(windowOf(v).unloaded);
}
