/*
 * Checks that waiting and background work leave the user-interface thread handling events, and
 * that displayPlatform names Qt platforms that can really be used. The event loop tests count
 * timer ticks during a wait and compare thread ids. The display tests set the environment through
 * ScopedEnv, point XDG_RUNTIME_DIR at an empty directory and, where a server is wanted, open a
 * listening socket of their own. They then compare the answer of the quick socket check with that
 * of the full handshake.
 */
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtEventLoop.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// Sets an environment variable (a null value unsets it) for the life of the object.
struct ScopedEnv {
    // The old value and whether it existed are saved in the initialisers, before the body changes
    // the variable.
    ScopedEnv(const char* n, const QByteArray& value)
        : name(n)
        , old(qgetenv(n))
        , had(qEnvironmentVariableIsSet(n))
    {
        // Null and empty differ here: QByteArray() removes the variable, while QByteArray("")
        // would set it to an empty string.
        if (value.isNull()) {
            qunsetenv(n);
        } else {
            qputenv(n, value);
        }
    }
    ~ScopedEnv()
    {
        // A variable that was set but empty has to come back as set; the old value alone could not
        // tell that from an unset one.
        if (had) {
            qputenv(name, old);
        } else {
            qunsetenv(name);
        }
    }
    // The pointer is kept, not the text, so the name must outlive the object; the callers below
    // pass string literals.
    const char* name;
    QByteArray old;
    bool had;
};
} // namespace

class tst_QtEventLoop : public QObject {
    Q_OBJECT
private slots:
    // A pause on the user-interface thread (the automatic window's result) keeps
    // handling events; on another thread it waits all the same.
    void sleepKeepsHandlingEvents()
    {
        qtforms::QtEventLoop loop;
        int ticks = 0;
        // Declared after ticks, so the timer is destroyed first and its handler cannot touch a
        // counter that is gone.
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QElapsedTimer elapsed;
        elapsed.start();
        loop.Sleep(300);
        // Ten milliseconds of slack allow for the coarseness of timers.
        QVERIFY(elapsed.elapsed() >= 290);
        // At 20 ms a tick, 300 ms has room for about 15; asking for 5 leaves a slow machine some
        // margin, while a wait that blocked events would give none.
        QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        qint64 workerWaited = 0;
        std::thread worker([&] {
            QElapsedTimer t;
            t.start();
            loop.Sleep(200);
            workerWaited = t.elapsed();
        });
        // The user-interface thread is blocked here and handles no events, so the worker's Sleep
        // must not depend on it. After the join, workerWaited can be read without a lock.
        worker.join();
        QVERIFY(workerWaited >= 190);
    }

    // The claim's worker draws each step on the user-interface thread, which
    // keeps handling events meanwhile; what the work throws comes out here.
    void workRunsBesideTheEventLoop()
    {
        qtforms::QtEventLoop loop;
        const auto ui = std::this_thread::get_id();
        std::thread::id workedOn;
        std::thread::id drewOn;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        // The lambda captures locals by reference and they are read right after the call, so the
        // call must not return before the work has ended.
        loop.RunWhileHandlingEvents([&] {
            workedOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The calling thread is inside RunWhileHandlingEvents at this moment, and that is what
            // lets it pick up the drawing step. Were it blocked instead, the step could not run
            // there.
            loop.OnUiThread([&] { drewOn = std::this_thread::get_id(); });
        });
        QVERIFY(workedOn != ui);
        QCOMPARE(drewOn, ui);
        QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks while working").arg(ticks)));
        // The exception is thrown on the worker, where an uncaught one would end the program; it
        // has to be carried over and thrown again in the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 loop.RunWhileHandlingEvents([] { throw std::runtime_error("stop"); }));
    }

    void displayPlatformAsksTheDisplay_data()
    {
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QString>("expected"); // empty: no display
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << "";
        QTest::newRow("a dead Wayland socket") << QByteArray() << QByteArray("no-such-socket") << QByteArray() << "";
        QTest::newRow("a dead X display") << QByteArray() << QByteArray() << QByteArray(":12345") << "";
        QTest::newRow("Qt told to use X, none there") << QByteArray("xcb") << QByteArray() << QByteArray() << "";
        QTest::newRow("Qt told to use Wayland, none there")
            << QByteArray("wayland") << QByteArray() << QByteArray() << "";
        // Wayland falls out because the socket "gone" does not exist and xcb because nothing
        // answers on :12345, which leaves offscreen.
        QTest::newRow("the first usable of Qt's list")
            << QByteArray("wayland;xcb;offscreen") << QByteArray("gone") << QByteArray(":12345") << "offscreen";
        QTest::newRow("a platform without a display server is taken as given")
            << QByteArray("offscreen") << QByteArray() << QByteArray() << "offscreen";
        QTest::newRow("a platform with no plug-in") << QByteArray("garbage") << QByteArray() << QByteArray() << "";
        QTest::newRow("past a platform with no plug-in")
            << QByteArray("garbage;offscreen") << QByteArray() << QByteArray() << "offscreen";
        QTest::newRow("linuxfb without its framebuffer")
            << QByteArray("linuxfb:fb=/no/such/fb0") << QByteArray() << QByteArray() << "";
        // The arguments after the colon are used to find the device, and the whole entry is
        // returned with them, so Qt opens the same one.
        QTest::newRow("linuxfb with a device it may use")
            << QByteArray("linuxfb:fb=/dev/null") << QByteArray() << QByteArray() << "linuxfb:fb=/dev/null";
        // The result is a list in the original order with the dead entry taken out: xcb goes,
        // minimal and offscreen stay.
        QTest::newRow("every usable one, in order, for Qt to fall back along")
            << QByteArray("minimal;xcb;offscreen") << QByteArray() << QByteArray(":12345") << "minimal;offscreen";
    }
    void displayPlatformAsksTheDisplay()
    {
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(QString, expected);
        // An empty runtime directory keeps the sockets of the session running the tests out of the
        // result. It is declared before the ScopedEnv objects, so the variables are restored
        // before the directory is removed.
        QTemporaryDir runtime;
        ScopedEnv r("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ScopedEnv q("QT_QPA_PLATFORM", qpa);
        ScopedEnv w("WAYLAND_DISPLAY", wayland);
        ScopedEnv x("DISPLAY", x11);
        const auto chosen = qtforms::displayPlatform();
        // No display and an empty string compare alike here, which is why the rows write "no
        // display" as "".
        QCOMPARE(QString::fromStdString(chosen.value_or(std::string())), expected);
    }

    // A scheduled run has WAYLAND_DISPLAY unset: the session's default socket
    // (wayland-0), which libwayland would fall back to, is not its screen; a
    // window's start may still take it.
    void automaticRunTakesNoDefaultWaylandSocket()
    {
        QTemporaryDir runtime;
        ScopedEnv r("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ScopedEnv q("QT_QPA_PLATFORM", QByteArray("wayland"));
        ScopedEnv w("WAYLAND_DISPLAY", QByteArray());
        ScopedEnv x("DISPLAY", QByteArray());
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(server >= 0);
        const QByteArray path = runtime.filePath(QStringLiteral("wayland-0")).toUtf8();
        // Zeroing the address supplies the NUL that ends the path copied in below.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        QVERIFY(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        // Listening is enough for a client to connect: the kernel queues the connection, though
        // this test never accepts it.
        QVERIFY(::listen(server, 4) == 0);
        QCOMPARE(QString::fromStdString(qtforms::displayPlatform(qtforms::DisplayCheck::Handshake).value_or("")),
                 QString());
        // Even a socket that answers is of no use without Qt's Wayland plug-in, so the expected
        // answer depends on whether it is installed.
        const bool plugin = QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                                              + QStringLiteral("/platforms/libqwayland-generic.so"));
        QCOMPARE(QString::fromStdString(qtforms::displayPlatform(qtforms::DisplayCheck::Socket).value_or("")),
                 plugin ? QStringLiteral("wayland") : QString());
        ::close(server);
    }

    // A window's start takes a local display whose socket answers; an automatic
    // run asks the X server itself, so a socket with no X server behind it sends
    // it to the report without a window.
    void displayCheckSocketOrHandshake_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("bySocket");
        QTest::addColumn<QString>("byHandshake");
        QTest::newRow("a socket that answers, no X server behind it") << QByteArray(":54321") << true << "xcb"
                                                                      << "";
        // Prefix and screen number are stripped to find the socket: "unix:54321.0" means display
        // 54321, the same X54321 socket as ":54321".
        QTest::newRow("screen number and unix: form") << QByteArray("unix:54321.0") << true << "xcb"
                                                      << "";
        QTest::newRow("no socket at all") << QByteArray(":54321") << false << ""
                                          << "";
        // The .invalid domain is reserved and never resolves, so the row does not depend on the
        // network. With a host name there is no local socket to try, so both checks come out
        // empty.
        QTest::newRow("a display elsewhere is always asked in full")
            << QByteArray("no-such-host.invalid:0") << false << ""
            << "";
    }
    void displayCheckSocketOrHandshake()
    {
        QFETCH(QByteArray, display);
        QFETCH(bool, listening);
        QFETCH(QString, bySocket);
        QFETCH(QString, byHandshake);
        QTemporaryDir runtime;
        ScopedEnv r("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ScopedEnv q("QT_QPA_PLATFORM", QByteArray());
        ScopedEnv w("WAYLAND_DISPLAY", QByteArray());
        ScopedEnv x("DISPLAY", display);
        // A listening socket in the abstract namespace, where X servers make theirs.
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(server >= 0);
        if (listening) {
            // The leading NUL byte puts the name in Linux's abstract namespace, so no file is
            // created in /tmp and none has to be removed.
            const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X54321";
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.data(), name.size());
            // The length stops at the end of the name because in the abstract namespace trailing
            // zero bytes belong to it; sizeof address would bind a different, padded name that no
            // client looks for.
            QVERIFY(::bind(server, reinterpret_cast<const sockaddr*>(&address),
                           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()))
                    == 0);
            QVERIFY(::listen(server, 4) == 0);
        }
        // It takes every connection and closes it at once, as no X server would.
        std::thread acceptor([server, listening] {
            // In rows without a listener the loop is never entered and the thread ends at once, so
            // the join below works for both kinds of row.
            while (listening) {
                const int client = ::accept(server, nullptr, nullptr);
                // The shutdown at the end of the test makes the waiting accept fail, and that is
                // the way out of this loop.
                if (client < 0) {
                    return;
                }
                ::close(client);
            }
        });
        QCOMPARE(QString::fromStdString(qtforms::displayPlatform(qtforms::DisplayCheck::Socket).value_or("")),
                 bySocket);
        // The connection succeeds but is closed before any reply to the X setup request, so xcb is
        // refused here although the socket check above accepted it.
        QCOMPARE(QString::fromStdString(qtforms::displayPlatform(qtforms::DisplayCheck::Handshake).value_or("")),
                 byHandshake);
        ::shutdown(server, SHUT_RDWR); // wakes the acceptor
        // Joining before the close keeps the acceptor from using a descriptor number that may
        // already have been given to something else.
        acceptor.join();
        ::close(server);
    }
};

// A QCoreApplication is enough for the timers and events used here, and it starts without a
// display, which the tests about missing displays rely on.
QTEST_GUILESS_MAIN(tst_QtEventLoop)
#include "tst_QtEventLoop.moc"
