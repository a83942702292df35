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
        if (readable) {
            fake.memory = MEMORYSTATUS{total, 0, 0, 0};
        }
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, BuildMemoryReport());
        QCOMPARE(fake.messages.size(), size_t{1});
        QCOMPARE(fake.messages[0].text, QStringLiteral("メモリ情報を取得できませんでした"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("Zelnor"));
        QVERIFY(fake.endedWith.has_value());
    }
};

QTEST_GUILESS_MAIN(tst_AZelnor)
#include "tst_AZelnor.moc"
