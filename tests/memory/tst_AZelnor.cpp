/*
 * Checks the texts and decisions around releasing memory against fixed expectations, mostly as
 * tables whose row name is reported with a failure. The memory report gets its figures from a fake
 * platform, and a fake event loop records the messages, so both must exist before
 * BuildMemoryReport is called. The stop, option, threshold and echo cases pass their values in
 * directly and need no fakes. Expected strings are in Japanese, except where InLanguage selects
 * English.
 */
#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"

#include "InLanguage.h"
#include "TestText.h"

#include <algorithm>

namespace {
// The figures arrive already formatted, so each row spells out its own padding. A number fills at
// least seven places before "MB", as in "   4.00MB", and grows wider rather than lose a digit, as
// in "10000.00MB".
std::u16string reportText(const std::u16string& total, const std::u16string& free, const std::u16string& usage)
{
    return std::u16string(u"総物理メモリ = ") + total + std::u16string(u"\r\n空物理メモリ = ") + free
        + std::u16string(u"\r\nメモリ使用量 =   ") + usage + std::u16string(u" %");
}
constexpr int64_t KB = 1024;
// The 64-bit type carries the products below: 2048 * MiB is 2147483648, one more than a 32-bit int
// can hold.
constexpr int64_t MiB = 1024 * 1024;
} // namespace

TEST_CASE("report")
{
    struct Row {
        const char* name;
        int64_t total;
        int64_t avail;
        std::u16string expected;
    };
    // Usage is 100 less the free share, and it is the free share that loses its fraction: 32768 of
    // 130132 KB is 25.18 %, cut to 25, so the report says 75, where truncating the used share
    // itself would give 74. Both figures drop to whole kilobytes first: 3071 and 2047 bytes become
    // 2 KB and 1 KB, hence 50 and not 34.
    const Row rows[] = {
        {"127 MB machine, 32 MB free; usage truncates", 130132 * KB, 32768 * KB,
         reportText(u" 127.08MB", u"  32.00MB", u"75")},
        {"free under 1 MB has no leading zero", 130132 * KB, 512 * KB, reportText(u" 127.08MB", u"    .50MB", u"100")},
        {"halves round away from zero", 130132 * KB, 128 * KB, reportText(u" 127.08MB", u"    .13MB", u"100")},
        {"24 GB machine keeps every digit", int64_t(25324892160), int64_t(24190099456),
         reportText(u"24151.70MB", u"23069.48MB", u"5")},
        {"10000 MB loses no leading digit", 10000 * 1024 * KB, 5000 * 1024 * KB,
         reportText(u"10000.00MB", u"5000.00MB", u"50")},
        {"1 TiB", int64_t(1) * 1024 * 1024 * 1024 * 1024, int64_t(0),
         reportText(u"1048576.00MB", u"    .00MB", u"100")},
        {"bytes under a kilobyte are dropped", 2 * KB + 1023, KB + 1023, reportText(u"    .00MB", u"    .00MB", u"50")},
        {"everything free", 4096 * KB, 4096 * KB, reportText(u"   4.00MB", u"   4.00MB", u"0")},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        // New fakes for each row keep the message list empty at the start, so the last check of
        // the loop speaks for this row alone.
        FakePlatform fake;
        FakeEventLoop events;
        fake.memory = os::MEMORYSTATUS{row.total, row.avail, 0, 0};
        int64_t totalPhys = 0;
        CHECK(BuildMemoryReport(totalPhys) == row.expected);
        // The total handed back is the exact byte count, not the kilobyte figure used in the text:
        // the row with 2 * KB + 1023 must return 3071.
        CHECK(totalPhys == row.total);
        CHECK(events.messages.empty());
    }
}

TEST_CASE("failedQueryEndsWithMessage")
{
    struct Row {
        const char* name;
        bool readable;
        int64_t total;
    };
    // A total of 1023 bytes is 0 whole kilobytes, which leaves nothing to divide by for the usage,
    // so it has to end the same way as a zero total or a failed query.
    const Row rows[] = {
        {"total under 1024 bytes", true, int64_t(1023)},
        {"zero total", true, int64_t(0)},
        {"figures unreadable", false, int64_t(0)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        // An empty optional stands for a query that failed, which differs from one that succeeded
        // and gave zeros; both must be refused.
        fake.memory = row.readable ? std::optional(os::MEMORYSTATUS{row.total, 0, 0, 0}) : std::nullopt;
        // The end of the program surfaces here as an exception, which lets the test go on to look
        // at the one message shown before it and at the recorded end.
        CHECK_THROWS_AS(BuildMemoryReport(), ProgramEnded);
        CHECK(events.messages.size() == size_t{1});
        CHECK(events.messages[0].text == std::u16string(u"メモリ情報を取得できませんでした"));
        CHECK(events.messages[0].title == std::u16string(u"Zelnor"));
        CHECK(fake.endedWith.has_value());
    }
}

TEST_CASE("stopTexts")
{
    struct Row {
        const char* name;
        // The three enums are kept as int in the table and turned back into their own types when
        // the result is filled in below.
        int stop;
        int limit;
        int failure;
        int64_t claimed;
        std::u16string message;
        std::u16string summary;
        std::u16string line;
    };
    // The stop kind decides which other fields the texts use. Refused quotes the need, the
    // reserve, the room and the limit; Stopped quotes the claimed part, the reserve and the limit;
    // Failed takes its wording from the failure and has no limit. Where nothing was claimed the
    // texts say so, and otherwise they say that all of it was released.
    const Row rows[] = {
        {"refused inside a small cgroup", int(ReleaseStop::Refused), int(HeadroomLimit::Cgroup),
         int(ReleaseFailure::None), int64_t(0),
         std::u16string(u"メモリ開放を中止しました。\n\n開放には 12076 MB が必要ですが、\n予備の 102 MB を残すと\n"
                        u"空きは 820 MB しかありません。\n（cgroup の上限）\n\nメモリは何も確保していません。"),
         std::u16string(u"必要 12076 MB に対し\n予備を除く空き 820 MB\n（cgroup の上限）"),
         std::u16string(u"メモリ開放を中止しました: 必要 12076 MB に対し、予備を除く空き 820 MB（cgroup の上限）。")},
        {"refused under strict overcommit", int(ReleaseStop::Refused), int(HeadroomLimit::Commit),
         int(ReleaseFailure::None), int64_t(0),
         std::u16string(u"メモリ開放を中止しました。\n\n開放には 12076 MB が必要ですが、\n予備の 102 MB を残すと\n"
                        u"空きは 820 MB しかありません。\n（コミット上限）\n\nメモリは何も確保していません。"),
         std::u16string(u"必要 12076 MB に対し\n予備を除く空き 820 MB\n（コミット上限）"),
         std::u16string(u"メモリ開放を中止しました: 必要 12076 MB に対し、予備を除く空き 820 MB（コミット上限）。")},
        {"stopped part-way by available memory", int(ReleaseStop::Stopped), int(HeadroomLimit::Memory),
         int(ReleaseFailure::None), 2048 * MiB,
         std::u16string(u"メモリ開放を中止しました。\n\n12076 MB のうち 2048 MB を\n確保したところで、\n"
                        u"空きメモリ（スワップを含む）が\n予備の 102 MB に近づきました。\n\n"
                        u"確保したメモリはすべて解放しました。"),
         std::u16string(u"2048 / 12076 MB で中止\n（空きメモリ）\nすべて解放しました"),
         std::u16string(u"メモリ開放を中止しました: 2048 / 12076 MB で中止（空きメモリ）、すべて解放しました。")},
        {"the system refused part-way", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::PopulateRefused), 512 * MiB,
         std::u16string(u"メモリ開放を中止しました。\n\nシステムがメモリの確保を断りました。\n"
                        u"12076 MB のうち 512 MB を確保していました。\n\n確保したメモリはすべて解放しました。"),
         std::u16string(u"確保を断られました\n512 / 12076 MB で中止\nすべて解放しました"),
         std::u16string(u"メモリ開放を中止しました: 確保を断られました、512 / 12076 MB で中止、すべて解放しました。")},
        {"the system ended the claim part-way", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::EndedBySystem), 512 * MiB,
         std::u16string(u"メモリ開放を中止しました。\n\nシステムが確保を打ち切りました\n（メモリの上限か不足）。\n"
                        u"12076 MB のうち 512 MB を確保していました。\n\n確保したメモリはすべて解放しました。"),
         std::u16string(u"システムが打ち切り\n512 / 12076 MB で中止\nすべて解放しました"),
         std::u16string(u"メモリ開放を中止しました: システムが打ち切り（メモリの上限か不足）、512 / 12076 MB で中止、"
                        u"すべて解放しました。")},
        {"the claim stopped coming in", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::Stalled), 512 * MiB,
         std::u16string(u"メモリ開放を中止しました。\n\n確保が進まなくなったため、\n打ち切りました。\n"
                        u"12076 MB のうち 512 MB を確保していました。\n\n確保したメモリはすべて解放しました。"),
         std::u16string(u"確保が進みません\n512 / 12076 MB で中止\nすべて解放しました"),
         std::u16string(
             u"メモリ開放を中止しました: 確保が進まなくなりました、512 / 12076 MB で中止、すべて解放しました。")},
        {"figures unreadable before claiming", int(ReleaseStop::Failed), int(HeadroomLimit::None),
         int(ReleaseFailure::HeadroomUnreadable), int64_t(0),
         std::u16string(u"メモリ開放を中止しました。\n\nメモリの空き状況を読み取れませんでした。\n\n"
                        u"メモリは何も確保していません。"),
         std::u16string(u"空き状況を読めません\n何も確保していません"),
         std::u16string(u"メモリ開放を中止しました: 空き状況を読めません、何も確保していません。")},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        ReleaseResult r;
        r.stop = ReleaseStop(row.stop);
        r.limit = HeadroomLimit(row.limit);
        r.failure = ReleaseFailure(row.failure);
        r.neededBytes = 12662446240; // the release of a 24 GB machine
        // The odd third of a megabyte makes the rounding visible: 820.33 must read as 820, while
        // the need above, about 12075.85, must read as 12076.
        r.roomBytes = 820 * MiB + MiB / 3;
        r.reserveBytes = 102 * MiB;
        // Apart from the claimed amount, the byte figures are the same for all rows, so rows whose
        // texts do not mention the room or the reserve also show that these stay out.
        r.claimedBytes = row.claimed;
        CHECK(StopMessage(r) == row.message);
        CHECK(StopSummary(r) == row.summary);
        CHECK(StopLine(r) == row.line);
        // No row.line of the box is a lone ending ("た。"), and none is long enough
        // for the box to wrap it somewhere of its own choosing.
        for (const std::u16string& l : split(row.message, u'\n', true)) {
            // The messages hold blank lines between paragraphs, which would fail the lower bound;
            // the true passed to split leaves those empty pieces out. Lengths are in UTF-16 units,
            // so a Japanese character counts as one here.
            CHECK_MESSAGE((l.size() >= 5 && l.size() <= 30), toUtf8(l));
        }
        // Two line ends at most means a summary of no more than three lines.
        CHECK(std::count(row.summary.begin(), row.summary.end(), u'\n') <= 2);
    }
}

TEST_CASE("unexpectedErrorKeepsItsWords")
{
    ReleaseResult r;
    r.stop = ReleaseStop::Failed;
    r.failure = ReleaseFailure::Unexpected;
    r.neededBytes = 100 * MiB;
    r.detail = std::u16string(u"Resource temporarily unavailable");
    CHECK(contains(StopMessage(r), u"予期しないエラーが起きました。\n（Resource temporarily unavailable）"));
    // The system's own words appear in the message and the single line but not in the short
    // summary. The claimed amount is never set here, and the text reads it as nothing claimed.
    CHECK(StopSummary(r) == std::u16string(u"予期しないエラー\n何も確保していません"));
    CHECK(StopLine(r).ends_with(u"（Resource temporarily unavailable）。"));
    // A negative room (already inside the reserve) reads as none at all.
    r.stop = ReleaseStop::Refused;
    r.limit = HeadroomLimit::Memory;
    // Failure and detail still hold their values from above, so this also shows that a refusal is
    // worded from the stop kind and the limit, whatever the failure says.
    r.roomBytes = -5 * MiB;
    CHECK(contains(StopSummary(r), u"予備を除く空き 0 MB"));
}

TEST_CASE("infoOptions")
{
    struct Row {
        const char* name;
        std::vector<std::u16string> arguments;
        int expected;
    };
    // An option counts wherever it stands among the arguments, but only as a whole argument in
    // exact case: "--helpme", "-H" and "--Version" are near misses that must not be taken for a
    // request.
    const Row rows[] = {
        {"nothing", std::vector<std::u16string>(), int(InfoRequest::None)},
        {"--help", std::vector<std::u16string>{u"--help"}, int(InfoRequest::Help)},
        {"-h", std::vector<std::u16string>{u"-h"}, int(InfoRequest::Help)},
        {"--version", std::vector<std::u16string>{u"--version"}, int(InfoRequest::Version)},
        {"after the switch", std::vector<std::u16string>{u"/AUTO=1", u"--help"}, int(InfoRequest::Help)},
        {"the switch alone", std::vector<std::u16string>{u"/AUTO=1"}, int(InfoRequest::None)},
        {"other options start the program", std::vector<std::u16string>{u"--helpme", u"-H", u"/?", u"--Version"},
         int(InfoRequest::None)},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(int(InfoRequested(row.arguments)) == row.expected);
    }
}

TEST_CASE("versionText")
{
    // The whole text is compared, final line end included, so a change of version, year or holder
    // has to be made here in both languages.
    CHECK(VersionText() == std::u16string(u"Zelnor 3.00\nCopyright (C) 2026 Zelnor 開発チーム\n"));
    {
        // One name per language: the English one agrees with the licence.
        const InLanguage english(UiLanguage::English);
        CHECK(VersionText() == std::u16string(u"Zelnor 3.00\nCopyright (C) 2026 Zelnor developers\n"));
    }
    // Both programs' usages fit a terminal of 80 columns (a wide character takes two).
    for (const std::u16string& usage : {UsageText(), HeadlessUsageText()}) {
        for (const std::u16string& line : split(usage, u'\n')) {
            int columns = 0;
            for (const char16_t c : line) {
                // Everything from U+1100 up is charged two columns, so 40 Japanese characters fill
                // a line. Narrow characters above that point, such as an en dash, are charged two
                // as well, so for them the count errs towards rejecting a line.
                columns += c >= 0x1100 ? 2 : 1;
            }
            CHECK_MESSAGE(columns <= 80, toUtf8(line));
        }
    }
}

// Where free swap does not count as room (Windows), the message does not say it does.
TEST_CASE("memory wording follows what counted as room")
{
    ReleaseResult r;
    r.stop = ReleaseStop::Stopped;
    r.limit = HeadroomLimit::Memory;
    r.neededBytes = 8192 * MiB;
    r.claimedBytes = 768 * MiB;
    r.reserveBytes = 1638 * MiB;
    // swapCounted has not been touched yet, so this check also fixes its default: swap counts as
    // room unless the result says otherwise.
    CHECK(contains(StopMessage(r), u"空きメモリ（スワップを含む）が\n"));
    r.swapCounted = false;
    CHECK(contains(StopMessage(r), u"確保したところで、\n空きメモリが\n予備の 1638 MB に近づきました。"));
    // The word for swap must be gone from the entire message, not just from the sentence checked
    // above.
    CHECK(!contains(StopMessage(r), u"スワップ"));
}

// "/ABOVE=N": a whole number from 1 to 99, spaces after it ignored; the release
// goes ahead from that usage on.
TEST_CASE("thresholdDecision")
{
    struct Row {
        const char* name;
        // No value means the switch was not given, which yields None whatever the usage; an empty
        // value means it was given with nothing after it, which is Malformed.
        std::optional<std::u16string> above;
        int64_t usage;
        ThresholdCheck expected;
    };
    // The comparison includes the threshold itself: with 80, a usage of 79 is Below and 80 is
    // Release. Usage can reach 100 although the threshold stops at 99. Spaces are forgiven only
    // after the number, and only ASCII digits count, so a leading space, a sign or full-width
    // digits make the value Malformed.
    const Row rows[] = {
        {"no switch", std::nullopt, 3, ThresholdCheck::None},
        {"below", u"80", 79, ThresholdCheck::Below},
        {"at", u"80", 80, ThresholdCheck::Release},
        {"above", u"80", 93, ThresholdCheck::Release},
        {"spaces after the number", u"80  ", 80, ThresholdCheck::Release},
        {"one digit", u"5", 4, ThresholdCheck::Below},
        {"the lowest", u"1", 0, ThresholdCheck::Below},
        {"the highest", u"99", 100, ThresholdCheck::Release},
        {"empty", u"", 50, ThresholdCheck::Malformed},
        {"zero", u"0", 50, ThresholdCheck::Malformed},
        {"a hundred", u"100", 50, ThresholdCheck::Malformed},
        {"a space before", u" 80", 50, ThresholdCheck::Malformed},
        {"a sign", u"+8", 50, ThresholdCheck::Malformed},
        {"a minus", u"-8", 50, ThresholdCheck::Malformed},
        {"a decimal", u"8.5", 50, ThresholdCheck::Malformed},
        {"a percent sign", u"80%", 50, ThresholdCheck::Malformed},
        {"full-width digits", u"８０", 50, ThresholdCheck::Malformed},
        {"the next switch's value ran in", u"1 ", 50, ThresholdCheck::Release},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(CheckThreshold(row.above, row.usage) == row.expected);
    }
    // The value is passed with its trailing space and must be printed without it, as /ABOVE=80.
    CHECK(BelowThresholdLine(u"80 ", 42)
          == u"メモリ使用量 42 % が /ABOVE=80 に届かないため、メモリを開放しませんでした。");
    // A malformed value is quoted back, and the text must state the valid range, give examples and
    // say that no memory was released.
    CHECK(MalformedThresholdText(u"abc")
          == u"/ABOVE= の値「abc」が正しくありません。\n1 から 99 までの整数を指定してください。\n"
             u"例: /ABOVE=80 /AUTO=1 または /AUTO=1/ABOVE=80\nメモリは開放していません。");
}

// A value echoed back to a terminal can carry no control sequence of its own.
TEST_CASE("texts echoed back are printable")
{
    struct Row {
        const char* name;
        std::u16string text;
        std::u16string shown;
    };
    const Row rows[] = {
        {"plain text", u"abc 80", u"abc 80"},
        {"Japanese", u"八十", u"八十"},
        {"an escape sequence", u"\x1b[2J8", u"\\x1B[2J8"},
        {"a line end and a tab", u"8\r\n\t0", u"8\\x0D\\x0A\\x090"},
        {"delete and a C1 control", u"\x7f\u009b", u"\\x7F\\u009B"},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        CHECK(Printable(row.text) == row.shown);
    }
    // Printable being right is not enough; this ties it to the message that echoes the value,
    // which the plain "abc" above could not show.
    CHECK(MalformedThresholdText(u"\x1b[2J").starts_with(u"/ABOVE= の値「\\x1B[2J」が正しくありません。"));
}
