#include "platform/NumberFormat.h"

#include "TestText.h"

TEST_CASE("patterns")
{
    struct Row {
        const char* name;
        double value;
        int minInt;
        int decimals;
        std::u16string expected;
    };
    std::vector<Row> rows;
    rows.push_back({"hundredths ordinary", 127.08203125, 0, 2, u"127.08"});
    rows.push_back({"hundredths under one has no leading zero", 0.5, 0, 2, u".50"});
    rows.push_back({"hundredths half rounds away from zero", 0.125, 0, 2, u".13"});
    rows.push_back({"hundredths half below rounds down", 0.1240234375, 0, 2, u".12"});
    rows.push_back({"hundredths carry through nines", 99.995, 0, 2, u"100.00"});
    rows.push_back({"hundredths zero", 0.0, 0, 2, u".00"});
    rows.push_back({"hundredths no group separators", 1048576.0, 0, 2, u"1048576.00"});
    rows.push_back({"hundredths negative half away", -0.125, 0, 2, u"-.13"});
    rows.push_back({"whole half up", 2.5, 1, 0, u"3"});
    rows.push_back({"whole half of 64 MB machine", 63.54296875, 1, 0, u"64"});
    rows.push_back({"whole zero keeps a digit", 0.4, 1, 0, u"0"});
    rows.push_back({"whole negative half away", -2.5, 1, 0, u"-3"});
    rows.push_back({"two digits pads", 0.0, 2, 0, u"00"});
    rows.push_back({"two digits keeps longer", 123.0, 2, 0, u"123"});
    // 0.285 is stored as 0.28499999999999998...: the exact value decides, not the decimal look.
    rows.push_back({"binary value below the half", 0.285, 0, 2, u".28"});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& value = row.value;
        const auto& minInt = row.minInt;
        const auto& decimals = row.decimals;
        const auto& expected = row.expected;
        CHECK(FormatNumber(value, minInt, decimals) == expected);
    }
}

TEST_CASE("namedPatterns")
{
    CHECK(FormatWhole(1023.5) == std::u16string(u"1024"));
    CHECK(FormatHundredths(32.0) == std::u16string(u"32.00"));
    CHECK(FormatTwoDigits(0.0) == std::u16string(u"00"));
}
