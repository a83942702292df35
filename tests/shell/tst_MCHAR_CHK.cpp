/*
 * Checks 1-based text search: FindText hands back a position and a match count through its last
 * two arguments, and InStr returns a position at or after a given start. Mode 0 stops at the first
 * match, while the nonzero modes tried here count the matches and report where the last one
 * begins. Both answer 0 when nothing matches.
 */
#include "shell/MCHAR_CHK.h"

#include "TestText.h"

TEST_CASE("findText")
{
    struct Row {
        const char* name;
        int mode;
        std::u16string text;
        std::u16string find;
        int position;
        int count;
    };
    // In "aaa" the piece "aa" matches at 1 and at 2, so a counting search moves on by one
    // character after a match, not by the length of the piece.
    const Row rows[] = {
        {"last backslash", 1, u"C:\\A\\B.TXT", u"\\", 5, 2},
        {"first backslash", 0, u"C:\\A\\B.TXT", u"\\", 3, 1},
        {"parent steps", 1, u"..\\..\\DOC\\X.HLP", u"..\\", 4, 2},
        {"overlaps count", 1, u"aaa", u"aa", 2, 2},
        {"first of overlaps", 0, u"aaa", u"aa", 1, 1},
        {"absent, counting", 1, u"C:\\A", u"/", 0, 0},
        {"absent, first", 0, u"C:\\A", u"/", 0, 0},
        {"case matters", 1, u"edit.exe /x", u".EXE ", 0, 0},
        {"other modes count too", -7, u"abab", u"b", 4, 2},
        {"empty text", 1, u"", u"a", 0, 0},
        {"empty piece, counting", 1, u"abc", u"", 3, 3},
        {"empty piece in empty text", 0, u"", u"", 0, 0},
        {"whole text", 1, u"abc", u"abc", 1, 1},
        {"piece longer than text", 1, u"ab", u"abc", 0, 0},
        {"wide characters", 1, u"メモリ／メモリ", u"メモリ", 5, 2},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        // Starting from -1 shows that a result of 0 was really written.
        int32_t p = -1;
        int32_t c = -1;
        FindText(static_cast<int16_t>(row.mode), row.text, row.find, p, c);
        CHECK(p == row.position);
        CHECK(c == row.count);
    }
}

TEST_CASE("inStrBounds")
{
    CHECK(InStr(1, std::u16string(u"abc"), std::u16string(u"c")) == 3);
    CHECK(InStr(3, std::u16string(u"abc"), std::u16string(u"c")) == 3);
    CHECK(InStr(4, std::u16string(u"abc"), std::u16string(u"c")) == 0); // past the end
    CHECK(InStr(0, std::u16string(u"abc"), std::u16string(u"a")) == 0);
    CHECK(InStr(2, std::u16string(u"abc"), std::u16string()) == 2);
}

TEST_CASE("longTextCounts")
{
    // Both results go past 65535, so neither may pass through a 16-bit value on the way.
    const std::u16string text = std::u16string(100000, u'\\');
    int32_t p = 0;
    int32_t c = 0;
    FindText(1, text, std::u16string(u"\\"), p, c);
    CHECK(p == 100000);
    CHECK(c == 100000);
}
