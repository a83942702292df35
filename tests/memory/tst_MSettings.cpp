// The resident copy's settings file: written and read back; a file that is not
// ours ignored with a warning and the defaults; each key of ours read strictly,
// a bad value told and left at its default, the keys of other versions kept.
#include "memory/MSettings.h"

#include "InLanguage.h"
#include "TestText.h"

#include <string>
#include <vector>

namespace {
os::StateFile fileWith(std::string text)
{
    os::StateFile f;
    f.status = os::StateFile::Status::Read;
    f.text = std::move(text);
    f.path = u"/home/u/.config/zelnor/zelnor.conf";
    return f;
}

Settings with(std::optional<int64_t> threshold, int64_t sustain = kDefaultSustainSeconds, bool notify = true,
              std::vector<std::string> other = {}, ClickAction click = ClickAction::Window,
              IconFigure icon = IconFigure::Usage)
{
    Settings s;
    s.threshold = threshold;
    s.sustainSeconds = sustain;
    s.notify = notify;
    s.otherLines = std::move(other);
    s.click = click;
    s.icon = icon;
    return s;
}
} // namespace

TEST_CASE("the settings go round: written, then read back the same")
{
    for (const Settings& s : {with(std::nullopt), with(70), with(80), with(1), with(99), with(80, 2), with(80, 3600),
                              with(std::nullopt, 30, false), with(90, 120, false),
                              with(80, 30, true, {}, ClickAction::Release), with(80, 30, true, {}, ClickAction::None),
                              with(80, 30, true, {}, ClickAction::Window, IconFigure::Available)}) {
        INFO(FormatSettings(s));
        CHECK(ParseSettings(FormatSettings(s)) == s);
        const LoadedSettings loaded = LoadSettings(fileWith(FormatSettings(s)));
        CHECK(loaded.settings == s);
        CHECK(loaded.warnings.empty());
    }
    // Only what differs from the defaults is written, after the threshold.
    CHECK(FormatSettings(with(80)) == "format=1\nthreshold=80\n");
    CHECK(FormatSettings(with(std::nullopt)) == "format=1\nthreshold=off\n");
    CHECK(FormatSettings(with(90, 120, false)) == "format=1\nthreshold=90\nsustain=120\nnotify=off\n");
    Settings gap = with(80);
    gap.gapMinutes = 30;
    CHECK(FormatSettings(gap) == "format=1\nthreshold=80\ngap=30\n");
    CHECK(ParseSettings(FormatSettings(gap)) == gap);
    CHECK(FormatSettings(with(90, 30, true, {"later=1"}, ClickAction::Release, IconFigure::Available))
          == "format=1\nthreshold=90\nclick=release\nicon=available\nlater=1\n");
    // The release every few minutes, the double click and the hotkey.
    Settings more = with(80);
    more.intervalMinutes = 60;
    more.doubleClick = ClickAction::Release;
    more.hotkey = desktop::Hotkey{desktop::kCtrl | desktop::kAlt, "F11"};
    CHECK(FormatSettings(more) == "format=1\nthreshold=80\ninterval=60\ndoubleclick=release\nhotkey=Ctrl+Alt+F11\n");
    CHECK(ParseSettings(FormatSettings(more)) == more);
    more.intervalMinutes = 1;
    more.doubleClick = ClickAction::Window;
    more.hotkey = desktop::Hotkey{desktop::kMeta | desktop::kShift, "PgDown"};
    CHECK(ParseSettings(FormatSettings(more)) == more);
    CHECK(ParseSettings("format=1\nthreshold=80\ninterval=1440\nhotkey=alt+ctrl+f11\n")->hotkey
          == desktop::Hotkey{desktop::kCtrl | desktop::kAlt, "F11"});
    CHECK(ParseSettings("format=1\ninterval=off\ndoubleclick=none\nhotkey=off\n") == Settings{});
    // Edited by hand where lines end in CR LF, or without the last line end;
    // blank lines and the defaults written out are fine.
    CHECK(ParseSettings("format=1\r\nthreshold=70\r\n") == with(70));
    CHECK(ParseSettings("format=1\nthreshold=70") == with(70));
    CHECK(ParseSettings("format=1\n\nthreshold=70\n\nsustain=30\nnotify=on\nclick=window\nicon=usage\n") == with(70));
    // The version alone: the defaults.
    CHECK(ParseSettings("format=1\n") == Settings{});
}

// A file written by a newer version keeps the user's choices, and its own keys
// survive this version's writing it again.
TEST_CASE("keys of other versions are kept, not a reason to drop the file")
{
    struct Row {
        const char* name;
        std::string text;
        Settings read;
        std::string written;
    };
    const Row rows[] = {
        {"a later key after ours", "format=1\nthreshold=70\nlater_key=1\n", with(70, 30, true, {"later_key=1"}),
         "format=1\nthreshold=70\nlater_key=1\n"},
        {"later keys around ours, in their order", "format=1\nhistory=7d\nsustain=45\ntheme=dark\nthreshold=off\n",
         with(std::nullopt, 45, true, {"history=7d", "theme=dark"}),
         "format=1\nthreshold=off\nsustain=45\nhistory=7d\ntheme=dark\n"},
        {"an empty value, CR LF line ends", "format=1\r\ntheme=\r\nthreshold=90\r\n", with(90, 30, true, {"theme="}),
         "format=1\nthreshold=90\ntheme=\n"},
        {"only a later key: our defaults", "format=1\ncolour=red\n", with(std::nullopt, 30, true, {"colour=red"}),
         "format=1\nthreshold=off\ncolour=red\n"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const auto parsed = ParseSettings(row.text);
        REQUIRE(parsed);
        CHECK(*parsed == row.read);
        CHECK(FormatSettings(*parsed) == row.written);
        CHECK(LoadSettings(fileWith(row.text)).warnings.empty());
    }
}

TEST_CASE("a settings file that is not ours gives the defaults and says why")
{
    for (const std::string text :
         {"", "\n", "threshold=80\n", "format=2\nthreshold=80\n", "Format=1\nthreshold=80\n"}) {
        INFO("text: " << text);
        CHECK(!ParseSettings(text));
        const LoadedSettings loaded = LoadSettings(fileWith(text));
        CHECK(loaded.settings == Settings{});
        CHECK(loaded.warnings
              == std::vector<std::u16string>{u"設定を使わずに既定のまま続けます: /home/u/.config/zelnor/zelnor.conf "
                                             u"の内容が正しくありません。"});
    }
    // Missing: the defaults, nothing to say.
    const LoadedSettings missing = LoadSettings(os::StateFile{});
    CHECK(missing.settings == Settings{});
    CHECK(missing.warnings.empty());
    // Unreadable: the defaults and the platform's reason.
    os::StateFile unreadable;
    unreadable.status = os::StateFile::Status::Unreadable;
    unreadable.problem = u"/home/u/.config/zelnor/zelnor.conf は通常のファイルではありません";
    const LoadedSettings told = LoadSettings(unreadable);
    CHECK(told.settings == Settings{});
    CHECK(
        told.warnings
        == std::vector<std::u16string>{
            u"設定を使わずに既定のまま続けます: /home/u/.config/zelnor/zelnor.conf は通常のファイルではありません。"});
}

// One bad line costs its own setting alone: the others in the file are taken,
// and the line is told with what was expected.
TEST_CASE("each key is read strictly: a bad value is told and left at its default")
{
    const std::u16string file = u"/home/u/.config/zelnor/zelnor.conf の 3 行目";
    const std::u16string threshold
        = u"の値が正しくありません（off または 1 から 99 までの整数）。threshold は既定の off にします。";
    const std::u16string sustain = u"の値が正しくありません（2 から 3600 までの秒数）。sustain は既定の 30 にします。";
    const std::u16string notify = u"の値が正しくありません（on または off）。notify は既定の on にします。";
    const std::u16string gapText = u"の値が正しくありません（1 から 1440 までの分数）。gap は既定の 10 にします。";
    const std::u16string click
        = u"の値が正しくありません（window、release または none）。click は既定の window にします。";
    const std::u16string icon = u"の値が正しくありません（usage または available）。icon は既定の usage にします。";
    const std::u16string interval
        = u"の値が正しくありません（off または 1 から 1440 までの分数）。interval は既定の off にします。";
    const std::u16string doubleClick
        = u"の値が正しくありません（window、release または none）。doubleclick は既定の none にします。";
    const std::u16string hotkey
        = u"の値が正しくありません（off、または Ctrl+Alt+F11 のように Ctrl・Alt・Shift・Meta と + "
          u"でつないだキー）。hotkey は既定の off にします。";
    struct Row {
        const char* name;
        std::string line; // the third line, between two good ones (below)
        Settings read;
        std::u16string told; // after the file and the line
    };
    const Row rows[] = {
        {"threshold 0", "threshold=0", with(std::nullopt, 60, false), u"「threshold=0」" + threshold},
        {"threshold 100", "threshold=100", with(std::nullopt, 60, false), u"「threshold=100」" + threshold},
        {"threshold below zero", "threshold=-5", with(std::nullopt, 60, false), u"「threshold=-5」" + threshold},
        {"threshold with a sign", "threshold=+80", with(std::nullopt, 60, false), u"「threshold=+80」" + threshold},
        {"threshold with a percent sign", "threshold=80%", with(std::nullopt, 60, false),
         u"「threshold=80%」" + threshold},
        {"threshold after a space", "threshold= 80", with(std::nullopt, 60, false), u"「threshold= 80」" + threshold},
        {"threshold with a leading zero", "threshold=080", with(std::nullopt, 60, false),
         u"「threshold=080」" + threshold},
        {"threshold empty", "threshold=", with(std::nullopt, 60, false), u"「threshold=」" + threshold},
        {"threshold OFF in capitals", "threshold=OFF", with(std::nullopt, 60, false), u"「threshold=OFF」" + threshold},
        {"threshold past 64 bits", "threshold=99999999999999999999", with(std::nullopt, 60, false),
         u"「threshold=99999999999999999999」" + threshold},
        {"sustain 1", "sustain=1", with(80, 30, false), u"「sustain=1」" + sustain},
        {"sustain past an hour", "sustain=3601", with(80, 30, false), u"「sustain=3601」" + sustain},
        {"sustain with a unit", "sustain=30s", with(80, 30, false), u"「sustain=30s」" + sustain},
        {"notify yes", "notify=yes", with(80, 60, true), u"「notify=yes」" + notify},
        {"notify ON in capitals", "notify=ON", with(80, 60, true), u"「notify=ON」" + notify},
        {"gap 0", "gap=0", with(80, 60, true), u"「gap=0」" + gapText},
        {"gap past a day", "gap=1441", with(80, 60, true), u"「gap=1441」" + gapText},
        {"click open", "click=open", with(80, 60, true), u"「click=open」" + click},
        {"click empty", "click=", with(80, 60, true), u"「click=」" + click},
        {"icon in GB", "icon=gb", with(80, 60, true), u"「icon=gb」" + icon},
        {"interval 0", "interval=0", with(80, 60, true), u"「interval=0」" + interval},
        {"interval past a day", "interval=1441", with(80, 60, true), u"「interval=1441」" + interval},
        {"interval with a unit", "interval=30m", with(80, 60, true), u"「interval=30m」" + interval},
        {"doubleclick open", "doubleclick=open", with(80, 60, true), u"「doubleclick=open」" + doubleClick},
        {"hotkey a letter alone", "hotkey=R", with(80, 60, true), u"「hotkey=R」" + hotkey},
        {"hotkey Shift and a letter", "hotkey=Shift+R", with(80, 60, true), u"「hotkey=Shift+R」" + hotkey},
        {"hotkey modifiers alone", "hotkey=Ctrl+Alt", with(80, 60, true), u"「hotkey=Ctrl+Alt」" + hotkey},
        {"hotkey with spaces", "hotkey=Ctrl + Alt + F11", with(80, 60, true), u"「hotkey=Ctrl + Alt + F11」" + hotkey},
        {"hotkey F25", "hotkey=Ctrl+F25", with(80, 60, true), u"「hotkey=Ctrl+F25」" + hotkey},
        {"hotkey Ctrl twice", "hotkey=Ctrl+Ctrl+F11", with(80, 60, true), u"「hotkey=Ctrl+Ctrl+F11」" + hotkey},
        {"hotkey a key Qt names otherwise", "hotkey=Control+Alt+F11", with(80, 60, true),
         u"「hotkey=Control+Alt+F11」" + hotkey},
        {"a line without =", "threshold", with(std::nullopt, 60, false),
         u"「threshold」は「キー=値」の形ではないため、読み飛ばします。"},
        {"a line without a key", "=5", with(std::nullopt, 60, false),
         u"「=5」は「キー=値」の形ではないため、読み飛ばします。"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        // The other two keys of ours around the bad line: each is still taken.
        const std::string key = row.line.substr(0, row.line.find('='));
        const bool threshold = key == "threshold" || key.empty() || key == row.line;
        const std::string before = threshold ? "notify=off" : "threshold=80";
        const std::string after = key == "sustain" ? "notify=off" : key == "notify" ? "sustain=60" : "sustain=60";
        const std::string text = "format=1\n" + before + "\n" + row.line + "\n" + after + "\n";
        CAPTURE(text);
        std::vector<std::u16string> problems;
        const auto parsed = ParseSettings(text, &problems, u"/home/u/.config/zelnor/zelnor.conf");
        REQUIRE(parsed);
        CHECK(*parsed == row.read);
        CHECK(problems == std::vector<std::u16string>{file + row.told});
        CHECK(LoadSettings(fileWith(text)).warnings == problems);
    }
    // Given twice: the first value stands, the second is told.
    std::vector<std::u16string> problems;
    CHECK(ParseSettings("format=1\nthreshold=80\nthreshold=90\n", &problems, u"z.conf") == with(80));
    CHECK(problems
          == std::vector<std::u16string>{
              u"z.conf の 3 行目「threshold=90」: threshold はすでに指定されているため、最初の値を使います。"});
    // A NUL inside a value is no part of a number.
    problems.clear();
    CHECK(ParseSettings(std::string("format=1\nthreshold=8\0"
                                    "0\n",
                                    23),
                        &problems)
          == with(std::nullopt));
    CHECK(problems.size() == 1);
    // In English.
    InLanguage english(UiLanguage::English);
    problems.clear();
    ParseSettings("format=1\nsustain=1\n", &problems, u"z.conf");
    CHECK(problems
          == std::vector<std::u16string>{
              u"z.conf, line 2 \"sustain=1\": the value must be a number of seconds from 2 to 3600; sustain stays at "
              u"its default, 30."});
}
