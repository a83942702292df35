#include "FakePlatform.h"
#include "shell/MHomePage.h"

#include <QTest>

class tst_MHomePage : public QObject {
    Q_OBJECT
private slots:
    void browserDriving_data()
    {
        QTest::addColumn<int>("busyReads"); // "Busy" reads true this many times
        QTest::addColumn<bool>("busyUnreadable");
        QTest::addColumn<bool>("navigateFails");
        QTest::addColumn<bool>("noObject");
        QTest::addColumn<int>("waits");
        QTest::addColumn<bool>("madeVisible");
        QTest::newRow("ready at once") << 0 << false << false << false << 0 << true;
        QTest::newRow("ready after three waits") << 3 << false << false << false << 3 << true;
        QTest::newRow("busy throughout") << 1000 << false << false << false << 20 << true;
        QTest::newRow("busy cannot be read") << 0 << true << false << false << 20 << true;
        QTest::newRow("navigation fails") << 0 << false << true << false << 0 << true;
        QTest::newRow("no browser object") << 0 << false << false << true << 20 << false;
    }
    void browserDriving()
    {
        QFETCH(int, busyReads);
        QFETCH(bool, busyUnreadable);
        QFETCH(bool, navigateFails);
        QFETCH(bool, noObject);
        QFETCH(int, waits);
        QFETCH(bool, madeVisible);
        FakePlatform fake;
        fake.App.OleRequestPendingTimeout = 12345;
        fake.browser.busyReadsLeft = busyReads;
        fake.browser.busyReadFails = busyUnreadable;
        fake.browser.navigateFails = navigateFails;
        fake.objectCreationFails = noObject;
        OpenHomePage(QStringLiteral("https://zelnor.example.org/"));
        QCOMPARE(fake.createdObjects, QStringList{QStringLiteral("InternetExplorer.application")});
        QCOMPARE(fake.sleeps, std::vector<int>(size_t(waits), 100));
        QCOMPARE(fake.browser.visible, madeVisible);
        if (madeVisible) {
            QCOMPARE(fake.browser.calls.first(), QStringLiteral("Navigate https://zelnor.example.org/"));
            QCOMPARE(fake.browser.calls.last(), QStringLiteral("put Visible=true"));
            QVERIFY(fake.browser.destroyed); // released before returning
        }
        QCOMPARE(fake.doEvents, 1);
        QCOMPARE(fake.App.OleRequestPendingTimeout, 12345); // restored, whatever failed
        QCOMPARE(fake.App.OleServerBusyMsgText, QStringLiteral("もうしばらくお待ち下さい"));
        QVERIFY(!fake.endedWith);
    }

    void timeoutIsRaisedWhileDriving()
    {
        FakePlatform fake;
        fake.App.OleRequestPendingTimeout = 5000;
        fake.browser.busyReadsLeft = 2;
        std::vector<int> timeoutsWhileWaiting;
        fake.sleepHook = [&](int) { timeoutsWhileWaiting.push_back(fake.App.OleRequestPendingTimeout); };
        OpenHomePage(QStringLiteral("https://zelnor.example.org/"));
        QCOMPARE(timeoutsWhileWaiting, (std::vector<int>{600000, 600000}));
        QCOMPARE(fake.App.OleRequestPendingTimeout, 5000);
    }
};

QTEST_GUILESS_MAIN(tst_MHomePage)
#include "tst_MHomePage.moc"
