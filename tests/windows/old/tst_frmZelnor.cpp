/*
 * Tests the main window from start-up to program end: its report, captions, menu, command line
 * switch, release button, error messages, layout and keyboard use. Each test builds a
 * FakePlatform, then the window, and usually calls Form_Load() before acting on the widgets or
 * calling a handler. In these tests the end of the program shows up as a ProgramEnded exception,
 * or in fake.endedWith, so the test itself goes on. Releases are followed through hooks that the
 * fake calls while the work is under way, and through a paint filter on the progress bar. The
 * globals lngTotalPhys and strAutoValue carry state between tests and are cleared before each one.
 */
#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/qt/PictureBox.h"
#include "windows/frmZelnor.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {
constexpr qint64 KB = 1024;
constexpr qint64 GiB = qint64(1) << 30;

// The callers pass the padding as part of the figures, as in "  32.00MB", so the alignment is
// tested too. The three arguments are filled in by one arg() call, so a "%" inside one of them
// would not be taken for a place marker.
QString shownReport(const QString& total, const QString& free, const QString& usage)
{
    return QStringLiteral("総物理メモリ = %1\n空物理メモリ = %2\nメモリ使用量 =   %3 %").arg(total, free, usage);
}
} // namespace

class tst_frmZelnor : public QObject {
    Q_OBJECT
public:
    // Lets a test look at a widget each time it is about to be painted. The filter sees the event
    // before the widget does, and handing it on to QObject leaves the painting to go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_onPaint) {
            m_onPaint();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Empty except while releaseKeepsWindowAlive runs its release. The function stored there
    // refers to that test's locals, so it has to be cleared before they go out of scope.
    std::function<void()> m_onPaint;

private slots:
    // Here the switch value starts empty, so a release happens just when a test asks for one or
    // puts the switch on the command line.
    void init()
    {
        lngTotalPhys = 0;
        strAutoValue.clear();
    }

    void startupShowsReport()
    {
        FakePlatform fake;
        // The first two fields are total and free bytes. 130132 KB / 1024 is 127.08 MB and 32768
        // KB is 32 MB; (130132 - 32768) / 130132 is 74.8 %, shown as 75. Half the total is 63.5
        // MB, hence the 64 MB on the release button.
        fake.memory = MEMORYSTATUS{130132 * KB, 32768 * KB, 0, 0};
        fake.headroom = MemoryHeadroom{};
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        // Looking widgets up by name also fixes their object names, so renaming one makes this
        // test fail.
        auto* txt = w.findChild<QPlainTextEdit*>(QStringLiteral("txtData"));
        QVERIFY(txt);
        QCOMPARE(txt->toPlainText(), shownReport(" 127.08MB", "  32.00MB", "75"));
        QVERIFY(txt->isReadOnly());
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("Command2"))->text(), QStringLiteral("64 MB空ける"));
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("Command1"))->text(), QStringLiteral("更新"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(), QString()); // empty after start-up
        QVERIFY(!w.findChild<PictureBox*>(QStringLiteral("picPar"))->isVisibleTo(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Zelnor"));
        QVERIFY(fake.messages.empty());
    }

    void helpItemFollowsHelpFile_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("help file beside the program") << true;
        QTest::newRow("no help file") << false;
    }
    void helpItemFollowsHelpFile()
    {
        QFETCH(bool, present);
        FakePlatform fake;
        fake.setRoomy(GiB, GiB / 2);
        if (present) {
            // The help item depends on this exact path, the file Zelnor.hlp in the program's
            // directory.
            fake.existingFiles << QStringLiteral("\\opt\\zelnor\\Zelnor.hlp");
        }
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        auto* help = w.findChild<QAction*>(QStringLiteral("mnuHelp"));
        auto* ver = w.findChild<QAction*>(QStringLiteral("mnuVer"));
        QCOMPARE(help->isVisible(), present);
        QCOMPARE(help->text(), QStringLiteral("ヘルプ"));
        QVERIFY(ver->isVisible());
        QCOMPARE(ver->text(), QStringLiteral("バージョン"));
        // Both actions stay in the menu bar even when Help is hidden, so the same order holds for
        // both rows.
        QCOMPARE(w.menuBar()->actions(), (QList<QAction*>{help, ver})); // Help first, Version second
    }

    void releaseCaptionFollowsTotal_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("caption");
        // The caption is half the total in whole megabytes, rounded. 25324892160 bytes are 24151.7
        // MB, half of that is 12075.85, shown as 12076. The 2147483647 row gives just under 1024
        // and must round up to it.
        QTest::newRow("127 MB machine") << qint64(133255168) << QStringLiteral("64 MB空ける");
        QTest::newRow("largest 32-bit total") << qint64(2147483647) << QStringLiteral("1024 MB空ける");
        QTest::newRow("24 GB machine") << qint64(25324892160) << QStringLiteral("12076 MB空ける");
        // Half of one megabyte is 0.5, and the button must say 1 MB and not 0 MB.
        QTest::newRow("under a megabyte") << qint64(1024 * 1024) << QStringLiteral("1 MB空ける");
    }
    void releaseCaptionFollowsTotal()
    {
        QFETCH(qint64, total);
        QFETCH(QString, caption);
        FakePlatform fake;
        fake.memory = MEMORYSTATUS{total, total / 2, 0, 0};
        frmZelnor w;
        // Form_Load() is not called, so the refresh alone has to set both the caption and the
        // status text.
        w.Command1_Click();
        QCOMPARE(w.Command2->text(), caption);
        QCOMPARE(w.lblStatus->text(), QStringLiteral("更新完了"));
    }

    void secondInstanceIsRefused_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("plain start") << QString();
        // With this switch a first copy would release memory at once. The row shows that the check
        // for another copy comes before the switch is acted on, since no block may be reserved.
        QTest::newRow("automatic start") << QStringLiteral("/AUTO=1");
    }
    void secondInstanceIsRefused()
    {
        QFETCH(QString, commandLine);
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        fake.prevInstance = true;
        fake.commandLine = commandLine;
        frmZelnor w;
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w.Form_Load());
        QCOMPARE(fake.messages.size(), size_t{1});
        QCOMPARE(fake.messages[0].text, QStringLiteral("２重起動は駄目です"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("２重起動エラー"));
        QVERIFY(fake.reserved.empty()); // nothing was released
        QVERIFY(!w.isVisible());
    }

    // A lock that cannot be taken is not another copy: the user hears what failed
    // and where, and the program ends with status 1.
    void lockFailureIsToldAsSuch()
    {
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        // The text holds line breaks and a path so that the comparison below proves it reaches the
        // user unchanged. The title differs from the one used for a second copy.
        fake.lockFailure = QStringLiteral(
            "２重起動を防ぐためのロックを取れませんでした。\nフォルダーの持ち主が別のユーザーです：\n/tmp/zelnor-1000");
        frmZelnor w;
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w.Form_Load());
        QCOMPARE(fake.messages.size(), size_t{1});
        QCOMPARE(fake.messages[0].text, fake.lockFailure);
        QCOMPARE(fake.messages[0].title, QStringLiteral("Zelnor"));
        QCOMPARE(fake.endedWith, std::optional<int>(1));
    }

    void watchesForItsWindowBeingDestroyed()
    {
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        QCOMPARE(fake.watchedWindow, static_cast<QWidget*>(&w));
    }

    void interactiveSwitchValues_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("value");
        // In all these rows the window starts normally, because the value read is something other
        // than exactly "1". The key is matched by case, so "/auto=1" gives an empty value.
        QTest::newRow("/AUTO=0") << "/AUTO=0"
                                 << "0";
        QTest::newRow("/AUTO= empty") << "/AUTO="
                                      << "";
        QTest::newRow("lower-case key") << "/auto=1"
                                        << "";
        // The value runs up to the next slash and keeps its trailing space. "1 " is not "1", so no
        // release starts.
        QTest::newRow("value with trailing space") << "/AUTO=1 /X"
                                                   << "1 ";
        // The switch stands after 40000 other characters and is not picked up, so the value stays
        // empty and the start is a normal one.
        QTest::newRow("40000 characters") << QString(40000, QLatin1Char('A')) + "/AUTO=1"
                                          << "";
        QTest::newRow("replacement characters") << QString(3, QChar(0xFFFD)) << "";
    }
    void interactiveSwitchValues()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, value);
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        fake.commandLine = commandLine;
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        QCOMPARE(strAutoValue, value);
        QVERIFY(fake.reserved.empty()); // no automatic release
    }

    void automaticSwitchRunsReleaseAndEnds_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("/AUTO=1") << "/AUTO=1";
        // The next slash ends the value, so "/AUTO=1/X" gives exactly "1". Unlike "/AUTO=1 /X"
        // among the interactive rows, there is no space to spoil it.
        QTest::newRow("value ends at the next slash") << "/AUTO=1/X";
        QTest::newRow("key after other text") << "-x /AUTO=1";
    }
    void automaticSwitchRunsReleaseAndEnds()
    {
        QFETCH(QString, commandLine);
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        fake.commandLine = commandLine;
        frmZelnor w;
        // Written as try and catch because the status inside the exception has to be checked.
        // Coming back normally from Form_Load() is a failure here.
        try {
            w.Form_Load();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.status, 0);
        }
        QCOMPARE(fake.reserved.size(), size_t{10});
        // One pause of 2000 ms, the time the splash form keeps its result on screen.
        QCOMPARE(fake.sleeps, std::vector<int>{2000});
        QVERIFY(!w.isVisible()); // the main window is never shown
    }

    void releaseCommand()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        bool disabledThroughout = true;
        bool barShown = true;
        // Runs at each headroom reading during the release. The flags are combined with &&, so a
        // single reading with the window enabled or the bar hidden makes the test fail for good.
        fake.headroomHook = [&](MemoryHeadroom&, int) {
            disabledThroughout = disabledThroughout && !w.isEnabled() && !w.Command1->isEnabled();
            barShown = barShown && w.picPar->isVisible();
        };
        // Start-up may already have handled events, so the count is compared with its value just
        // before the click: the release adds exactly one.
        const int eventsBefore = fake.doEvents;
        w.Command2_Click();
        QVERIFY(disabledThroughout);
        QVERIFY(barShown);
        QCOMPARE(fake.reserved.size(), size_t{10});
        QVERIFY(!w.picPar->isVisible());
        QCOMPARE(fake.doEvents, eventsBefore + 1);
        QCOMPARE(w.lblStatus->text(), QStringLiteral("メモリ開放完了"));
        QVERIFY(w.isEnabled());
        QVERIFY(fake.messages.empty());
        // The last drawing is the full bar.
        QCOMPARE(w.picPar->image().pixel(w.picPar->image().width() - 1, 0), qRgb(0, 0, 128));
    }

    void stoppedReleaseKeepsProgramUsable()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        // Set after start-up, so it acts on the release alone. It lowers two separate sources: the
        // headroom that the release checks before claiming, and the free memory that the refreshed
        // report shows.
        fake.headroomHook = [&](MemoryHeadroom& h, int reading) {
            if (reading >= 4) {
                // 1024 MB is below the reserve of 1638 MB, a tenth of 16384, so the release has to
                // stop here and give back what it holds.
                h.memAvailable = 1 * GiB; // another program took the memory
                fake.memory->dwAvailPhys = 1 * GiB;
            }
        };
        w.Command2_Click();
        QCOMPARE(fake.liveRegions, 0);
        QCOMPARE(fake.messages.size(), size_t{1});
        // Three steps of 256 MiB went in before the fourth reading found no room.
        QCOMPARE(fake.messages[0].text,
                 QStringLiteral("メモリ開放を中止しました。\n\n8192 MB のうち 768 MB を\n確保したところで、\n"
                                "空きメモリ（スワップを含む）が\n予備の 1638 MB に近づきました。\n\n"
                                "確保したメモリはすべて解放しました。"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("Zelnor"));
        QCOMPARE(w.lblStatus->text(), QStringLiteral("メモリ開放中止"));
        QVERIFY(w.txtData->toPlainText().contains(QStringLiteral(" 1024.00MB"))); // refreshed report
        QVERIFY(w.isEnabled());
        QVERIFY(!w.picPar->isVisible());
        // A stopped release here leaves the program running. The splash form, which nobody
        // attends, ends with status 1 in the same case.
        QVERIFY(!fake.endedWith);
    }

    // The claim runs on a worker: the window keeps handling events throughout,
    // stays disabled (input reaches nothing), and each of the ten steps is drawn
    // on the user-interface thread, in order, once its block is in.
    void releaseKeepsWindowAlive()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 12 * GiB);
        fake.existingFiles << QStringLiteral("\\opt\\zelnor\\Zelnor.hlp"); // F1 would open it
        // Makes the fake run the background work on a real second thread, which the checks on
        // threads and timer ticks below depend on.
        fake.threaded = true;
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QThread* const ui = QThread::currentThread();
        // Atomic because the hook that raises it runs on the worker's thread while the test reads
        // it on this one.
        std::atomic<int> populatesOnUi{0};
        fake.populateHook = [&](uint64_t bytes) {
            if (QThread::currentThread() == ui) {
                ++populatesOnUi;
            }
            // The time grows with the bytes, so the whole release of about 8 GiB takes 2 to the
            // power 33 >> 14 = 524288 microseconds, half a second. That leaves room for about 26
            // ticks of 20 ms.
            QThread::usleep(static_cast<unsigned long>(bytes >> 14)); // slow memory: 16 ms for 256 MiB
        };
        // What is noted at one repaint: the percent shown, whether it happened on the
        // user-interface thread, whether input was shut out, and how many bytes had been populated
        // by then.
        struct Step {
            int percent;
            bool onUi;
            bool disabled;
            uint64_t populated;
        };
        std::vector<Step> steps;
        int ticks = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            // restart() returns the milliseconds since the last tick and starts counting again, so
            // the largest value is the longest time the event loop was held up.
            longestGap = std::max(longestGap, sinceTick.restart());
            // Clicks and keys meanwhile reach no control of the disabled window.
            QTest::mouseClick(w.Command1, Qt::LeftButton);
            QTest::mouseClick(w.Command2, Qt::LeftButton);
            if (ticks == 1) {
                QTest::keyClick(&w, Qt::Key_Space); // once: Qt warns of each key nobody took
                QTest::keyClick(&w, Qt::Key_F1);
            }
        });
        const QString reportBefore = w.txtData->toPlainText();
        const int queriesBefore = fake.memoryQueries;
        // Changed after the report text was saved and with no refresh in between, so the text can
        // differ at the end just if the release really refreshed it.
        fake.memory->dwAvailPhys = 4 * GiB; // a refresh during the release would show this
        const int sleepsBefore = int(fake.sleeps.size());
        // Has to come before the ticker starts, as restart() needs a timer that is already
        // running.
        sinceTick.start();
        ticker.start();
        // Watch the drawings themselves: each repaint of the bar with a new percent.
        int lastValue = 0;
        w.picPar->installEventFilter(this);
        m_onPaint = [&] {
            const int value = w.picPar->accessibleValue();
            // The bar may be painted several times at the same percent, and repeats are skipped.
            // Starting from 0 also leaves out a first painting of the empty bar.
            if (value != lastValue) {
                lastValue = value;
                uint64_t sum = 0;
                // Adds up the bytes populated so far, to be compared later with the number of
                // blocks the bar claims.
                for (const auto& [off, bytes] : fake.populates) {
                    sum += bytes;
                }
                steps.push_back(
                    {value, QThread::currentThread() == ui, !w.isEnabled() && !w.Command1->isEnabled(), sum});
            }
        };
        // Returns when the release is over. The ticker and the paint filter work while this call
        // is running, because it keeps handling events.
        w.Command2_Click();
        ticker.stop();
        // The stored function refers to locals of this test, so it is dropped before the test
        // returns.
        m_onPaint = nullptr;
        w.picPar->removeEventFilter(this);

        QCOMPARE(fake.backgroundRuns, 1);
        QCOMPARE(populatesOnUi.load(), 0); // never claimed on the user-interface thread
        QCOMPARE(int(steps.size()), 10);
        // All ten blocks are expected to be the same size, so the first one serves as the unit.
        const uint64_t block = fake.reserved.front();
        // For k = 0 the bar must show 10 % with one block populated, for k = 9 it must show 100 %
        // with all ten. A bar drawn too early would have a sum that is one block short.
        for (int k = 0; k < 10; ++k) {
            QCOMPARE(steps[k].percent, 10 * (k + 1));
            QVERIFY(steps[k].onUi);
            QVERIFY(steps[k].disabled);
            QCOMPARE(steps[k].populated, block * (k + 1)); // drawn once its block is in
        }
        // The limit is well below the 26 or so ticks expected, so a busy machine does not fail the
        // test, while a blocked event loop still does.
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("only %1 timer ticks during the release").arg(ticks)));
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("events waited %1 ms").arg(longestGap)));
        // The pause after the result belongs to the splash form; a release from this window adds
        // none.
        QCOMPARE(int(fake.sleeps.size()), sleepsBefore);
        QCOMPARE(w.lblStatus->text(), QStringLiteral("メモリ開放完了"));
        QVERIFY(w.isEnabled());
        QVERIFY(w.txtData->toPlainText() != reportBefore);
        // A click that reached the refresh button would add a query of its own, so a rise of
        // exactly one shows that the clicks had no effect.
        QCOMPARE(fake.memoryQueries, queriesBefore + 1); // refreshed once, after the release: no click got through
        QCOMPARE(fake.reserved.size(), size_t{10}); // and no second release
        QVERIFY(fake.opened.empty()); // nor Help through its key
        QCOMPARE(fake.liveRegions, 0);
    }

    void readableByScreenReaders()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        const auto name
            = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
        QCOMPARE(name(w.txtData), QStringLiteral("メモリ情報"));
        // The status label and the report have fixed names that say what they are, unlike the
        // splash form's labels, whose names are the text they show.
        QCOMPARE(name(w.lblStatus), QStringLiteral("状態"));
        QCOMPARE(name(w.picPar), QStringLiteral("進行状況"));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.picPar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QVERIFY(bar->valueInterface());
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 0);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
        std::vector<int> values;
        // Reads the bar as a screen reader would, at each headroom reading of the release.
        fake.headroomHook
            = [&](MemoryHeadroom&, int) { values.push_back(bar->valueInterface()->currentValue().toInt()); };
        w.Command2_Click();
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 100);
        QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("100%"));
        // The first reading comes before a step is drawn, so the bar is still at 0.
        QCOMPARE(values.front(), 0);
        // Equal neighbours are allowed, because one step of the bar can span several readings; the
        // value must just not go back.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
    }

    void keyboardUse()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // Activating a window takes effect some time later, so the focus is polled. The refresh
        // button has to be the first to receive it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Command1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // refresh
        QCOMPARE(w.lblStatus->text(), QStringLiteral("更新完了"));
        QVERIFY(fake.reserved.empty());
        // Keys go to whichever widget has the focus, so this also checks that the focus is still
        // in place after the refresh and that the release button comes next in the tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Command2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // release
        QCOMPARE(fake.reserved.size(), size_t{10});
        QCOMPARE(w.lblStatus->text(), QStringLiteral("メモリ開放完了"));
    }

    void helpKeyOpensHelp()
    {
        FakePlatform fake;
        fake.setRoomy(16 * GiB, 12 * GiB);
        fake.existingFiles << QStringLiteral("\\opt\\zelnor\\Zelnor.hlp");
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // F1 acts as a shortcut, which Qt handles in the active window, so the test waits for that
        // before pressing the key.
        QTRY_VERIFY(w.isActiveWindow());
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(fake.opened.size(), size_t{1});
        QCOMPARE(fake.opened[0].file, QStringLiteral("\\opt\\zelnor\\Zelnor.hlp"));
    }

    void failedRefreshEnds()
    {
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        // Emptying the fake's memory figures makes the next query fail. Start-up has already
        // succeeded, so it is the refresh that tells the user and ends the program.
        fake.memory.reset();
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w.Command1_Click());
        QCOMPARE(fake.messages.back().text, QStringLiteral("メモリ情報を取得できませんでした"));
    }

    void closingEndsProgram()
    {
        FakePlatform fake;
        frmZelnor w;
        // The handler is called directly, and closing ends with status 0 even though Form_Load()
        // was not run.
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w.Form_Unload());
        QCOMPARE(fake.endedWith, std::optional<int>(0));
    }

    void layoutInTwips()
    {
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        if (w.logicalDpiX() != 96) {
            QSKIP("pixel places are checked at 96 dpi");
        }
        QCOMPARE(w.centralWidget()->size(), QSize(181, 113));
        // The bar and the status label both start at (0, 96) and are 17 pixels high, so they share
        // one place. The bar is therefore visible during a release alone and covers the label
        // meanwhile.
        QCOMPARE(w.picPar->geometry(), QRect(0, 96, 182, 17));
        QCOMPARE(w.txtData->geometry(), QRect(0, 8, 181, 49));
        QCOMPARE(w.Command2->geometry(), QRect(70, 64, 105, 25));
        QCOMPARE(w.Command1->geometry(), QRect(6, 64, 57, 25));
        QCOMPARE(w.lblStatus->geometry(), QRect(0, 96, 181, 17));
        QCOMPARE(w.size(), w.minimumSize()); // fixed border: not resizable
        QCOMPARE(w.size(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        // The whole report fits the text box without clipping.
        const QFontMetrics fm(w.txtData->font());
        // Four pixels of the viewport are kept free, so a line that just touches the edge counts
        // as too wide.
        for (const QString& line : w.txtData->toPlainText().split('\n')) {
            QVERIFY2(fm.horizontalAdvance(line) <= w.txtData->viewport()->width() - 4, qPrintable(line));
        }
    }

    void gothicFonts()
    {
        FakePlatform fake;
        frmZelnor w;
        // QFontInfo tells which font the system really chose, while QFont would just repeat the
        // one asked for. Different machines supply different Japanese fonts, so part of the family
        // name is enough.
        const QFontInfo windowFont(w.txtData->font());
        QVERIFY2(windowFont.family().contains(QStringLiteral("Gothic"))
                     || windowFont.family().contains(QStringLiteral("ゴシック"))
                     || windowFont.family().contains(QStringLiteral("CJK JP")),
                 qPrintable(windowFont.family()));
        QCOMPARE(w.txtData->font().pointSizeF(), 9.75);
        QCOMPARE(w.Command1->font().pointSizeF(), 9.0);
        QCOMPARE(w.Command2->font().pointSizeF(), 9.0);
    }

    void helpOpensHelpFile()
    {
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        fake.existingFiles << QStringLiteral("\\opt\\zelnor\\Zelnor.hlp");
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        // Goes through the menu action, so the link between the item and its handler is tested as
        // well.
        w.mnuHelp->trigger();
        QCOMPARE(fake.opened.size(), size_t{1});
        QCOMPARE(fake.opened[0].file, QStringLiteral("\\opt\\zelnor\\Zelnor.hlp"));
        QCOMPARE(fake.opened[0].directory, QStringLiteral("\\opt\\zelnor"));
        QVERIFY(fake.messages.empty());
    }

    void helpFailuresAreToldAndProgramGoesOn_data()
    {
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<int>("shellResult");
        // ShellExecute reports success with values above 32, so 31 stands for a failure to open
        // the file.
        QTest::newRow("nothing can open it") << "\\opt\\zelnor" << 31;
        // The result 42 would count as success, so in this row the failure has to come from the
        // directory name of 40001 characters and not from the opening itself.
        QTest::newRow("program directory past 16-bit positions")
            << QStringLiteral("\\") + QString(40000, QLatin1Char('d')) << 42;
    }
    void helpFailuresAreToldAndProgramGoesOn()
    {
        QFETCH(QString, appPath);
        QFETCH(int, shellResult);
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        fake.appPath = appPath;
        fake.shellExecuteResult = shellResult;
        frmZelnor w;
        // The handler is called directly, without Form_Load(), so the test does not depend on
        // whether the menu item is visible.
        w.mnuHelp_Click();
        QCOMPARE(fake.messages.size(), size_t{1});
        QVERIFY(fake.messages[0].text.startsWith(QStringLiteral("ヘルプを開けませんでした")));
        QVERIFY(!fake.endedWith);
        w.Command1_Click(); // still working
        QCOMPARE(w.lblStatus->text(), QStringLiteral("更新完了"));
    }

    void versionOpensModally()
    {
        FakePlatform fake;
        fake.setRoomy(GiB, GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.show();
        QString caption;
        // Queued first because the trigger below does not return until the dialog is closed. It
        // runs in the dialog's event loop, notes the title and then presses the button that ends
        // it.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            caption = modal->windowTitle();
            QVERIFY(modal->parentWidget() == &w);
            // The button is found by its object name, so this test needs nothing from the dialog's
            // own header.
            modal->findChild<QPushButton*>(QStringLiteral("cmdEnd"))->click();
        });
        w.mnuVer->trigger();
        QCOMPARE(caption, QStringLiteral("Zelnor バージョン情報"));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(tst_frmZelnor)
#include "tst_frmZelnor.moc"
