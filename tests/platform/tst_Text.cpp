#include "platform/Text.h"

#include "TestText.h"

TEST_CASE("utf8 in and out")
{
    struct Row {
        const char* name;
        std::string utf8;
        std::u16string text;
    };
    const Row rows[] = {
        {"ascii", "/AUTO=1", u"/AUTO=1"},
        {"japanese", "メモリ開放中", u"メモリ開放中"},
        {"full-width digits and ideographic space", "２重起動　", u"２重起動　"},
        {"outside the basic plane as a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"empty", "", u""},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(fromUtf8(row.utf8) == row.text);
        CHECK(toUtf8(row.text) == row.utf8);
    }
}

TEST_CASE("malformed utf8 becomes replacement characters")
{
    struct Row {
        const char* name;
        std::string utf8;
        std::u16string text;
    };
    const Row rows[] = {
        {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence at the end", "a\xE3\x83", u"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte sequence", "\xE0\x82\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"latin-1 byte", "caf\xE9!", u"caf\uFFFD!"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(fromUtf8(row.utf8) == row.text);
    }
    // A lone surrogate cannot go out as UTF-8 either.
    CHECK(toUtf8(std::u16string(1, char16_t(0xD800)) + u"x") == "\xEF\xBF\xBDx");
}

TEST_CASE("upper case keeps every position")
{
    CHECK(toUpper(u"edit.exe /x") == u"EDIT.EXE /X"s);
    CHECK(toUpper(u"àéîõü ÿ ß ÷") == u"ÀÉÎÕÜ Ÿ ß ÷"s); // ß has no one-unit capital; ÷ is no letter
    CHECK(toUpper(u"ｅｘｅ") == u"ＥＸＥ"s);
    CHECK(toUpper(u"メモリ１") == u"メモリ１"s);
    const std::u16string mixed = u"straße.exe ";
    CHECK(toUpper(mixed).size() == mixed.size());
}

TEST_CASE("small text helpers")
{
    CHECK(number(0) == u"0"s);
    CHECK(number(-75) == u"-75"s);
    CHECK(number(INT64_MAX) == u"9223372036854775807"s);
    CHECK(replaceAll(u"a\r\nb\r\n", u"\r\n", u"\n") == u"a\nb\n"s);
    CHECK(replaceAll(u"aaa", u"a", u"aa") == u"aaaaaa"s); // replacements are not searched again
    CHECK(replaceAll(u"abc", u"", u"x") == u"abc"s);
    CHECK(rightJustified(u"4.00MB", 9) == u"   4.00MB"s);
    CHECK(rightJustified(u"24151.70MB", 9) == u"24151.70MB"s);
}

TEST_CASE("lines of a file's text")
{
    using Lines = std::vector<std::string_view>;
    struct Row {
        const char* name;
        std::string_view text;
        Lines lines;
    };
    const Row rows[] = {
        {"empty", "", {}},
        {"one line without an end", "format=1", {"format=1"}},
        {"a last line end adds no line", "a\nb\n", {"a", "b"}},
        {"empty lines in between count", "a\n\nb", {"a", "", "b"}},
        {"a line end alone is one empty line", "\n", {""}},
        {"a carriage return stays", "a\r\nb", {"a\r", "b"}},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        CHECK(splitLines(row.text) == row.lines);
    }
}
