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
    std::vector<Row> rows;
    const std::u16string key = std::u16string(u"/AUTO=");
    rows.push_back({"plain", u"/AUTO=1", key, u"x", u"1"});
    rows.push_back({"value ends at next slash", u"/AUTO=1/X=2", key, u"x", u"1"});
    rows.push_back({"space stays in value", u"/AUTO=1 /X", key, u"x", u"1 "});
    rows.push_back({"empty value", u"/AUTO=", key, u"x", u""});
    rows.push_back({"key anywhere", u"-x /AUTO=1", key, u"x", u"1"});
    rows.push_back({"key is case-sensitive", u"/auto=1", key, u"x", u""});
    rows.push_back({"first occurrence wins", u"/AUTO=2/AUTO=1", key, u"x", u"2"});
    rows.push_back({"slash right after value", u"/AUTO=1/X", key, u"x", u"1"});
    rows.push_back({"absent key clears value", u"/OTHER=1", key, u"x", u""});
    rows.push_back({"empty command line", u"", key, u"x", u""});
    rows.push_back({"value runs to end of line", u"/AUTO=abc def", key, u"x", u"abc def"});
    rows.push_back({"replacement characters pass through", fromUtf8("/AUTO=\xef\xbf\xbd"), key, u"x",
                    std::u16string(1, char16_t(0xFFFD))});
    // 16-bit positions: a key whose value would start past 32767 leaves the value alone.
    rows.push_back(
        {"key past 16-bit reach keeps value", std::u16string(40000, u' ') + u"/AUTO=1", key, u"kept", u"kept"});
    rows.push_back({"value starting at 32767 is read", std::u16string(32760, u' ') + u"/AUTO=1", key, u"x", u"1"});
    rows.push_back({"value starting at 32768 is not", std::u16string(32761, u' ') + u"/AUTO=1", key, u"kept", u"kept"});
    rows.push_back(
        {"slash past 16-bit reach keeps value", u"/AUTO=" + std::u16string(40000, u'1'), key, u"kept", u"kept"});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& commandLine = row.commandLine;
        const auto& key = row.key;
        const auto& before = row.before;
        const auto& expected = row.expected;
        FakePlatform fake;
        std::u16string value = before;
        GetCommandValue(0, commandLine, key, value);
        CHECK(value == expected);
        CHECK(fake.messages.empty());
        CHECK(!fake.endedWith);
    }
}

TEST_CASE("requiredModeFindsKey")
{
    FakePlatform fake;
    std::u16string value;
    GetCommandValue(kCommandRequired, std::u16string(u"/AUTO=1"), std::u16string(u"/AUTO="), value);
    CHECK(value == std::u16string(u"1"));
    CHECK(fake.messages.empty());
}

TEST_CASE("requiredModeMessages")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string title;
        std::u16string text;
    };
    std::vector<Row> rows;
    rows.push_back({"missing key on a non-empty line", u"/X=1", std::u16string(u"コマンドライン引数異常"),
                    std::u16string(u"コマンドラインのデータが異常です\n\nコマンド　　/X=1\n異常キー　/AUTO=")});
    rows.push_back({"empty line", u"", std::u16string(u"コマンドライン引数無し"),
                    std::u16string(u"コマンドラインの引数がありません\n引数を指定して下さい")});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& commandLine = row.commandLine;
        const auto& title = row.title;
        const auto& text = row.text;
        FakePlatform fake;
        std::u16string value = std::u16string(u"untouched");
        CHECK_THROWS_AS(GetCommandValue(kCommandRequired, commandLine, std::u16string(u"/AUTO="), value), ProgramEnded);
        CHECK(fake.messages.size() == size_t{1});
        CHECK(fake.messages[0].title == title);
        CHECK(fake.messages[0].text == text);
        CHECK(value == std::u16string(u"untouched"));
    }
}

TEST_CASE("manySwitchesAndLongLines")
{
    FakePlatform fake;
    std::u16string line;
    for (int i = 0; i < 2000; ++i) {
        line += u"/K" + number(i) + u"=v ";
    }
    std::u16string value = std::u16string(u"x");
    GetCommandValue(0, line, std::u16string(u"/AUTO="), value);
    CHECK(value == std::u16string());
    GetCommandValue(0, line, std::u16string(u"/K5="), value);
    CHECK(value == std::u16string(u"v "));
}
