/*
 * Exercises the text helpers, mostly through tables of input and expected output. Conversion
 * between UTF-8 and UTF-16 is checked both ways for well-formed text and one way for malformed
 * text. The other cases cover upper-casing, numbers as text, replacing, justifying, splitting into
 * lines, and joining a message's lines into one.
 */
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
        // The way back must give the same bytes. U+1F600 is four bytes in UTF-8 and two units in
        // UTF-16, so neither direction may count one unit per character.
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
    // Each byte that can't be part of a valid sequence yields its own U+FFFD, and decoding resumes
    // at the next byte. So E3 83 at the end gives two, F4 90 80 80 gives four, and the "!" after
    // E9 survives.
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
        // One direction only: the replacement loses the original bytes, so converting back can't
        // restore them.
        CHECK(fromUtf8(row.utf8) == row.text);
    }
    // A lone surrogate cannot go out as UTF-8 either.
    CHECK(toUtf8(std::u16string(1, char16_t(0xD800)) + u"x") == "\xEF\xBF\xBDx");
}

TEST_CASE("upper case keeps every position")
{
    CHECK(toUpper(u"edit.exe /x") == u"EDIT.EXE /X"s);
    // Subtracting 0x20 throughout would fail here: ÿ (U+00FF) has its capital at U+0178, and ÷
    // (U+00F7) would turn into ×.
    CHECK(toUpper(u"àéîõü ÿ ß ÷") == u"ÀÉÎÕÜ Ÿ ß ÷"s); // ß has no one-unit capital; ÷ is no letter
    CHECK(toUpper(u"ｅｘｅ") == u"ＥＸＥ"s);
    CHECK(toUpper(u"メモリ１") == u"メモリ１"s);
    const std::u16string mixed = u"straße.exe ";
    // Equal length lets an offset found in the upper-cased copy be used in the original text.
    // Writing ß as SS would shift everything after it.
    CHECK(toUpper(mixed).size() == mixed.size());
}

TEST_CASE("small text helpers")
{
    CHECK(number(0) == u"0"s);
    CHECK(number(-75) == u"-75"s);
    // The largest 64-bit value; passing through a narrower integer would change it.
    CHECK(number(INT64_MAX) == u"9223372036854775807"s);
    CHECK(replaceAll(u"a\r\nb\r\n", u"\r\n", u"\n") == u"a\nb\n"s);
    CHECK(replaceAll(u"aaa", u"a", u"aa") == u"aaaaaa"s); // replacements are not searched again
    // An empty search text matches at every position, so it has to leave the text alone.
    CHECK(replaceAll(u"abc", u"", u"x") == u"abc"s);
    // Six characters in a width of 9 get three spaces in front. The next text has ten and comes
    // back uncut.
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
    // A line feed ends a line rather than separating two, so "a\nb\n" gives two lines, not three,
    // and empty text gives none.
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

// A box's message on one line still reads as sentences.
TEST_CASE("one line from a box's message")
{
    struct Row {
        const char16_t* text;
        const char16_t* line;
    };
    // In the English rows, what follows a break decides how it is joined. After a line without a
    // full stop, a capital letter brings one in ("80\nNo" becomes "80. No"), while a small letter
    // or an opening bracket brings only a space.
    const Row rows[] = {
        // A sentence that ended without its full stop gets one.
        {u"The /ABOVE= value \"x\" is not valid.\nGive a whole number from 1 to 99.\nFor example: /ABOVE=80 /AUTO=1 "
         u"or /AUTO=1/ABOVE=80\nNo memory was released.",
         u"The /ABOVE= value \"x\" is not valid. Give a whole number from 1 to 99. For example: /ABOVE=80 /AUTO=1 "
         u"or /AUTO=1/ABOVE=80. No memory was released."},
        // Broken mid-sentence: a space; empty lines and CR go.
        {u"Memory release stopped.\r\n\r\nThe release needs 512 MB, but\nkeeping a reserve of 96 MB\nleaves only 40 MB "
         u"free.\n(free memory)\n\nNo memory was claimed.",
         u"Memory release stopped. The release needs 512 MB, but keeping a reserve of 96 MB leaves only 40 MB free. "
         u"(free memory). No memory was claimed."},
        {u"The system ended the claim\n(a memory limit or shortage).",
         u"The system ended the claim (a memory limit or shortage)."},
        // Japanese runs on without spaces; a line ending in ASCII keeps one.
        {u"メモリ開放を中止しました。\n\n開放には 512 MB が必要ですが、\n予備の 96 MB を残すと\n空きは 40 MB しかありません。",
         u"メモリ開放を中止しました。開放には 512 MB が必要ですが、予備の 96 MB を残すと空きは 40 MB しかありません。"},
        {u"例: /ABOVE=80 /AUTO=1 または /AUTO=1/ABOVE=80\nメモリは開放していません。",
         u"例: /ABOVE=80 /AUTO=1 または /AUTO=1/ABOVE=80 メモリは開放していません。"},
        {u"one line", u"one line"},
        {u"\n\n", u""},
    };
    for (const Row& row : rows) {
        CAPTURE(toUtf8(row.text));
        // Both sides are compared as UTF-8, so a failed check prints readable text.
        CHECK(toUtf8(oneLine(row.text)) == toUtf8(row.line));
    }
}
