#include "platform/NumberFormat.h"

#include <QTest>

class tst_NumberFormat : public QObject {
    Q_OBJECT
private slots:
    void patterns_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("minInt");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hundredths ordinary") << 127.08203125 << 0 << 2 << "127.08";
        QTest::newRow("hundredths under one has no leading zero") << 0.5 << 0 << 2 << ".50";
        QTest::newRow("hundredths half rounds away from zero") << 0.125 << 0 << 2 << ".13";
        QTest::newRow("hundredths half below rounds down") << 0.1240234375 << 0 << 2 << ".12";
        QTest::newRow("hundredths carry through nines") << 99.995 << 0 << 2 << "100.00";
        QTest::newRow("hundredths zero") << 0.0 << 0 << 2 << ".00";
        QTest::newRow("hundredths no group separators") << 1048576.0 << 0 << 2 << "1048576.00";
        QTest::newRow("hundredths negative half away") << -0.125 << 0 << 2 << "-.13";
        QTest::newRow("whole half up") << 2.5 << 1 << 0 << "3";
        QTest::newRow("whole half of 64 MB machine") << 63.54296875 << 1 << 0 << "64";
        QTest::newRow("whole zero keeps a digit") << 0.4 << 1 << 0 << "0";
        QTest::newRow("whole negative half away") << -2.5 << 1 << 0 << "-3";
        QTest::newRow("two digits pads") << 0.0 << 2 << 0 << "00";
        QTest::newRow("two digits keeps longer") << 123.0 << 2 << 0 << "123";
        // 0.285 is stored as 0.28499999999999998...: the exact value decides, not the decimal look.
        QTest::newRow("binary value below the half") << 0.285 << 0 << 2 << ".28";
    }
    void patterns()
    {
        QFETCH(double, value);
        QFETCH(int, minInt);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(FormatNumber(value, minInt, decimals), expected);
    }

    void namedPatterns()
    {
        QCOMPARE(FormatWhole(1023.5), QStringLiteral("1024"));
        QCOMPARE(FormatHundredths(32.0), QStringLiteral("32.00"));
        QCOMPARE(FormatTwoDigits(0.0), QStringLiteral("00"));
    }
};

QTEST_GUILESS_MAIN(tst_NumberFormat)
#include "tst_NumberFormat.moc"
