/*
 * Drives the splash form through a whole memory release and checks what it shows, how long it
 * pauses and which status it ends with. A FakePlatform, built before the form in each test,
 * supplies the memory figures and records reservations, sleeps and messages. The release runs
 * inside exec(), so a test reads the labels and the records after exec() returns, or from
 * headroomHook while the release is still going. The globals lngTotalPhys and strAutoValue are
 * shared with the code under test and are set again before each test.
 */
#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/qt/PictureBox.h"
#include "windows/frmSplash.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {
// The cast comes before the shift so that products such as 16 * GiB (2 to the power 34) are worked
// out in 64 bits.
constexpr qint64 GiB = qint64(1) << 30;
}

class tst_frmSplash : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a total or switch value
    // left by one test cannot reach the next. The value "1" is what makes the form show its result
    // and pause.
    void init()
    {
        lngTotalPhys = 0;
        strAutoValue = QStringLiteral("1");
    }

    void windowSettings()
    {
        FakePlatform fake;
        frmSplash s;
        QVERIFY(s.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!s.isEnabled()); // takes no input
        QCOMPARE(s.Timer1->interval(), 100);
        QVERIFY(s.Timer1->isActive());
        QCOMPARE(s.Label1->text(), QStringLiteral("メモリ開放中"));
        QCOMPARE(s.Label1->font().pointSizeF(), 20.25);
        QVERIFY(s.Label1->alignment() & Qt::AlignHCenter);
        QVERIFY(!s.Label2->isVisibleTo(&s));
        QVERIFY(s.picPar->isVisibleTo(&s));
        // The sizes come from a layout that scales with the screen, so exact pixels are compared
        // at 96 dpi alone.
        if (s.logicalDpiX() == 96) {
            QCOMPARE(s.size(), QSize(185 + 2, 155 + 2)); // client area plus the thin border
            QCOMPARE(s.picPar->geometry(), QRect(9, 89, 169, 17));
        }
    }

    void runsOneReleaseThenShowsResult()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
        frmSplash s;
        QString headingWhileRunning;
        bool barVisibleWhileRunning = false;
        // Runs at each headroom reading, in the middle of exec(). The two locals are overwritten
        // each time, so they hold what the last reading saw.
        fake.headroomHook = [&](MemoryHeadroom&, int) {
            headingWhileRunning = s.Label1->text();
            barVisibleWhileRunning = s.picPar->isVisible();
            fake.memory->dwAvailPhys = 12 * GiB; // the report after differs from the one before
        };
        QCOMPARE(s.exec(), 0);
        QCOMPARE(headingWhileRunning, QStringLiteral("メモリ開放中"));
        QVERIFY(barVisibleWhileRunning);
        QVERIFY(!s.Timer1->isActive());
        QCOMPARE(fake.reserved.size(), size_t{10}); // one release
        QCOMPARE(s.Label1->text(), QStringLiteral("実行結果"));
        QVERIFY(s.Label2->isVisibleTo(&s));
        QVERIFY(!s.picPar->isVisibleTo(&s));
        // The free figure is the 12 GiB set by the hook, which proves memory is read again after
        // the release: (16384 - 12288) / 16384 gives 25 %. The old 4 GiB would have given 75 %.
        QCOMPARE(s.Label2->text(),
                 QStringLiteral("総物理メモリ = 16384.00MB\n空物理メモリ = 12288.00MB\n"
                                "メモリ使用量 =   25 %"));
        QCOMPARE(fake.sleeps, std::vector<int>{2000});
        QCOMPARE(s.ExitStatus(), 0);
        // The bar reached 100 % before the result was shown.
        const QImage bar = s.picPar->image();
        // The bottom right pixel takes the bar's dark blue when the fill reaches the far edge.
        QCOMPARE(bar.pixel(bar.width() - 1, bar.height() - 1), qRgb(0, 0, 128));
    }

    // A stop is shown as a stop, for longer than a result, and the program
    // ends with status 1 without waiting for anyone.
    void stoppedReleaseIsShownAndFails()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
        // The machine itself has room, but the cgroup leaves 1024 MB. Half of 16384 MB is needed,
        // so the release is refused before it claims anything, and the 922 MB shown agrees with
        // 1024 less a tenth (921.6, rounded).
        fake.headroom->cgroupLimit = 1 * GiB;
        fake.headroom->cgroupUsage = 0;
        frmSplash s;
        QCOMPARE(s.exec(), 1);
        QCOMPARE(s.ExitStatus(), 1);
        QCOMPARE(s.Result().stop, ReleaseStop::Refused);
        QCOMPARE(s.Label1->text(), QStringLiteral("メモリ開放中止"));
        // The longer heading fits its label, a little smaller than the heading was.
        QVERIFY(QFontMetrics(s.Label1->font()).horizontalAdvance(s.Label1->text()) <= s.Label1->contentsRect().width());
        QVERIFY(s.Label1->font().pointSizeF() < 20.25 && s.Label1->font().pointSizeF() >= 16.0);
        QCOMPARE(s.Label2->text(), QStringLiteral("必要 8192 MB に対し\n予備を除く空き 922 MB\n（cgroup の上限）"));
        QVERIFY(s.Label2->isVisibleTo(&s));
        QVERIFY(!s.picPar->isVisibleTo(&s));
        QCOMPARE(fake.sleeps, std::vector<int>{4000}); // never waits for a click
        QVERIFY(fake.messages.empty());
        QCOMPARE(fake.liveRegions, 0);
    }

    // However a release stops, the short text fits the result label: at most
    // three lines, none wider than the label, with the largest figures.
    void stopSummaryFitsTheLabel_data()
    {
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("failure");
        // The enums travel through the table as ints and are cast back in the test. The loops
        // below make ten rows: three limits times two kinds of stop, plus four failures.
        const auto row = [](const char* name, ReleaseStop stop, HeadroomLimit limit, ReleaseFailure failure) {
            QTest::newRow(name) << int(stop) << int(limit) << int(failure);
        };
        for (const auto limit : {HeadroomLimit::Memory, HeadroomLimit::Cgroup, HeadroomLimit::Commit}) {
            row(qPrintable(QStringLiteral("refused %1").arg(int(limit))), ReleaseStop::Refused, limit,
                ReleaseFailure::None);
            row(qPrintable(QStringLiteral("stopped %1").arg(int(limit))), ReleaseStop::Stopped, limit,
                ReleaseFailure::None);
        }
        for (const auto failure : {ReleaseFailure::TotalUnknown, ReleaseFailure::HeadroomUnreadable,
                                   ReleaseFailure::PopulateRefused, ReleaseFailure::Unexpected}) {
            row(qPrintable(QStringLiteral("failed %1").arg(int(failure))), ReleaseStop::Failed, HeadroomLimit::None,
                failure);
        }
    }
    void stopSummaryFitsTheLabel()
    {
        QFETCH(int, stop);
        QFETCH(int, limit);
        QFETCH(int, failure);
        FakePlatform fake;
        frmSplash s;
        ReleaseResult r;
        r.stop = ReleaseStop(stop);
        r.limit = HeadroomLimit(limit);
        r.failure = ReleaseFailure(failure);
        // Shifting by 20 turns megabytes into bytes, so the texts must find room for five-digit
        // megabyte figures. The 64-bit type is needed because 99999 << 20 does not fit in 32 bits.
        r.neededBytes = int64_t{99999} << 20; // a 200 GB machine
        r.roomBytes = int64_t{99998} << 20;
        r.reserveBytes = int64_t{19999} << 20;
        r.claimedBytes = int64_t{99998} << 20;
        r.detail = QStringLiteral("a long error text that only standard error shows in full");
        const QStringList lines = StopSummary(r).split('\n');
        QVERIFY(lines.size() <= 3);
        const QFontMetrics metrics(s.Label2->font());
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= s.Label2->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2 px").arg(line).arg(metrics.horizontalAdvance(line))));
        }
        // Width was checked line by line; this checks that the lines together also fit in height.
        QVERIFY(lines.size() * metrics.lineSpacing() <= s.Label2->contentsRect().height());
    }

    // The heading and the result are read by screen readers as they are shown.
    void readableByScreenReaders()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
        frmSplash s;
        QCOMPARE(s.exec(), 0);
        QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(s.Label1);
        QAccessibleInterface* result = QAccessible::queryAccessibleInterface(s.Label2);
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(s.picPar);
        QVERIFY(heading && result && bar);
        QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("実行結果"));
        QVERIFY(result->text(QAccessible::Name).startsWith(QStringLiteral("総物理メモリ = 16384.00MB")));
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("進行状況"));
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 100);
    }

    void withoutAutoValueNoResultPause()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
        // Overrides the "1" from init(). Without it the form ends with no pause and its heading
        // still reads as it did during the release.
        strAutoValue.clear();
        frmSplash s;
        s.exec();
        QVERIFY(fake.sleeps.empty());
        QCOMPARE(s.Label1->text(), QStringLiteral("メモリ開放中"));
    }

    void ignoresCloseAndKeys()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
        frmSplash s;
        // The stopped timer keeps the form idle, so what follows tests the key and reject() alone.
        // QDialog sends both Escape and a close request through reject(), hence the direct call.
        s.Timer1->stop();
        s.show();
        QTest::keyClick(&s, Qt::Key_Escape);
        s.reject();
        QVERIFY(s.isVisible());
        QVERIFY(fake.reserved.empty());
    }
};

// The test class is defined in this source file, so the moc output included below has to be
// compiled together with it.
QTEST_MAIN(tst_frmSplash)
#include "tst_frmSplash.moc"
