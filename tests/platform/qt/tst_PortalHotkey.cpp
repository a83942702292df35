// The hotkey through the desktop portal's global shortcuts, against a portal of
// the test's own (fake_portal.py) on a private session bus: what is asked for,
// a press delivered, a key given back, the user's refusal and a portal that
// binds nothing told through Refused, and no portal at all.

#include "platform/qt/PortalHotkey.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_PortalHotkey : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
    std::unique_ptr<QProcess> m_portal;
    int m_connections = 0;

    QString logPath() const { return m_dir.filePath(QStringLiteral("portal.log")); }
    QStringList logged() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("zelnor-test-%1").arg(++m_connections));
    }
    // The fake portal, answering BindShortcuts as `bind` says; false when it
    // did not take its name.
    bool startPortal(const QString& bind)
    {
        QFile::remove(logPath());
        m_portal = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("FAKE_PORTAL_BIND"), bind);
        env.insert(QStringLiteral("FAKE_PORTAL_LOG"), logPath());
        m_portal->setProcessEnvironment(env);
        m_portal->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_portal->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZELNOR_FAKE_PORTAL)});
        QDBusConnection bus = connect();
        for (int i = 0; i < 100; ++i) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void stopPortal()
    {
        if (m_portal) {
            m_portal->kill();
            m_portal->waitForFinished();
            m_portal.reset();
        }
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            || QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QStringLiteral("import dbus, gi")})
                != 0) {
            QSKIP("dbus-daemon, python3-dbus and python3-gi are needed");
        }
        // A bus of the test's own that starts nothing by activation: no portal
        // of the machine's answers in the place of the test's.
        QFile conf(m_dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                  "</policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        conf.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                     QStringLiteral("--nosyslog"), QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        stopPortal();
        m_bus.kill();
        m_bus.waitForFinished();
    }
    void cleanup() { stopPortal(); }

    void triggers_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("F key") << "Ctrl+Alt+Shift+F11"
                               << "CTRL+ALT+SHIFT+F11";
        QTest::newRow("letter") << "Meta+A"
                                << "LOGO+a";
        QTest::newRow("digit") << "Ctrl+Alt+5"
                               << "CTRL+ALT+5";
        QTest::newRow("page") << "Alt+PgDown"
                              << "ALT+Page_Down";
        QTest::newRow("insert") << "Ctrl+Ins"
                                << "CTRL+Insert";
        QTest::newRow("space") << "Ctrl+Meta+Space"
                               << "CTRL+LOGO+space";
        QTest::newRow("scroll lock alone") << "ScrollLock"
                                           << "Scroll_Lock";
        QTest::newRow("arrow") << "Ctrl+Shift+Up"
                               << "CTRL+SHIFT+Up";
    }
    void triggers()
    {
        QFETCH(QString, keys);
        QFETCH(QString, trigger);
        const auto hotkey = desktop::ParseHotkey(keys.toStdString());
        QVERIFY(hotkey);
        QCOMPARE(qtforms::PortalHotkey::Trigger(*hotkey), trigger);
    }

    void noPortalNoHotkey() { QVERIFY(!qtforms::PortalHotkey::Offered(connect())); }

    // Asked for with its preferred trigger; a press comes to the program; the
    // key given back closes the session; another key is a session of its own.
    void boundPressedGivenBack()
    {
        QVERIFY(startPortal(QStringLiteral("ok")));
        QVERIFY(qtforms::PortalHotkey::Offered(connect()));
        qtforms::PortalHotkey hotkey(connect());
        int presses = 0;
        QStringList refusals;
        hotkey.Refused = [&](const std::u16string& why) { refusals << QString::fromStdU16String(why); };
        QVERIFY(hotkey.Set(desktop::ParseHotkey("Ctrl+Alt+Shift+F11"), [&] { ++presses; }).empty());
        QTRY_COMPARE(presses, 1);
        QVERIFY(refusals.isEmpty());
        const QStringList asked = logged();
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked[0].startsWith(QStringLiteral("session ")));
        QCOMPARE(asked[1], QStringLiteral("bind release-now CTRL+ALT+SHIFT+F11 今すぐメモリを開放"));
        QVERIFY(hotkey.Set(std::nullopt, nullptr).empty());
        QTRY_VERIFY(logged().last().startsWith(QStringLiteral("close ")));
        // Another key: a new session, asked afresh.
        QVERIFY(hotkey.Set(desktop::ParseHotkey("Meta+R"), [&] { ++presses; }).empty());
        QTRY_COMPARE(presses, 2);
        QCOMPARE(logged().last(), QStringLiteral("bind release-now LOGO+r 今すぐメモリを開放"));
    }

    void refusedLater_data()
    {
        QTest::addColumn<QString>("bind");
        QTest::addColumn<QString>("told");
        QTest::newRow("the user said no") << "cancel"
                                          << "デスクトップで Ctrl+Alt+F11 の登録が取り消されました";
        QTest::newRow("bound nothing") << "none"
                                       << "デスクトップが Ctrl+Alt+F11 をホットキーにすることを断りました";
    }
    void refusedLater()
    {
        QFETCH(QString, bind);
        QFETCH(QString, told);
        QVERIFY(startPortal(bind));
        qtforms::PortalHotkey hotkey(connect());
        int presses = 0;
        QStringList refusals;
        hotkey.Refused = [&](const std::u16string& why) { refusals << QString::fromStdU16String(why); };
        QVERIFY(hotkey.Set(desktop::ParseHotkey("Ctrl+Alt+F11"), [&] { ++presses; }).empty());
        QTRY_COMPARE(refusals, QStringList{told});
        QTest::qWait(500);
        QCOMPARE(presses, 0);
    }

    // The portal gone between the check and the call: told at once.
    void portalGone()
    {
        qtforms::PortalHotkey hotkey(connect());
        const std::u16string why = hotkey.Set(desktop::ParseHotkey("Ctrl+Alt+F11"), [] {});
        QVERIFY(QString::fromStdU16String(why).startsWith(
            QStringLiteral("デスクトップのポータルにホットキーを頼めません")));
    }
};

QTEST_GUILESS_MAIN(tst_PortalHotkey)
#include "tst_PortalHotkey.moc"
