#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/PictureBox.h"
#include "windows/frmSplash.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {
constexpr qint64 GiB = qint64(1) << 30;
}

class tst_frmSplash : public QObject {
    Q_OBJECT
private slots:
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
        QCOMPARE(s.Label2->text(),
                 QStringLiteral("総物理メモリ = 16384.00MB\n空物理メモリ = 12288.00MB\n"
                                "メモリ使用量 =   25 %"));
        QCOMPARE(fake.sleeps, std::vector<int>{2000});
        QCOMPARE(s.ExitStatus(), 0);
        // The bar reached 100 % before the result was shown.
        const QImage bar = s.picPar->image();
        QCOMPARE(bar.pixel(bar.width() - 1, bar.height() - 1), qRgb(0, 0, 128));
    }

    void stoppedReleaseStillShowsResultAndFails()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
        fake.headroom->cgroupLimit = 1 * GiB;
        fake.headroom->cgroupUsage = 0;
        frmSplash s;
        QCOMPARE(s.exec(), 1);
        QCOMPARE(s.ExitStatus(), 1);
        QVERIFY(!s.Result().completed);
        QCOMPARE(s.Label1->text(), QStringLiteral("実行結果"));
        QVERIFY(s.Label2->text().startsWith(QStringLiteral("総物理メモリ = 16384.00MB")));
        QCOMPARE(fake.sleeps, std::vector<int>{2000}); // never waits for a click
        QVERIFY(fake.messages.empty());
        QCOMPARE(fake.liveRegions, 0);
    }

    void withoutAutoValueNoResultPause()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 4 * GiB);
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
        s.Timer1->stop();
        s.show();
        QTest::keyClick(&s, Qt::Key_Escape);
        s.reject();
        QVERIFY(s.isVisible());
        QVERIFY(fake.reserved.empty());
    }
};

QTEST_MAIN(tst_frmSplash)
#include "tst_frmSplash.moc"
