#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "shell/MCommandGet.h"

#include "TestText.h"

TEST_CASE("optionalMode")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string key;
        std::u16string before;
        std::u16string expected;
    };
    const std::u16string key = std::u16string(u"/AUTO=");
    // A value starts right after its key and runs to the next slash or the end of the line, spaces
    // included. The key has six characters: after 32760 spaces it stands at 32761 and its value at
    // 32767, the largest 16-bit position, while one more space moves the value to 32768 and the
    // variable keeps its old text.
    const Row rows[] = {
        {"plain", u"/AUTO=1", key, u"x", u"1"},
        {"value ends at next slash", u"/AUTO=1/X=2", key, u"x", u"1"},
        {"space stays in value", u"/AUTO=1 /X", key, u"x", u"1 "},
        {"empty value", u"/AUTO=", key, u"x", u""},
        {"key anywhere", u"-x /AUTO=1", key, u"x", u"1"},
        {"key is case-sensitive", u"/auto=1", key, u"x", u""},
        {"first occurrence wins", u"/AUTO=2/AUTO=1", key, u"x", u"2"},
        {"slash right after value", u"/AUTO=1/X", key, u"x", u"1"},
        {"absent key clears value", u"/OTHER=1", key, u"x", u""},
        {"empty command line", u"", key, u"x", u""},
        {"value runs to end of line", u"/AUTO=abc def", key, u"x", u"abc def"},
        {"replacement characters pass through", fromUtf8("/AUTO=\xef\xbf\xbd"), key, u"x",
         std::u16string(1, char16_t(0xFFFD))},
        // 16-bit positions: a key whose value would start past 32767 leaves the value alone.
        {"key past 16-bit reach keeps value", std::u16string(40000, u' ') + u"/AUTO=1", key, u"kept", u"kept"},
        {"value starting at 32767 is read", std::u16string(32760, u' ') + u"/AUTO=1", key, u"x", u"1"},
        {"value starting at 32768 is not", std::u16string(32761, u' ') + u"/AUTO=1", key, u"kept", u"kept"},
        {"slash past 16-bit reach keeps value", u"/AUTO=" + std::u16string(40000, u'1'), key, u"kept", u"kept"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        // The earlier text tells the outcomes apart: an absent key leaves an empty string, a key
        // out of reach leaves this text as it was.
        std::u16string value = row.before;
        GetCommandValue(0, row.commandLine, row.key, value);
        CHECK(value == row.expected);
        CHECK(events.messages.empty());
        CHECK(!fake.endedWith);
    }
}

TEST_CASE("requiredModeFindsKey")
{
    FakePlatform fake;
    FakeEventLoop events;
    std::u16string value;
    // When the key is there, required mode gives the same value as mode 0 and shows nothing.
    GetCommandValue(kCommandRequired, std::u16string(u"/AUTO=1"), std::u16string(u"/AUTO="), value);
    CHECK(value == std::u16string(u"1"));
    CHECK(events.messages.empty());
}

TEST_CASE("requiredModeMessages")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string title;
        std::u16string text;
    };
    // The message depends on whether the line is empty: a non-empty line is quoted together with
    // the key that was not found, an empty one gets a request for arguments.
    const Row rows[] = {
        {"missing key on a non-empty line", u"/X=1", std::u16string(u"コマンドライン引数異常"),
         std::u16string(u"コマンドラインのデータが異常です\n\nコマンド　　/X=1\n異常キー　/AUTO=")},
        {"empty line", u"", std::u16string(u"コマンドライン引数無し"),
         std::u16string(u"コマンドラインの引数がありません\n引数を指定して下さい")},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        std::u16string value = std::u16string(u"untouched");
        // The throw stands for the end of the program. It is caught here, so the checks below can
        // look at the message shown before it and at the value, which must not have been touched.
        CHECK_THROWS_AS(GetCommandValue(kCommandRequired, row.commandLine, std::u16string(u"/AUTO="), value),
                        ProgramEnded);
        CHECK(events.messages.size() == size_t{1});
        CHECK(events.messages[0].title == row.title);
        CHECK(events.messages[0].text == row.text);
        CHECK(value == std::u16string(u"untouched"));
    }
}

TEST_CASE("manySwitchesAndLongLines")
{
    FakePlatform fake;
    FakeEventLoop events;
    std::u16string line;
    // With decimal numbers the line comes to 16,890 characters, still within 16-bit reach, so the
    // absent key below clears the value instead of keeping it.
    for (int i = 0; i < 2000; ++i) {
        line += u"/K" + number(i) + u"=v ";
    }
    std::u16string value = std::u16string(u"x");
    GetCommandValue(0, line, std::u16string(u"/AUTO="), value);
    CHECK(value == std::u16string());
    // The equals sign is part of the key, so "/K5=" does not stop at "/K50=". The value runs up to
    // the slash of the next switch and takes the space before it along.
    GetCommandValue(0, line, std::u16string(u"/K5="), value);
    CHECK(value == std::u16string(u"v "));
}

TEST_CASE("GNU-style options are taken out of the line wherever they stand, the switches left as typed")
{
    struct Row {
        const char* name;
        std::u16string line;
        std::u16string rest;
        std::optional<std::u16string> folder;
        bool noWindow = false;
    };
    const Row rows[] = {
        {"last", u"/ABOVE=80 /AUTO=1 --textfile-dir=/var/lib/x", u"/ABOVE=80 /AUTO=1", u"/var/lib/x"},
        {"first", u"--textfile-dir=/var/lib/x /AUTO=1", u"/AUTO=1", u"/var/lib/x"},
        {"between, value as the next word", u"/AUTO=1 --textfile-dir /srv/x /ABOVE=80", u"/AUTO=1 /ABOVE=80",
         u"/srv/x"},
        {"a quoted value with spaces",
         u"/AUTO=1 --textfile-dir=\"C:\\Program Files\\windows_exporter\\textfile_inputs\"", u"/AUTO=1",
         u"C:\\Program Files\\windows_exporter\\textfile_inputs"},
        {"the whole word quoted", u"\"--textfile-dir=/srv/my folder\" /AUTO=1", u"/AUTO=1", u"/srv/my folder"},
        {"a tab before it", u"/AUTO=1\t--textfile-dir=/x", u"/AUTO=1", u"/x"},
        {"no value after the name", u"/AUTO=1 --textfile-dir", u"/AUTO=1", u""},
        {"an empty value", u"/AUTO=1 --textfile-dir=", u"/AUTO=1", u""},
        {"the last of two wins", u"--textfile-dir=/a /AUTO=1 --textfile-dir=/b", u"/AUTO=1", u"/b"},
        {"a longer name is not ours", u"/AUTO=1 --textfile-dirs=/x", u"/AUTO=1 --textfile-dirs=/x", std::nullopt},
        {"another option stays", u"/AUTO=1 --verbose", u"/AUTO=1 --verbose", std::nullopt},
        {"inside a switch's value it is no option", u"/AUTO=1--textfile-dir=/x", u"/AUTO=1--textfile-dir=/x",
         std::nullopt},
        {"nothing", u"", u"", std::nullopt},
        {"only the option", u"  --textfile-dir=/x  ", u"", u"/x"},
        {"no window, with a folder", u"/ABOVE=80 /AUTO=1 --no-window --textfile-dir=\"C:\\ProgramData\\Zelnor\"",
         u"/ABOVE=80 /AUTO=1", u"C:\\ProgramData\\Zelnor", true},
        {"no window first", u"--no-window /AUTO=1", u"/AUTO=1", std::nullopt, true},
        {"a longer word is not it", u"/AUTO=1 --no-windows", u"/AUTO=1 --no-windows", std::nullopt, false},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        const GnuOptions options = TakeGnuOptions(row.line);
        CHECK(options.rest == row.rest);
        CHECK(options.textfileDir == row.folder);
        CHECK(options.noWindow == row.noWindow);
    }
}
