// The settings window through the fake forms runtime: the controls show the
// settings given, what they hold is what OK and Apply take, what has no meaning
// is greyed, and a key that cannot be a hotkey holds OK back.
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "memory/MSettings.h"
#include "platform/Desktop.h"
#include "windows/frmSettings.h"

#include "TestText.h"

#include <string>
#include <utility>
#include <vector>

namespace {
struct Open {
    FakePlatform fake;
    FakeEventLoop events;
    fake::Runtime forms;
    frmSettings w;
    std::vector<std::pair<Settings, bool>> applied;
    std::u16string failure; // what Apply answers
    Open()
    {
        w.Apply = [this](const Settings& settings, bool login) {
            applied.emplace_back(settings, login);
            return failure;
        };
    }
    fake::Window& window() { return static_cast<fake::Window&>(*w.Me); }
    template <class T> T& control(const std::u16string& name) { return window().find<T>(name); }
    fake::CommandButton& button(const std::u16string& name) { return control<fake::CommandButton>(name); }
    fake::CheckBox& check(const std::u16string& name) { return control<fake::CheckBox>(name); }
    fake::NumberBox& numbers(const std::u16string& name) { return control<fake::NumberBox>(name); }
    fake::ComboBox& list(const std::u16string& name) { return control<fake::ComboBox>(name); }
    fake::KeyBox& keys() { return control<fake::KeyBox>(u"keyHotkey"); }
    fake::Label& note() { return control<fake::Label>(u"lblHotkeyNote"); }
    void show(const Settings& settings, bool offersHotkey = true, bool login = false)
    {
        SettingsChoices now;
        now.settings = settings;
        now.loginOffered = true;
        now.startsAtLogin = login;
        now.hotkeyOffered = offersHotkey;
        w.ShowSettings(now);
    }
};

Settings everyKey()
{
    Settings s;
    s.threshold = 85;
    s.sustainSeconds = 120;
    s.gapMinutes = 45;
    s.intervalMinutes = 30;
    s.notify = false;
    s.click = ClickAction::Release;
    s.doubleClick = ClickAction::Window;
    s.hotkey = desktop::ParseHotkey("Ctrl+Alt+Shift+F11");
    s.icon = IconFigure::Available;
    s.otherLines = {"colour=blue"};
    return s;
}
} // namespace

TEST_CASE_FIXTURE(Open, "the window shows the settings given and gives them back unchanged")
{
    struct Row {
        const char* name;
        Settings settings;
    };
    Settings low; // a threshold below the window's 50, from the file: kept as it is
    low.threshold = 30;
    const Row rows[] = {{"the defaults", Settings{}}, {"every key set", everyKey()}, {"threshold=30", low}};
    for (const Row& row : rows) {
        INFO(row.name);
        show(row.settings, true, true);
        CHECK(window().shown);
        CHECK(check(u"chkAuto").value == row.settings.threshold.has_value());
        CHECK(check(u"chkInterval").value == row.settings.intervalMinutes.has_value());
        CHECK(check(u"chkNotify").value == row.settings.notify);
        CHECK(check(u"chkLogin").value);
        CHECK(w.Chosen() == row.settings);
        CHECK(w.LoginChosen());
    }
    CHECK(numbers(u"nudThreshold").value == 30);
    CHECK(numbers(u"nudThreshold").least == 30);
    show(everyKey());
    CHECK(numbers(u"nudSustain").value == 120);
    CHECK(numbers(u"nudGap").value == 45);
    CHECK(numbers(u"nudInterval").value == 30);
    CHECK(list(u"cboClick").index == 1);
    CHECK(list(u"cboDoubleClick").index == 0);
    CHECK(list(u"cboIcon").index == 1);
    CHECK(keys().keys == "Ctrl+Alt+Shift+F11");
    // Without a threshold the box starts from 80, with the window's least at 50.
    show(Settings{});
    CHECK(numbers(u"nudThreshold").value == 80);
    CHECK(numbers(u"nudThreshold").least == 50);
    CHECK(numbers(u"nudThreshold").most == 99);
}

TEST_CASE_FIXTURE(Open, "what has no meaning is greyed")
{
    show(Settings{});
    CHECK(!numbers(u"nudThreshold").enabled);
    CHECK(!numbers(u"nudSustain").enabled);
    CHECK(!numbers(u"nudGap").enabled);
    CHECK(!numbers(u"nudInterval").enabled);
    // The interval alone: its minutes and the gap, which holds it back too.
    check(u"chkInterval").UserClick();
    CHECK(numbers(u"nudInterval").enabled);
    CHECK(numbers(u"nudGap").enabled);
    CHECK(!numbers(u"nudSustain").enabled);
    check(u"chkInterval").UserClick();
    check(u"chkAuto").UserClick();
    CHECK(numbers(u"nudThreshold").enabled);
    CHECK(numbers(u"nudSustain").enabled);
    CHECK(numbers(u"nudGap").enabled);
    CHECK(!numbers(u"nudInterval").enabled);
}

TEST_CASE_FIXTURE(Open, "OK, Apply and Cancel")
{
    show(Settings{});
    CHECK(!button(u"cmdApply").enabled); // nothing changed yet
    SUBCASE("OK with nothing changed closes and takes nothing")
    {
        button(u"cmdOK").UserClick();
        CHECK(!window().shown);
        CHECK(applied.empty());
    }
    SUBCASE("Apply takes the choices and stays open; OK after it has nothing new")
    {
        check(u"chkAuto").UserClick();
        numbers(u"nudThreshold").UserType(75);
        list(u"cboIcon").UserChoose(1);
        check(u"chkLogin").UserClick();
        REQUIRE(button(u"cmdApply").enabled);
        button(u"cmdApply").UserClick();
        REQUIRE(applied.size() == 1);
        CHECK(applied[0].first.threshold == 75);
        CHECK(applied[0].first.icon == IconFigure::Available);
        CHECK(applied[0].second);
        CHECK(window().shown);
        CHECK(!button(u"cmdApply").enabled);
        button(u"cmdOK").UserClick();
        CHECK(applied.size() == 1);
        CHECK(!window().shown);
    }
    SUBCASE("a failure is told and the window stays open with its choices")
    {
        failure = u"設定を保存できませんでした: /config/zelnor/zelnor.conf に書き込めません。設定は前のままです。";
        check(u"chkNotify").UserClick();
        button(u"cmdOK").UserClick();
        REQUIRE(events.messages.size() == 1);
        CHECK(events.messages[0].text == failure);
        CHECK(window().shown);
        CHECK(button(u"cmdApply").enabled); // still to be taken
        CHECK(!check(u"chkNotify").value);
        failure.clear();
        button(u"cmdOK").UserClick();
        CHECK(applied.size() == 2);
        CHECK(!window().shown);
    }
    SUBCASE("Cancel and the close button forget what was not taken")
    {
        numbers(u"nudGap").UserType(90);
        button(u"cmdCancel").UserClick();
        CHECK(!window().shown);
        show(Settings{});
        CHECK(numbers(u"nudGap").value == kDefaultGapMinutes);
        numbers(u"nudGap").UserType(90);
        CHECK(!window().RequestClose()); // hidden, kept loaded
        CHECK(!window().shown);
        CHECK(applied.empty());
    }
}

TEST_CASE_FIXTURE(Open, "the hotkey box: a key that cannot be one holds OK back; クリア leaves none")
{
    show(everyKey());
    CHECK(note().caption == u"ほかのプログラムを使っている間も、このキーで開放します。");
    SUBCASE("a letter with Shift alone")
    {
        keys().UserPress("Shift+A");
        CHECK(note().caption.find(u"Shift+A はホットキーにできません。") == 0);
        CHECK(note().foreColor == forms::rgb(192, 0, 0));
        CHECK(!button(u"cmdOK").enabled);
        CHECK(!button(u"cmdApply").enabled);
        keys().UserPress("Ctrl+Shift+A");
        CHECK(button(u"cmdOK").enabled);
        button(u"cmdOK").UserClick();
        REQUIRE(applied.size() == 1);
        CHECK(applied[0].first.hotkey == desktop::ParseHotkey("Ctrl+Shift+A"));
    }
    SUBCASE("クリア takes the hotkey away")
    {
        button(u"cmdNoHotkey").UserClick();
        CHECK(keys().keys.empty());
        CHECK(window().focus == &keys());
        button(u"cmdApply").UserClick();
        REQUIRE(applied.size() == 1);
        CHECK(!applied[0].first.hotkey);
    }
    SUBCASE("one another program holds is told until another key is pressed")
    {
        SettingsChoices now;
        now.settings = everyKey();
        now.hotkeyOffered = true;
        now.hotkeyProblem = u"Ctrl+Alt+Shift+F11 はほかのプログラムがすでに使っているため、ホットキーにできません";
        w.ShowSettings(now);
        CHECK(note().caption
              == u"Ctrl+Alt+Shift+F11 はほかのプログラムがすでに使っているため、\nホットキーにできません");
        CHECK(button(u"cmdOK").enabled); // it may come free later
        keys().UserPress("Ctrl+Alt+F10");
        CHECK(note().caption == u"ほかのプログラムを使っている間も、このキーで開放します。");
    }
    SUBCASE("a key the box cannot show (Windows' has no Windows key) is kept unless another is pressed")
    {
        Settings withMeta = everyKey();
        withMeta.hotkey = desktop::ParseHotkey("Meta+R");
        show(withMeta);
        keys().keys = "R"; // what such a box reads back
        check(u"chkNotify").UserClick();
        CHECK(button(u"cmdOK").enabled);
        button(u"cmdOK").UserClick();
        REQUIRE(applied.size() == 1);
        CHECK(applied[0].first.hotkey == desktop::ParseHotkey("Meta+R"));
    }
    SUBCASE("where the desktop cannot take one, the box is greyed and the key in the file kept")
    {
        show(everyKey(), false);
        CHECK(!keys().enabled);
        CHECK(!button(u"cmdNoHotkey").enabled);
        CHECK(note().caption.find(u"このデスクトップでは") == 0);
        check(u"chkNotify").UserClick();
        button(u"cmdOK").UserClick();
        REQUIRE(applied.size() == 1);
        CHECK(applied[0].first.hotkey == everyKey().hotkey);
    }
}

TEST_CASE("the window in English")
{
    const InLanguage language(UiLanguage::English);
    Open open;
    open.show(Settings{});
    CHECK(open.window().caption == u"Settings");
    CHECK(open.check(u"chkNotify").caption == u"Show a notification after each release");
    CHECK(open.list(u"cboClick").items
          == std::vector<std::u16string>{u"Open window", u"Release memory now", u"Do nothing"});
    open.keys().UserPress("Shift+A");
    CHECK(open.note().caption.find(u"Shift+A cannot be a hotkey.") == 0);
}
