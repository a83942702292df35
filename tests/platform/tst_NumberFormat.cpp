/*
 * Checks number formatting by comparing whole strings. A table drives FormatNumber with a value, a
 * least count of integer digits and a fixed count of decimals, and a second case pins the results
 * of three named helpers. Ties are expected to round away from zero on the stored binary value.
 */
#include "platform/NumberFormat.h"

#include "TestText.h"

TEST_CASE("patterns")
{
    struct Row {
        const char* name;
        double value;
        // Zero drops the lone 0 before the point (0.5 gives .50), 1 keeps it, and 2 pads to 00. It
        // is a minimum: 123 with 2 stays 123.
        int minInt;
        int decimals;
        std::u16string expected;
    };
    const Row rows[] = {
        {"hundredths ordinary", 127.08203125, 0, 2, u"127.08"},
        {"hundredths under one has no leading zero", 0.5, 0, 2, u".50"},
        {"hundredths half rounds away from zero", 0.125, 0, 2, u".13"},
        {"hundredths half below rounds down", 0.1240234375, 0, 2, u".12"},
        {"hundredths carry through nines", 99.995, 0, 2, u"100.00"},
        {"hundredths zero", 0.0, 0, 2, u".00"},
        {"hundredths no group separators", 1048576.0, 0, 2, u"1048576.00"},
        {"hundredths negative half away", -0.125, 0, 2, u"-.13"},
        {"whole half up", 2.5, 1, 0, u"3"},
        {"whole half of 64 MB machine", 63.54296875, 1, 0, u"64"},
        {"whole zero keeps a digit", 0.4, 1, 0, u"0"},
        {"whole negative half away", -2.5, 1, 0, u"-3"},
        {"two digits pads", 0.0, 2, 0, u"00"},
        {"two digits keeps longer", 123.0, 2, 0, u"123"},
        // 0.285 is stored as 0.28499999999999998...: the exact value decides, not the decimal look.
        {"binary value below the half", 0.285, 0, 2, u".28"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(FormatNumber(row.value, row.minInt, row.decimals) == row.expected);
    }
}

TEST_CASE("namedPatterns")
{
    // A tie: cutting off the fraction would give 1023.
    CHECK(FormatWhole(1023.5) == std::u16string(u"1024"));
    CHECK(FormatHundredths(32.0) == std::u16string(u"32.00"));
    CHECK(FormatTwoDigits(0.0) == std::u16string(u"00"));
}
