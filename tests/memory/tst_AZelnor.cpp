#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"

#include <QTest>

namespace {
QString reportText(const QString& total, const QString& free, const QString& usage)
{
    return QStringLiteral("総物理メモリ = ") + total + QStringLiteral("\r\n空物理メモリ = ") + free
        + QStringLiteral("\r\nメモリ使用量 =   ") + usage + QStringLiteral(" %");
}
constexpr qint64 KB = 1024;
constexpr qint64 MiB = 1024 * 1024;
} // namespace

class tst_AZelnor : public QObject {
    Q_OBJECT
private slots:
    void init() { lngTotalPhys = 0; }

    void report_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("avail");
        QTest::addColumn<QString>("expected");
        QTest::newRow("127 MB machine, 32 MB free; usage truncates")
            << 130132 * KB << 32768 * KB << reportText(" 127.08MB", "  32.00MB", "75");
        QTest::newRow("free under 1 MB has no leading zero")
            << 130132 * KB << 512 * KB << reportText(" 127.08MB", "    .50MB", "100");
        QTest::newRow("halves round away from zero")
            << 130132 * KB << 128 * KB << reportText(" 127.08MB", "    .13MB", "100");
        QTest::newRow("24 GB machine keeps every digit")
            << qint64(25324892160) << qint64(24190099456) << reportText("24151.70MB", "23069.48MB", "5");
        QTest::newRow("10000 MB loses no leading digit")
            << 10000 * 1024 * KB << 5000 * 1024 * KB << reportText("10000.00MB", "5000.00MB", "50");
        QTest::newRow("1 TiB") << qint64(1) * 1024 * 1024 * 1024 * 1024 << qint64(0)
                               << reportText("1048576.00MB", "    .00MB", "100");
        QTest::newRow("bytes under a kilobyte are dropped")
            << 2 * KB + 1023 << KB + 1023 << reportText("    .00MB", "    .00MB", "50");
        QTest::newRow("everything free") << 4096 * KB << 4096 * KB << reportText("   4.00MB", "   4.00MB", "0");
    }
    void report()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, avail);
        QFETCH(QString, expected);
        FakePlatform fake;
        fake.memory = MEMORYSTATUS{total, avail, 0, 0};
        QCOMPARE(BuildMemoryReport(), expected);
        QCOMPARE(lngTotalPhys, total);
        QVERIFY(fake.messages.empty());
    }

    void failedQueryEndsWithMessage_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("total");
        QTest::newRow("total under 1024 bytes") << true << qint64(1023);
        QTest::newRow("zero total") << true << qint64(0);
        QTest::newRow("figures unreadable") << false << qint64(0);
    }
    void failedQueryEndsWithMessage()
    {
        QFETCH(bool, readable);
        QFETCH(qint64, total);
        FakePlatform fake;
        fake.memory = readable ? std::optional(MEMORYSTATUS{total, 0, 0, 0}) : std::nullopt;
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, BuildMemoryReport());
        QCOMPARE(fake.messages.size(), size_t{1});
        QCOMPARE(fake.messages[0].text, QStringLiteral("メモリ情報を取得できませんでした"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("Zelnor"));
        QVERIFY(fake.endedWith.has_value());
    }

    // What a stop tells, with its figures; the message box lines are broken by
    // hand between phrases, and the short forms carry the same facts.
    void stopTexts_data()
    {
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("failure");
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused inside a small cgroup")
            << int(ReleaseStop::Refused) << int(HeadroomLimit::Cgroup) << int(ReleaseFailure::None) << qint64(0)
            << QStringLiteral("メモリ開放を中止しました。\n\n開放には 12076 MB が必要ですが、\n予備の 102 MB を残すと\n"
                              "空きは 820 MB しかありません。\n（cgroup の上限）\n\nメモリは何も確保していません。")
            << QStringLiteral("必要 12076 MB に対し\n予備を除く空き 820 MB\n（cgroup の上限）")
            << QStringLiteral(
                   "メモリ開放を中止しました: 必要 12076 MB に対し、予備を除く空き 820 MB（cgroup の上限）。");
        QTest::newRow("refused under strict overcommit")
            << int(ReleaseStop::Refused) << int(HeadroomLimit::Commit) << int(ReleaseFailure::None) << qint64(0)
            << QStringLiteral("メモリ開放を中止しました。\n\n開放には 12076 MB が必要ですが、\n予備の 102 MB を残すと\n"
                              "空きは 820 MB しかありません。\n（コミット上限）\n\nメモリは何も確保していません。")
            << QStringLiteral("必要 12076 MB に対し\n予備を除く空き 820 MB\n（コミット上限）")
            << QStringLiteral(
                   "メモリ開放を中止しました: 必要 12076 MB に対し、予備を除く空き 820 MB（コミット上限）。");
        QTest::newRow("stopped part-way by available memory")
            << int(ReleaseStop::Stopped) << int(HeadroomLimit::Memory) << int(ReleaseFailure::None) << 2048 * MiB
            << QStringLiteral("メモリ開放を中止しました。\n\n12076 MB のうち 2048 MB を\n確保したところで、\n"
                              "空きメモリ（スワップを含む）が\n予備の 102 MB に近づきました。\n\n"
                              "確保したメモリはすべて解放しました。")
            << QStringLiteral("2048 / 12076 MB で中止\n（空きメモリ）\nすべて解放しました")
            << QStringLiteral("メモリ開放を中止しました: 2048 / 12076 MB で中止（空きメモリ）、すべて解放しました。");
        QTest::newRow("the system refused part-way")
            << int(ReleaseStop::Failed) << int(HeadroomLimit::None) << int(ReleaseFailure::PopulateRefused) << 512 * MiB
            << QStringLiteral("メモリ開放を中止しました。\n\nシステムがメモリの確保を断りました。\n"
                              "12076 MB のうち 512 MB を確保していました。\n\n確保したメモリはすべて解放しました。")
            << QStringLiteral("確保を断られました\n512 / 12076 MB で中止\nすべて解放しました")
            << QStringLiteral(
                   "メモリ開放を中止しました: 確保を断られました、512 / 12076 MB で中止、すべて解放しました。");
        QTest::newRow("figures unreadable before claiming")
            << int(ReleaseStop::Failed) << int(HeadroomLimit::None) << int(ReleaseFailure::HeadroomUnreadable)
            << qint64(0)
            << QStringLiteral("メモリ開放を中止しました。\n\nメモリの空き状況を読み取れませんでした。\n\n"
                              "メモリは何も確保していません。")
            << QStringLiteral("空き状況を読めません\n何も確保していません")
            << QStringLiteral("メモリ開放を中止しました: 空き状況を読めません、何も確保していません。");
    }
    void stopTexts()
    {
        QFETCH(int, stop);
        QFETCH(int, limit);
        QFETCH(int, failure);
        QFETCH(qint64, claimed);
        QFETCH(QString, message);
        QFETCH(QString, summary);
        QFETCH(QString, line);
        ReleaseResult r;
        r.stop = ReleaseStop(stop);
        r.limit = HeadroomLimit(limit);
        r.failure = ReleaseFailure(failure);
        r.neededBytes = 12662446240; // the release of a 24 GB machine
        r.roomBytes = 820 * MiB + MiB / 3;
        r.reserveBytes = 102 * MiB;
        r.claimedBytes = claimed;
        QCOMPARE(StopMessage(r), message);
        QCOMPARE(StopSummary(r), summary);
        QCOMPARE(StopLine(r), line);
        // No line of the box is a lone ending ("た。"), and none is long enough
        // for the box to wrap it somewhere of its own choosing.
        for (const QString& l : message.split('\n', Qt::SkipEmptyParts)) {
            QVERIFY2(l.size() >= 5 && l.size() <= 30, qPrintable(l));
        }
        QVERIFY(summary.count('\n') <= 2);
    }

    void unexpectedErrorKeepsItsWords()
    {
        ReleaseResult r;
        r.stop = ReleaseStop::Failed;
        r.failure = ReleaseFailure::Unexpected;
        r.neededBytes = 100 * MiB;
        r.detail = QStringLiteral("Resource temporarily unavailable");
        QVERIFY(StopMessage(r).contains(
            QStringLiteral("予期しないエラーが起きました。\n（Resource temporarily unavailable）")));
        QCOMPARE(StopSummary(r), QStringLiteral("予期しないエラー\n何も確保していません"));
        QVERIFY(StopLine(r).endsWith(QStringLiteral("（Resource temporarily unavailable）。")));
        // A negative room (already inside the reserve) reads as none at all.
        r.stop = ReleaseStop::Refused;
        r.limit = HeadroomLimit::Memory;
        r.roomBytes = -5 * MiB;
        QVERIFY(StopSummary(r).contains(QStringLiteral("予備を除く空き 0 MB")));
    }

    void infoOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing") << QStringList() << int(InfoRequest::None);
        QTest::newRow("--help") << QStringList{"--help"} << int(InfoRequest::Help);
        QTest::newRow("-h") << QStringList{"-h"} << int(InfoRequest::Help);
        QTest::newRow("--version") << QStringList{"--version"} << int(InfoRequest::Version);
        QTest::newRow("after the switch") << QStringList{"/AUTO=1", "--help"} << int(InfoRequest::Help);
        QTest::newRow("the switch alone") << QStringList{"/AUTO=1"} << int(InfoRequest::None);
        QTest::newRow("other options start the program")
            << QStringList{"--helpme", "-H", "/?", "--Version"} << int(InfoRequest::None);
    }
    void infoOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, expected);
        QCOMPARE(int(InfoRequested(arguments)), expected);
    }

    void versionText()
    {
        QCOMPARE(VersionText(), QStringLiteral("Zelnor 3.00\nCopyright (C) 2026 Zelnor 開発チーム\n"));
        // The usage fits a terminal of 80 columns (a wide character takes two).
        for (const QString& line : UsageText().split('\n')) {
            int columns = 0;
            for (const QChar c : line) {
                columns += c.unicode() >= 0x1100 ? 2 : 1;
            }
            QVERIFY2(columns <= 80, qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(tst_AZelnor)
#include "tst_AZelnor.moc"
