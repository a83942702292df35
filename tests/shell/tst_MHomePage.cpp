#include "FakePlatform.h"
#include "shell/MHomePage.h"

#include <QTest>

class tst_MHomePage : public QObject {
    Q_OBJECT
private slots:
    void browserDriving_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<int>("waits");
        QTest::addColumn<bool>("madeVisible");
        QTest::newRow("ready at once") << "ready" << 0 << true;
        QTest::newRow("ready after three waits") << "busy3" << 3 << true;
        QTest::newRow("busy throughout") << "busy" << 20 << true;
        QTest::newRow("busy cannot be read") << "unreadable" << 20 << true;
        QTest::newRow("navigation fails") << "navfails" << 0 << true;
        QTest::newRow("no browser object") << "none" << 20 << false;
    }
    void browserDriving()
    {
        QFETCH(QString, browser);
        QFETCH(int, waits);
        QFETCH(bool, madeVisible);
        FakePlatform fake;
        fake.App.OleRequestPendingTimeout = 12345;
        if (browser == QLatin1String("busy3")) {
            fake.browser.busyReadsLeft = 3;
        } else if (browser == QLatin1String("busy")) {
            fake.browser.busyReadsLeft = 1000;
        } else if (browser == QLatin1String("unreadable")) {
            fake.browser.busyReadFails = true;
        } else if (browser == QLatin1String("navfails")) {
            fake.browser.navigateFails = true;
        } else if (browser == QLatin1String("none")) {
            fake.objectCreationFails = true;
        }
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
