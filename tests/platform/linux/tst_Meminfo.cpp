/*
 * Checks how the text of /proc/meminfo becomes a memory status in two stages: parseMeminfo turns
 * lines into optional figures in bytes, then memoryStatusFrom derives the status from them or
 * refuses. Either stage may turn bad text down, so the test of malformed input accepts a refusal
 * from both. The parsers for cgroup limits and cgroup membership are checked beside them, on
 * literal text and without touching the real /proc. A test with a _data partner runs once per row,
 * and no state is kept between tests.
 */
#include "platform/linux/Meminfo.h"

#include <QTest>

class tst_Meminfo : public QObject {
    Q_OBJECT
private slots:
    void parsesFiguresInBytes()
    {
        const auto info = parseMeminfo("MemTotal:       24683572 kB\n"
                                       "MemFree:        24200356 kB\n"
                                       "MemAvailable:   24394120 kB\n"
                                       "Buffers:           21576 kB\n"
                                       "SwapTotal:       1048576 kB\n"
                                       "SwapFree:         524288 kB\n"
                                       "CommitLimit:    12341784 kB\n"
                                       "Committed_AS:     372456 kB\n"
                                       "HugePages_Total:       0\n");
        QVERIFY(info);
        // The braces make the multiplication 64-bit: 24683572 kB is 25275977728 bytes, more than a
        // 32-bit int can hold.
        QCOMPARE(*info->memTotal, int64_t{24683572} * 1024);
        QCOMPARE(*info->memAvailable, int64_t{24394120} * 1024);
        QCOMPARE(*info->swapFree, int64_t{524288} * 1024);
        QCOMPARE(*info->committedAs, int64_t{372456} * 1024);
        const auto st = memoryStatusFrom(*info);
        QVERIFY(st);
        QCOMPARE(st->dwTotalPhys, int64_t{24683572} * 1024);
        QCOMPARE(st->dwAvailPhys, int64_t{24394120} * 1024);
        // The page file total follows SwapTotal (1048576 kB) and not CommitLimit (12341784 kB);
        // the sample gives the two different values, so a mix-up would show.
        QCOMPARE(st->dwTotalPageFile, int64_t{1048576} * 1024);
    }

    void availableFallsBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("avail");
        QTest::newRow("MemAvailable used")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\n") << qint64(600 * 1024);
        QTest::newRow("missing MemAvailable means MemFree")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\n") << qint64(100 * 1024);
        // 5000 kB available out of 1000 kB cannot be true, so the figure is dropped and MemFree
        // gives 100 * 1024 = 102400 bytes.
        QTest::newRow("MemAvailable above MemTotal means MemFree")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 5000 kB\n") << qint64(100 * 1024);
    }
    void availableFallsBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, avail);
        const auto info = parseMeminfo(text.toStdString());
        QVERIFY(info);
        const auto st = memoryStatusFrom(*info);
        QVERIFY(st);
        QCOMPARE(st->dwAvailPhys, avail);
    }

    void malformedIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no MemTotal") << QByteArray("MemFree: 100 kB\nMemAvailable: 600 kB\n");
        QTest::newRow("not a number") << QByteArray("MemTotal: lots kB\nMemFree: 100 kB\n");
        QTest::newRow("negative") << QByteArray("MemTotal: -5 kB\nMemFree: 100 kB\n");
        QTest::newRow("no unit") << QByteArray("MemTotal: 1000\nMemFree: 100 kB\n");
        // The number itself is the largest int64_t; it is the conversion from kB, times 1024, that
        // no longer fits.
        QTest::newRow("overflows 64 bits") << QByteArray("MemTotal: 9223372036854775807 kB\nMemFree: 1 kB\n");
        QTest::newRow("binary garbage") << QByteArray("\x01\x02MemTotal:\xff\xfe kB\n", 17);
        // Figures that contradict each other are as good as none.
        QTest::newRow("more free than total") << QByteArray("MemTotal: 1000 kB\nMemFree: 2980 kB\n");
        QTest::newRow("more free than total behind a bad MemAvailable")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 2980 kB\nMemAvailable: 5000 kB\n");
        // 9007199254740991 kB is 2^63 - 1024 bytes, which still fits in 64 bits, so this row fails
        // for exceeding SwapTotal and not for overflowing.
        QTest::newRow("more swap free than swap")
            << QByteArray("MemTotal: 1000 kB\nMemFree: 100 kB\nSwapTotal: 10 kB\nSwapFree: 9007199254740991 kB\n");
    }
    void malformedIsAFailure()
    {
        QFETCH(QByteArray, text);
        const auto info = parseMeminfo(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        // The order matters: the second half dereferences info, which the first half has by then
        // shown to hold a value.
        QVERIFY(!info || !memoryStatusFrom(*info));
    }

    void noAvailableFigureAtAllFails()
    {
        const auto info = parseMeminfo("MemTotal: 1000 kB\n");
        // A lone MemTotal is enough for the parser; it is the second stage that refuses, having
        // neither MemAvailable nor MemFree to report.
        QVERIFY(info);
        QVERIFY(!memoryStatusFrom(*info));
    }

    void cgroupFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("v2 max") << QByteArray("max\n") << false << qint64(0);
        // This is 2^63 - 4096, the largest int64_t rounded down to a 4 KiB page, which cgroup v1
        // reports when no limit is set. It must come out as no limit, not as a huge one.
        QTest::newRow("v1 unlimited") << QByteArray("9223372036854771712\n") << false << qint64(0);
        QTest::newRow("one GiB") << QByteArray("1073741824\n") << true << qint64(1073741824);
        QTest::newRow("garbage") << QByteArray("12ab\n") << false << qint64(0);
    }
    void cgroupFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, limited);
        QFETCH(qint64, limit);
        const auto l = parseCgroupLimit(text.toStdString());
        QCOMPARE(l.has_value(), limited);
        if (limited) {
            QCOMPARE(*l, limit);
        }
    }

    void procCgroupPaths()
    {
        // The v1 line is recognised by "memory" within its comma-separated controllers, and it
        // wins over the v2 line "0::/" that follows it.
        const auto v1 = parseProcCgroup("9:name=systemd:/\n4:cpu,memory:/jobs/a\n0::/\n");
        QVERIFY(v1);
        QCOMPARE(QString::fromStdString(v1->path), QStringLiteral("/jobs/a"));
        QVERIFY(v1->v1);
        const auto v2 = parseProcCgroup("0::/user.slice/app.scope\n");
        QVERIFY(v2);
        QCOMPARE(QString::fromStdString(v2->path), QStringLiteral("/user.slice/app.scope"));
        QVERIFY(!v2->v1);
        QVERIFY(!parseProcCgroup("nonsense\n"));
    }
};

QTEST_GUILESS_MAIN(tst_Meminfo)
#include "tst_Meminfo.moc"
