// The forms runtime on Qt: the program's windows as real widgets, their pixels,
// keyboard, mouse, accessibility and window-manager behaviour.

#include "CapturedOutput.h"
#include "FakeEventLoop.h"
#include "FakeForms.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "Records.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "memory/MReleaseRun.h"
#include "platform/Translate.h"
#include "platform/qt/LineLabel.h"
#include "platform/qt/PictureBox.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtForms.h"
#include "platform/qt/QtKit.h"
#include "platform/qt/SystemMenu.h"
#include "windows/MPRO_BAR.h"
#include "windows/MWin_Close.h"
#include "windows/frmHistory.h"
#include "windows/frmSettings.h"
#include "windows/frmSplash.h"
#include "windows/frmVersion.h"
#include "windows/frmZelnor.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>

using namespace std::string_literals;

namespace {
// The 64-bit type matters: 16 * GiB is 2^34, which would overflow a 32-bit int.
constexpr int64_t GiB = int64_t(1) << 30;
// QRgb values are 0xAARRGGBB. QImage::pixel returns opaque pixels with alpha FF, so the constants
// carry it too; without it no comparison with a pixel would match.
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb navy = 0xFF000080;

QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

// Goes from the toolkit-neutral window through its handle to the QWidget behind it, so that a test
// can drive a form through its own methods and then look at what Qt really shows.
QWidget* widgetOf(const std::unique_ptr<forms::Window>& w)
{
    return qtforms::widget(w->hWnd());
}

// Looks the control up by object name and type, at any depth below the window. T may be a base
// class, as in child<QWidget>(w, "Command1"). The result is null when the name or the type does
// not match, and callers use it without a check, so the names here must follow those of the forms.
template <class T> T* child(const std::unique_ptr<forms::Window>& w, const char* name)
{
    return widgetOf(w)->findChild<T*>(QString::fromLatin1(name));
}

// Collects the colours of columns x0 up to but not including x1, over the full height. Comparing
// the set for equality with {white, navy} therefore also shows that text and edges were drawn
// without blended, in-between pixels.
QSet<QRgb> coloursIn(const QImage& img, int x0, int x1)
{
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = x0; x < x1; ++x) {
            colours.insert(img.pixel(x, y));
        }
    }
    return colours;
}

// Leftmost and rightmost columns holding a pixel that differs from the colour
// of its side of the bar.
QPair<int, int> textColumns(const QImage& img, int barEnd, QRgb barColour, QRgb backColour)
{
    // These starting values make an image without text come back as {width, -1}. The caller's test
    // that the text begins left of the middle and ends right of it then fails, as it should.
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != (x < barEnd ? barColour : backColour)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

// Reads the colour the label is set to draw its text in, not a rendered pixel, so it works without
// a grab of the screen.
QColor linkColour(const frmVersion& v)
{
    return child<QLabel>(v.Me, "lblHttp")->palette().color(QPalette::WindowText);
}
} // namespace

class tst_QtForms : public QObject {
    Q_OBJECT
public:
    // Calls m_onPaint just before the watched widget handles its paint event, on the thread that
    // paints. The base class answers false, so the event is passed on and the widget still draws
    // itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_onPaint) {
            m_onPaint();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Set only while releaseKeepsWindowAlive watches the bar. The callable holds references to
    // that test's locals, so it must be emptied before the test returns.
    std::function<void()> m_onPaint;
    // One runtime serves all the tests. Most reach it through the forms they build; the tests that
    // need a bare window call its NewWindow directly.
    qtforms::QtRuntime m_runtime;

private slots:
    // Qt Test calls init before and cleanup after each test function, and for each data row, so a
    // form built in a test finds the Qt runtime and no registration is left over between tests.
    void init() { forms::setRuntime(&m_runtime); }
    void cleanup() { forms::setRuntime(nullptr); }

    // --- the main window

    void mainLayoutInPixels()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(GiB, GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.Me->Show();
        auto* main = qobject_cast<QMainWindow*>(widgetOf(w.Me));
        QVERIFY(main);
        QCOMPARE(main->objectName(), QStringLiteral("frmZelnor"));
        // QSKIP leaves the test function, so at another resolution the checks further down, those
        // of the report and the menu included, do not run either.
        if (main->logicalDpiX() != 96) {
            QSKIP("pixel places are checked at 96 dpi");
        }
        // The client area ends where the bottom row ends: 96 + 17 = 113. The picture box and
        // lblStatus share that row and overlap; the picture box is one pixel wider, 182 against
        // 181.
        QCOMPARE(main->centralWidget()->size(), QSize(181, 113));
        QCOMPARE(child<qtforms::PictureBox>(w.Me, "picPar")->geometry(), QRect(0, 96, 182, 17));
        auto* txt = child<QPlainTextEdit>(w.Me, "txtData");
        QCOMPARE(txt->geometry(), QRect(0, 8, 181, 49));
        QCOMPARE(child<QPushButton>(w.Me, "Command2")->geometry(), QRect(70, 64, 105, 25));
        QCOMPARE(child<QPushButton>(w.Me, "Command1")->geometry(), QRect(6, 64, 57, 25));
        QCOMPARE(child<QLabel>(w.Me, "lblStatus")->geometry(), QRect(0, 96, 181, 17));
        QCOMPARE(main->size(), main->minimumSize()); // fixed border: not resizable
        QCOMPARE(main->size(), main->maximumSize());
        QVERIFY(!(main->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(main->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(txt->isReadOnly());
        // The report shows with plain line breaks, and fits the text box without clipping.
        QCOMPARE(txt->toPlainText(), qs(w.txtData->Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        const QFontMetrics fm(txt->font());
        for (const QString& line : txt->toPlainText().split('\n')) {
            // Measured against the viewport, not the widget, because the frame around the viewport
            // is no room for text. The failing line itself is the message.
            QVERIFY2(fm.horizontalAdvance(line) <= txt->viewport()->width() - 4, qPrintable(line));
        }
        // The menu bar holds Help, then Version.
        const QList<QAction*> items = main->menuBar()->actions();
        // actions() also lists hidden entries, so the count is 2 although the first item is not
        // visible here.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->objectName(), QStringLiteral("mnuHelp"));
        QCOMPARE(items[1]->text(), QStringLiteral("バージョン"));
        QVERIFY(!items[0]->isVisible()); // no help file beside the program here
    }

    void gothicFonts()
    {
        FakePlatform fake;
        FakeEventLoop events;
        frmZelnor w;
        auto* txt = child<QPlainTextEdit>(w.Me, "txtData");
        // QFont holds the font that was asked for, QFontInfo the one the system found. Only the
        // second shows whether a Gothic face is really in use, and as its name depends on the
        // installed fonts, several are accepted. The point sizes below are read from the request.
        const QFontInfo windowFont(txt->font());
        QVERIFY2(windowFont.family().contains(QStringLiteral("Gothic"))
                     || windowFont.family().contains(QStringLiteral("ゴシック"))
                     || windowFont.family().contains(QStringLiteral("CJK JP")),
                 qPrintable(windowFont.family()));
        QCOMPARE(txt->font().pointSizeF(), 9.75);
        QCOMPARE(child<QPushButton>(w.Me, "Command1")->font().pointSizeF(), 9.0);
        QCOMPARE(child<QPushButton>(w.Me, "Command2")->font().pointSizeF(), 9.0);
    }

    // The claim runs on a worker: the window keeps handling events throughout,
    // stays disabled (input reaches nothing), and each of the ten steps is drawn
    // on the user-interface thread, in order, once its block is in.
    void releaseKeepsWindowAlive()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 12 * GiB);
        fake.existingFiles.push_back(u"\\opt\\zelnor\\Zelnor.hlp"); // F1 would open it
        // With this set, the two hooks below carry the work, so the release runs through the real
        // QtEventLoop while the fake still counts the runs. The form is declared after qtLoop and
        // is therefore destroyed before it.
        events.threaded = true;
        qtforms::QtEventLoop qtLoop; // the toolkit's own way, counted by the fake
        events.runWithEvents = [&](const std::function<void()>& work) { qtLoop.RunWhileHandlingEvents(work); };
        events.onUiThread = [&](const std::function<void()>& fn) { qtLoop.OnUiThread(fn); };
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.Me->Show();
        QWidget* main = widgetOf(w.Me);
        auto* picPar = child<qtforms::PictureBox>(w.Me, "picPar");
        auto* command1 = child<QPushButton>(w.Me, "Command1");
        auto* command2 = child<QPushButton>(w.Me, "Command2");
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QThread* const ui = QThread::currentThread();
        // Atomic because the populate hook that raises it is expected to run on the worker, while
        // this thread reads it at the end.
        std::atomic<int> populatesOnUi{0};
        fake.populateHook = [&](uint64_t bytes) {
            if (QThread::currentThread() == ui) {
                ++populatesOnUi;
            }
            // The sleep is in microseconds: 256 MiB is 2^28 bytes, and 2^28 >> 14 is 16384. It
            // grows with the size of the claim, so the whole release takes about the same time
            // however the claims are divided.
            QThread::usleep(static_cast<unsigned long>(bytes >> 14)); // slow memory: 16 ms for 256 MiB
        };
        // One observation, taken as the bar is about to be painted with a new percentage: the
        // thread it happened on, whether the window and its button were disabled, and the bytes
        // populated up to then.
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
        // The ticker can fire only if events are handled while Command2_Click is still running, so
        // its ticks measure how alive the window is. It is declared after the variables its
        // handler refers to, and so is destroyed before them.
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            // restart() returns the time since the previous tick and begins the next interval, so
            // the maximum is the longest time the events had to wait.
            longestGap = std::max(longestGap, sinceTick.restart());
            // Clicks and keys meanwhile reach no control of the disabled window.
            QTest::mouseClick(command1, Qt::LeftButton);
            QTest::mouseClick(command2, Qt::LeftButton);
            if (ticks == 1) {
                QTest::keyClick(main, Qt::Key_Space); // once: Qt warns of each key nobody took
                QTest::keyClick(main, Qt::Key_F1);
            }
        });
        const QString reportBefore = child<QPlainTextEdit>(w.Me, "txtData")->toPlainText();
        // The refresh is counted as a difference, because loading the form may already have
        // queried the memory.
        const int queriesBefore = fake.memoryQueries;
        fake.memory->dwAvailPhys = 4 * GiB; // a refresh during the release would show this
        // Started just before the ticker, so that the first gap is measured from here and the
        // first restart() finds a running timer.
        sinceTick.start();
        ticker.start();
        // Watch the drawings themselves: each repaint of the bar with a new percent.
        int lastValue = 0;
        // The event filter of this class now sees the bar's paint events and passes them to
        // m_onPaint.
        picPar->installEventFilter(this);
        m_onPaint = [&] {
            const int value = picPar->accessibleValue();
            // A widget may be painted several times with the same percentage; only a changed value
            // is recorded. As lastValue starts at 0, paints of the empty bar add nothing, and ten
            // steps leave exactly ten entries.
            if (value != lastValue) {
                lastValue = value;
                // Adds up what has been claimed at this moment. Were the bar drawn ahead of its
                // block, the sum would be one block short and the comparison further down would
                // fail.
                uint64_t sum = 0;
                for (const auto& [off, bytes] : fake.populates) {
                    sum += bytes;
                }
                steps.push_back(
                    {value, QThread::currentThread() == ui, !main->isEnabled() && !command1->isEnabled(), sum});
            }
        };
        // Returns only when the release is over, although the events of this thread are handled
        // meanwhile. What the ticker and the paint watcher collected is therefore complete on the
        // next line.
        w.Command2_Click();
        ticker.stop();
        // The watcher is taken away before the first check. A failing QVERIFY or QCOMPARE returns
        // from the function at once, and m_onPaint would then outlive the locals it refers to.
        m_onPaint = nullptr;
        picPar->removeEventFilter(this);

        QCOMPARE(events.backgroundRuns, 1);
        QCOMPARE(populatesOnUi.load(), 0); // never claimed on the user-interface thread
        QCOMPARE(int(steps.size()), 10);
        const uint64_t block = fake.reserved.front();
        for (int k = 0; k < 10; ++k) {
            // Step k shows 10 * (k + 1) percent with k + 1 blocks in: 10 percent after the first
            // block, 100 after the tenth.
            QCOMPARE(steps[k].percent, 10 * (k + 1));
            QVERIFY(steps[k].onUi);
            QVERIFY(steps[k].disabled);
            QCOMPARE(steps[k].populated, block * (k + 1)); // drawn once its block is in
        }
        // The button releases half of the memory, here about 8 GiB. 2^33 >> 14 is 2^19
        // microseconds, so the claims sleep about 524 ms, enough for some 26 ticks of 20 ms.
        // Asking for 10 leaves room for a busy machine, while a blocked loop would give none.
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("only %1 timer ticks during the release").arg(ticks)));
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("events waited %1 ms").arg(longestGap)));
        QCOMPARE(child<QLabel>(w.Me, "lblStatus")->text(), QStringLiteral("メモリ開放完了"));
        QVERIFY(main->isEnabled());
        // The report was filled while 12 GiB were available, and the figure was changed to 4 GiB
        // before the release, so a different text shows that the report was read anew.
        QVERIFY(child<QPlainTextEdit>(w.Me, "txtData")->toPlainText() != reportBefore);
        QCOMPARE(fake.memoryQueries, queriesBefore + 1); // refreshed once, after the release: no click got through
        QCOMPARE(fake.reserved.size(), size_t{10}); // and no second release
        QVERIFY(fake.opened.empty()); // nor Help through its key
        QCOMPARE(fake.liveRegions, 0);
        // The last drawing is the full bar.
        QCOMPARE(picPar->image().pixel(picPar->image().width() - 1, 0), qRgb(0, 0, 128));
    }

    void mainReadableByScreenReaders()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        // Asks Qt's accessibility layer, as a screen reader would, instead of the widget's own
        // properties, so a name set but not passed on would be noticed.
        const auto name
            = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
        auto* picPar = child<qtforms::PictureBox>(w.Me, "picPar");
        QCOMPARE(name(child<QPlainTextEdit>(w.Me, "txtData")), QStringLiteral("メモリ情報"));
        QCOMPARE(name(child<QLabel>(w.Me, "lblStatus")), QStringLiteral("状態"));
        QCOMPARE(name(picPar), QStringLiteral("進行状況"));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(picPar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QVERIFY(bar->valueInterface());
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 0);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
        std::vector<int> values;
        // Used as a probe: each time the release reads the headroom, the value that a screen
        // reader would get from the bar at that moment is noted.
        fake.headroomHook
            = [&](os::MemoryHeadroom&, int) { values.push_back(bar->valueInterface()->currentValue().toInt()); };
        w.Command2_Click();
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 100);
        QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("100%"));
        // front() needs at least one entry, so the hook must have run during the release. The
        // first reading comes before any progress is shown.
        QCOMPARE(values.front(), 0);
        // Equal neighbours are allowed, since the headroom may be read more than once at the same
        // percentage; a value that falls back is not.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
    }

    void keyboardUse()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.Me->Show();
        QWidget* main = widgetOf(w.Me);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // The keyboard focus exists only in an active window, and the window system may take a
        // while to activate it. Hence the QTRY form, which handles events and repeats the
        // comparison until it holds or times out.
        main->activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // refresh
        QCOMPARE(child<QLabel>(w.Me, "lblStatus")->text(), QStringLiteral("更新完了"));
        // Shows that Command1 only refreshes: nothing has been reserved yet.
        QVERIFY(fake.reserved.empty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // release
        QCOMPARE(fake.reserved.size(), size_t{10});
        QCOMPARE(child<QLabel>(w.Me, "lblStatus")->text(), QStringLiteral("メモリ開放完了"));
        // Enter and the keypad's Enter press the focused button too, as in a Windows form.
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The fake keeps adding to its list, so a second release of ten blocks makes twenty.
        QCOMPARE(fake.reserved.size(), size_t{20});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // past the report, round to 更新
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command1"));
        // Emptied so that the text compared below can only come from the key press that follows.
        child<QLabel>(w.Me, "lblStatus")->clear();
        // Qt has two codes: Key_Return for the main key and Key_Enter for the one on the keypad,
        // which also carries the keypad modifier. Handling one does not cover the other.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(child<QLabel>(w.Me, "lblStatus")->text(), QStringLiteral("更新完了"));
        // Still twenty: the keypad's Enter pressed Command1, which had the focus, and not the
        // release button.
        QCOMPARE(fake.reserved.size(), size_t{20});
    }

    // --- the settings window

    // The whole window from the keyboard: Tab through every control in order,
    // the key box taking a combination but leaving Tab and Escape to the window,
    // the number boxes stepped by Up, the lists by Down.
    void settingsByKeyboard()
    {
        FakePlatform fake;
        FakeEventLoop events;
        frmSettings w;
        std::vector<std::pair<Settings, bool>> applied;
        w.Apply = [&](const Settings& settings, bool login) {
            applied.emplace_back(settings, login);
            return std::u16string();
        };
        SettingsChoices now;
        now.settings.threshold = 80;
        now.settings.hotkey = desktop::ParseHotkey("Ctrl+Alt+F11");
        now.loginOffered = true;
        now.hotkeyOffered = true;
        w.ShowSettings(now);
        QWidget* window = widgetOf(w.Me);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "chkAuto"));
        const auto focusName = [] { return QApplication::focusWidget()->objectName(); };
        const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
        QStringList walked{focusName()};
        for (int i = 0; i < 16; ++i) {
            tab();
            walked << focusName();
        }
        // nudInterval is greyed while its box is clear, Apply until something
        // changes; labels take no focus.
        QCOMPARE(walked,
                 (QStringList{"chkAuto", "nudThreshold", "nudSustain", "nudGap", "chkInterval", "chkNotify", "cboClick",
                              "cboDoubleClick", "cboIcon", "keyHotkey", "cmdNoHotkey", "chkLogin", "cmdOK", "cmdCancel",
                              "chkAuto", "nudThreshold", "nudSustain"}));
        QVERIFY(!child<QPushButton>(w.Me, "cmdApply")->isEnabled()); // nothing changed yet
        child<QWidget>(w.Me, "nudThreshold")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(child<QSpinBox>(w.Me, "nudThreshold")->value(), 81);
        QVERIFY(child<QPushButton>(w.Me, "cmdApply")->isEnabled());
        // Space ticks the interval's box, which makes its number box reachable.
        child<QWidget>(w.Me, "chkInterval")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(child<QCheckBox>(w.Me, "chkInterval")->isChecked());
        tab();
        QCOMPARE(focusName(), QStringLiteral("nudInterval"));
        child<QWidget>(w.Me, "cboDoubleClick")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); // from "do nothing"
        QCOMPARE(child<QComboBox>(w.Me, "cboDoubleClick")->currentIndex(), 1); // release now
        // The key box: a combination pressed is taken; Tab leaves it.
        auto* keys = child<QKeySequenceEdit>(w.Me, "keyHotkey");
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTRY_COMPARE(w.keyHotkey->Keys(), "Ctrl+Alt+Shift+F11"s);
        QTest::keyClick(keys, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("cmdNoHotkey"));
        QCOMPARE(w.keyHotkey->Keys(), "Ctrl+Alt+Shift+F11"s);
        // A second combination replaces the first rather than making a sequence.
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(w.keyHotkey->Keys(), "Ctrl+Alt+R"s);
        // Enter presses OK: the choices are taken and the window closes.
        QTest::keyClick(keys, Qt::Key_Return);
        QCOMPARE(applied.size(), size_t{1});
        const Settings& taken = applied[0].first;
        QCOMPARE(taken.threshold, std::optional<int64_t>(81));
        QCOMPARE(taken.intervalMinutes, std::optional<int64_t>(60));
        QVERIFY(taken.doubleClick == ClickAction::Release);
        QVERIFY(taken.hotkey == desktop::ParseHotkey("Ctrl+Alt+R"));
        QVERIFY(!window->isVisible());
        // Escape from the key box cancels: nothing taken.
        w.ShowSettings(now);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(w.keyHotkey->Keys(), "Ctrl+Alt+Up"s);
        QTest::keyClick(keys, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QCOMPARE(applied.size(), size_t{1});
    }

    // In both languages every caption fits its control, and screen readers
    // hear each box by the caption beside it.
    void settingsFitAndNames()
    {
        for (const UiLanguage language : {UiLanguage::Japanese, UiLanguage::English}) {
            const InLanguage in(language);
            FakePlatform fake;
            FakeEventLoop events;
            frmSettings w;
            SettingsChoices now;
            now.loginOffered = true;
            now.hotkeyOffered = false; // the longest note
            w.ShowSettings(now);
            const auto fits = [](QWidget* widget, const QString& text, int margin) {
                const QFontMetrics metrics(widget->font());
                for (const QString& line : text.split('\n')) {
                    if (metrics.horizontalAdvance(line) > widget->contentsRect().width() - margin) {
                        qWarning("%s: \"%s\" is %d px, the room %d px", qPrintable(widget->objectName()),
                                 qPrintable(line), metrics.horizontalAdvance(line),
                                 widget->contentsRect().width() - margin);
                        return false;
                    }
                }
                return true;
            };
            for (QLabel* label : widgetOf(w.Me)->findChildren<QLabel*>()) {
                QVERIFY(fits(label, label->text(), 0));
                const int lines = static_cast<int>(label->text().count('\n')) + 1;
                QVERIFY2(QFontMetrics(label->font()).lineSpacing() * lines <= label->height(),
                         qPrintable(label->objectName()));
            }
            for (QCheckBox* box : widgetOf(w.Me)->findChildren<QCheckBox*>()) {
                QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
            }
            for (QComboBox* box : widgetOf(w.Me)->findChildren<QComboBox*>()) {
                for (int i = 0; i < box->count(); ++i) {
                    QVERIFY(fits(box, box->itemText(i), 30)); // the arrow's room
                }
            }
            for (QPushButton* button : widgetOf(w.Me)->findChildren<QPushButton*>()) {
                QVERIFY(fits(button, button->text(), 4));
            }
            const auto name = [&](const char* control) {
                return QAccessible::queryAccessibleInterface(child<QWidget>(w.Me, control))->text(QAccessible::Name);
            };
            QCOMPARE(name("nudSustain"), qs(w.lblSustain->Caption()));
            // A list's name is its item on Linux; it is known by the label beside it.
            const auto labelOf = [&](const char* control) {
                const auto relations = QAccessible::queryAccessibleInterface(child<QWidget>(w.Me, control))
                                           ->relations(QAccessible::Label);
                return relations.isEmpty() ? QString() : relations.first().first->text(QAccessible::Name);
            };
            QCOMPARE(labelOf("cboIcon"), qs(w.lblIcon->Caption()));
            QCOMPARE(labelOf("cboDoubleClick"), qs(w.lblDoubleClick->Caption()));
            QCOMPARE(name("keyHotkey"), qs(w.lblHotkey->Caption()));
            QCOMPARE(name("nudThreshold"), qs(w.chkAuto->Caption()));
            // Where the desktop cannot take a key the box is greyed and the note says why.
            QVERIFY(!child<QWidget>(w.Me, "keyHotkey")->isEnabled());
            // (broken into lines where a space or a comma allows)
            QCOMPARE(child<QLabel>(w.Me, "lblHotkeyNote")->text().remove('\n').remove(' '),
                     qs(desktop::NoHotkeyText()).remove(' '));
        }
    }

    // After a message box the control that had the keyboard has it again.
    void keyboardComesBackAfterAMessageBox()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 12 * GiB);
        frmZelnor w;
        w.Form_Load();
        w.Me->Show();
        QWidget* main = widgetOf(w.Me);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command1"));
        // The focus is moved off the control that gets it when the window opens. If the box merely
        // gave the keyboard back to the first control, Command1, the comparison at the end would
        // fail.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command2"));
        qtforms::QtEventLoop loop;
        // Blocks until the box has closed itself after 300 ms. The window becomes active again
        // only some time later, so the checks that follow wait for it.
        loop.MsgBoxCriticalFor(u"text", u"title", 300);
        QTRY_COMPARE(QApplication::activeWindow(), main);
        QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(w.Me, "Command2"));
        QVERIFY(child<QWidget>(w.Me, "Command2")->hasFocus());
    }

    void helpKeyOpensHelp()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 12 * GiB);
        // The help file is entered before the form is built and loaded. Without such a file the
        // Help item is hidden, as mainLayoutInPixels checks.
        fake.existingFiles.push_back(u"\\opt\\zelnor\\Zelnor.hlp");
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.Me->Show();
        QWidget* main = widgetOf(w.Me);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->activateWindow();
        QTRY_VERIFY(main->isActiveWindow());
        // Sent to the window itself and not to a focused button, so the key is shown to work for
        // the form as a whole.
        QTest::keyClick(main, Qt::Key_F1);
        QCOMPARE(fake.opened.size(), size_t{1});
        QCOMPARE(fake.opened[0].file, u"\\opt\\zelnor\\Zelnor.hlp"s);
    }

    // Alt alone selects the menu bar's first item and shows it selected, as a
    // Windows form does; the arrows move along, Enter opens, Escape leaves.
    void altSelectsTheMenuBar()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 12 * GiB);
        fake.existingFiles.push_back(u"\\opt\\zelnor\\Zelnor.hlp");
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.Me->Show();
        auto* main = qobject_cast<QMainWindow*>(widgetOf(w.Me));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->activateWindow();
        QTRY_VERIFY(main->isActiveWindow());
        QMenuBar* bar = main->menuBar();
        const QList<QAction*> items = bar->actions();
        QVERIFY(bar->activeAction() == nullptr);
        // Grabs only the rectangle of one menu item. QImage compares by pixels, so two such
        // pictures tell whether that item is drawn differently.
        const auto looks = [bar](QAction* item) { return bar->grab(bar->actionGeometry(item)).toImage(); };
        // Taken while nothing is selected; these pictures are the measure for the selected and
        // unselected looks below.
        const QImage plain0 = looks(items[0]);
        const QImage plain1 = looks(items[1]);
        // Remembered so that the test can check that Escape hands the keyboard back to the same
        // control.
        QWidget* focused = QApplication::focusWidget();
        // A press and release of Alt with no other key in between. The press carries the Alt
        // modifier and the release no longer does, as with a real keyboard.
        QTest::keyPress(focused, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(focused, Qt::Key_Alt);
        QTRY_COMPARE(bar->activeAction(), items[0]);
        QVERIFY(bar->hasFocus()); // the keyboard is on the menu bar
        QVERIFY(looks(items[0]) != plain0); // and the item is drawn selected
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(bar->activeAction(), items[1]);
        QVERIFY(looks(items[1]) != plain1);
        // The selection moved and did not spread: once the second item is selected, the first
        // looks as it did at the start.
        QCOMPARE(looks(items[0]), plain0);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(bar->activeAction(), items[0]);
        QTest::keyClick(bar, Qt::Key_Escape);
        QTRY_VERIFY(bar->activeAction() == nullptr);
        QCOMPARE(QApplication::focusWidget(), focused); // back where it was
        QTest::keyPress(focused, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(focused, Qt::Key_Alt);
        QTRY_COMPARE(bar->activeAction(), items[0]);
        QTest::keyClick(bar, Qt::Key_Return); // Help
        // Exactly one opening also shows that the arrows, Escape and the first use of Alt opened
        // nothing.
        QCOMPARE(fake.opened.size(), size_t{1});
    }

    void versionOpensModallyOverMain()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(GiB, GiB);
        frmZelnor w;
        w.Form_Load(); // a start-up that ended would throw ProgramEnded
        w.Me->Show();
        QString caption;
        // Queued before the window is opened, because trigger() below does not return while the
        // modal window is up. The timer fires inside the modal loop, reads the window and clicks
        // its button, which ends that loop.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            caption = modal->windowTitle();
            QVERIFY(modal->parentWidget() == widgetOf(w.Me));
            modal->findChild<QPushButton*>(QStringLiteral("cmdEnd"))->click();
        });
        child<QAction>(w.Me, "mnuVer")->trigger();
        QCOMPARE(caption, QStringLiteral("Zelnor バージョン情報"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // --- the automatic window

    void splashInPixels()
    {
        FakePlatform fake;
        FakeEventLoop events;
        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        auto* dialog = qobject_cast<QDialog*>(widgetOf(s.Me));
        QVERIFY(dialog);
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!dialog->isEnabled()); // takes no input
        // ... but keeps its normal colours.
        QCOMPARE(dialog->palette().color(QPalette::Disabled, QPalette::WindowText),
                 dialog->palette().color(QPalette::Active, QPalette::WindowText));
        // The form's timer is a child of its window under the name Timer1, so a test can find it
        // and stop it.
        auto* timer = dialog->findChild<QTimer*>(QStringLiteral("Timer1"));
        QCOMPARE(timer->interval(), 100);
        QVERIFY(timer->isActive());
        auto* label1 = child<QLabel>(s.Me, "Label1");
        QCOMPARE(label1->text(), QStringLiteral("メモリ開放中"));
        QCOMPARE(label1->font().pointSizeF(), 20.25);
        QVERIFY(label1->alignment() & Qt::AlignHCenter);
        // The window is not shown yet, so isVisible() would be false for all its controls.
        // isVisibleTo() tells whether a control would appear once the window does.
        QVERIFY(!child<QLabel>(s.Me, "Label2")->isVisibleTo(dialog));
        QVERIFY(child<qtforms::PictureBox>(s.Me, "picPar")->isVisibleTo(dialog));
        // Stopped before the window is shown, because waiting for the window handles events, and a
        // tick could change it while its pixels are being checked.
        timer->stop();
        if (dialog->logicalDpiX() == 96) {
            QCOMPARE(dialog->size(), QSize(185 + 2, 155 + 2)); // client area plus the thin border
            QCOMPARE(child<qtforms::PictureBox>(s.Me, "picPar")->geometry(), QRect(9, 89, 169, 17));
        }
        // The thin border is drawn in the text colour.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QImage shot = dialog->grab().toImage();
        // The top left and the bottom right corner together touch all four sides of the border.
        QCOMPARE(QColor(shot.pixel(0, 0)), dialog->palette().color(QPalette::WindowText));
        QCOMPARE(QColor(shot.pixel(shot.width() - 1, shot.height() - 1)),
                 dialog->palette().color(QPalette::WindowText));
    }

    void splashRunsAndShowsResult()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 4 * GiB);
        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        // Raises the available memory when the headroom is first read, as if the release had
        // worked. The expected report follows from it: 16384 - 12288 = 4096 MB in use, and 4096 /
        // 16384 is 25 percent.
        fake.headroomHook = [&](os::MemoryHeadroom&, int) { fake.memory->dwAvailPhys = 12 * GiB; };
        // No click ends this modal call: the window does its work from its own timer and closes
        // itself. The controls live on with the form, so they can still be read afterwards.
        s.Me->ShowModal();
        QCOMPARE((run.Outcome().result == RunOutcome::Result::Completed ? 0 : 1), 0);
        QCOMPARE(child<QLabel>(s.Me, "Label1")->text(), QStringLiteral("実行結果"));
        QCOMPARE(child<QLabel>(s.Me, "Label2")->text(),
                 QStringLiteral("総物理メモリ = 16384.00MB\n空物理メモリ = 12288.00MB\nメモリ使用量 =   25 %"));
        QVERIFY(!widgetOf(s.Me)->isVisible());
        const QImage bar = child<qtforms::PictureBox>(s.Me, "picPar")->image();
        QCOMPARE(bar.pixel(bar.width() - 1, bar.height() - 1), qRgb(0, 0, 128));
        // Screen readers read the heading and the result as they are shown.
        QCOMPARE(QAccessible::queryAccessibleInterface(child<QLabel>(s.Me, "Label1"))->text(QAccessible::Name),
                 QStringLiteral("実行結果"));
        QVERIFY(QAccessible::queryAccessibleInterface(child<QLabel>(s.Me, "Label2"))
                    ->text(QAccessible::Name)
                    .startsWith(QStringLiteral("総物理メモリ = 16384.00MB")));
        QAccessibleInterface* barReader
            = QAccessible::queryAccessibleInterface(child<qtforms::PictureBox>(s.Me, "picPar"));
        QCOMPARE(barReader->text(QAccessible::Name), QStringLiteral("進行状況"));
        QCOMPARE(barReader->valueInterface()->currentValue().toInt(), 100);
    }

    // The longer stop heading fits its label, a little smaller than the heading was.
    void splashStopHeadingFits()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 4 * GiB);
        // The group's limit, not the 16 GiB machine, is now the narrowest bound. Half of the
        // memory, 8192 MB, is needed; of the limit's 1024 MB, 922 MB remain after a reserve of
        // about 102 MB, so the run stops.
        fake.headroom->cgroupLimit = 1 * GiB;
        fake.headroom->cgroupUsage = 0;
        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        s.Me->ShowModal();
        QCOMPARE((run.Outcome().result == RunOutcome::Result::Completed ? 0 : 1), 1);
        auto* label1 = child<QLabel>(s.Me, "Label1");
        QCOMPARE(label1->text(), QStringLiteral("メモリ開放中止"));
        // Compares the rendered width with the room inside the label, as the font size alone would
        // not show whether the heading fits. The size must also lie below the normal 20.25 points
        // but not under 16.
        QVERIFY(QFontMetrics(label1->font()).horizontalAdvance(label1->text()) <= label1->contentsRect().width());
        QVERIFY(label1->font().pointSizeF() < 20.25 && label1->font().pointSizeF() >= 16.0);
        QCOMPARE(child<QLabel>(s.Me, "Label2")->text(),
                 QStringLiteral("必要 8192 MB に対し\n予備を除く空き 922 MB\n（cgroup の上限）"));
    }

    // However a release stops, the short text fits the result label: at most
    // three lines, none wider than the label, with the largest figures.
    void stopSummaryFitsTheLabel_data()
    {
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("english");
        // Adds each case twice, in Japanese and in English. The enumerations travel as int because
        // the columns are declared so; the test turns them back. Six cases by limit and six by
        // failure make 24 rows.
        const auto row = [](const char* name, ReleaseStop stop, HeadroomLimit limit, ReleaseFailure failure) {
            QTest::newRow(name) << int(stop) << int(limit) << int(failure) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(name))))
                << int(stop) << int(limit) << int(failure) << true;
        };
        for (const auto limit : {HeadroomLimit::Memory, HeadroomLimit::Cgroup, HeadroomLimit::Commit}) {
            row(qPrintable(QStringLiteral("refused %1").arg(int(limit))), ReleaseStop::Refused, limit,
                ReleaseFailure::None);
            row(qPrintable(QStringLiteral("stopped %1").arg(int(limit))), ReleaseStop::Stopped, limit,
                ReleaseFailure::None);
        }
        for (const auto failure :
             {ReleaseFailure::TotalUnknown, ReleaseFailure::HeadroomUnreadable, ReleaseFailure::PopulateRefused,
              ReleaseFailure::EndedBySystem, ReleaseFailure::Stalled, ReleaseFailure::Unexpected}) {
            row(qPrintable(QStringLiteral("failed %1").arg(int(failure))), ReleaseStop::Failed, HeadroomLimit::None,
                failure);
        }
    }
    void stopSummaryFitsTheLabel()
    {
        QFETCH(int, stop);
        QFETCH(int, limit);
        QFETCH(int, failure);
        QFETCH(bool, english);
        // Set before the form and the summary are made, so that both take their texts in the
        // language of the row.
        const InLanguage language(english ? UiLanguage::English : UiLanguage::Japanese);
        FakePlatform fake;
        FakeEventLoop events;
        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        ReleaseResult r;
        r.stop = ReleaseStop(stop);
        r.limit = HeadroomLimit(limit);
        r.failure = ReleaseFailure(failure);
        // The figures are megabytes shifted to bytes: 99999 << 20 is 99999 MB, so the summary has
        // to find room for five digits.
        r.neededBytes = int64_t{99999} << 20; // a 200 GB machine
        r.roomBytes = int64_t{99998} << 20;
        r.reserveBytes = int64_t{19999} << 20;
        r.claimedBytes = int64_t{99998} << 20;
        r.detail = u"a long error text that only standard error shows in full";
        // The summary is built directly from the result and measured against the real label; no
        // release has to run to bring about each kind of stop.
        const QStringList lines = qs(StopSummary(r)).split('\n');
        QVERIFY(lines.size() <= 3);
        auto* label2 = child<QLabel>(s.Me, "Label2");
        const QFontMetrics metrics(label2->font());
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= label2->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2 px").arg(line).arg(metrics.horizontalAdvance(line))));
        }
        // The label must also be tall enough: the number of lines times the line spacing of its
        // font may not exceed its inner height.
        QVERIFY(lines.size() * metrics.lineSpacing() <= label2->contentsRect().height());
    }

    // Under an English interface every text fits its control at the design's
    // sizes, with the figures of a 200 GB machine, and the windows keep their sizes.
    void englishTextsFitTheirControls()
    {
        const InLanguage language(UiLanguage::English);
        FakePlatform fake;
        FakeEventLoop events;
        // Half of 199999 MB is 99999.5 MB, which the button rounds to 100000, a six-digit figure
        // and so a demanding one for its width.
        fake.setRoomy(int64_t{199999} << 20, int64_t{199998} << 20);
        // Measures each line by itself and leaves margin pixels unused. The warning names the
        // control, the line and both widths, since a failing QVERIFY would report only the
        // expression.
        const auto fits = [](QWidget* w, const QString& text, int margin) {
            const QFontMetrics metrics(w->font());
            for (const QString& line : text.split('\n')) {
                if (metrics.horizontalAdvance(line) > w->contentsRect().width() - margin) {
                    qWarning("%s: \"%s\" is %d px, the room %d px", qPrintable(w->objectName()), qPrintable(line),
                             metrics.horizontalAdvance(line), w->contentsRect().width() - margin);
                    return false;
                }
            }
            return true;
        };
        {
            frmZelnor w;
            w.Form_Load();
            w.Me->Show();
            auto* main = qobject_cast<QMainWindow*>(widgetOf(w.Me));
            if (main->logicalDpiX() == 96) {
                QCOMPARE(main->centralWidget()->size(), QSize(181, 113));
            }
            auto* txt = child<QPlainTextEdit>(w.Me, "txtData");
            QVERIFY(txt->toPlainText().startsWith(QStringLiteral("Total memory = ")));
            const QFontMetrics fm(txt->font());
            for (const QString& line : txt->toPlainText().split('\n')) {
                QVERIFY2(fm.horizontalAdvance(line) <= txt->viewport()->width() - 4, qPrintable(line));
            }
            // The figures line up under each other as in Japanese.
            const QStringList lines = txt->toPlainText().split('\n');
            // "Total memory = " has 15 characters. If the first 15 characters of both lines are
            // equally wide, their figures begin at the same place.
            QCOMPARE(fm.horizontalAdvance(lines[0].left(15)), fm.horizontalAdvance(lines[1].left(15)));
            auto* command2 = child<QPushButton>(w.Me, "Command2");
            QCOMPARE(command2->text(), QStringLiteral("Release 100000 MB"));
            QVERIFY(fits(command2, command2->text(), 4));
            auto* command1 = child<QPushButton>(w.Me, "Command1");
            QVERIFY(fits(command1, command1->text(), 4));
            auto* status = child<QLabel>(w.Me, "lblStatus");
            for (const char16_t* text : {u"更新完了", u"メモリ開放完了", u"メモリ開放中止"}) {
                // The Japanese texts are the keys of the translation. The leading :: is needed:
                // inside a QObject class a plain tr would mean QObject::tr.
                QVERIFY(fits(status, qs(::tr(text)), 0));
            }
            const QList<QAction*> items = main->menuBar()->actions();
            QCOMPARE(items[1]->text(), QStringLiteral("Version"));
        }
        {
            UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
            frmSplash s(run);
            auto* label1 = child<QLabel>(s.Me, "Label1");
            QCOMPARE(label1->text(), QStringLiteral("Releasing"));
            QVERIFY(fits(label1, label1->text(), 0));
            s.Me->ShowModal();
            QCOMPARE(label1->text(), QStringLiteral("Result"));
            QVERIFY(fits(label1, label1->text(), 0));
            auto* label2 = child<QLabel>(s.Me, "Label2");
            QVERIFY(fits(label2, label2->text(), 0));
        }
        {
            frmVersion v;
            auto* title = child<QLabel>(v.Me, "lblTitle");
            QVERIFY(title->text().contains(QStringLiteral("Version")));
            // The carriage return is taken out so that it does not count towards the width of a
            // line.
            QVERIFY(fits(title, title->text().remove('\r'), 0));
            QCOMPARE(widgetOf(v.Me)->windowTitle(), QStringLiteral("About Zelnor"));
        }
    }

    // The automatic window takes no keys (Escape leaves it as it is), but a
    // close from the desktop ends the run with status 1.
    void splashTakesNoKeysButCloses()
    {
        FakePlatform fake;
        FakeEventLoop events;
        fake.setRoomy(16 * GiB, 4 * GiB);
        UnattendedRun run(CommandSwitches{u"1", std::nullopt, {}}, {}, SystemClocks());
        frmSplash s(run);
        auto* dialog = qobject_cast<QDialog*>(widgetOf(s.Me));
        dialog->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QVERIFY(!fake.endedWith);
        QVERIFY(qtforms::closeAllowed(dialog));
        std::string out;
        bool ended = false;
        {
            CapturedOutput output;
            QCloseEvent close;
            try {
                QCoreApplication::sendEvent(dialog, &close);
            } catch (const ProgramEnded&) {
                ended = true;
            }
            out = output.out();
        }
        QVERIFY(ended);
        QCOMPARE(fake.endedWith, std::optional<int>(static_cast<int>(kExitEnded)));
        QCOMPARE(compactRecords(out), std::string("result=stopped reason=window-closed\n"));
        QVERIFY(fake.reserved.empty());
    }

    // An unattended run's message goes by itself; a plain one waits for OK.
    // (A guard answers a box still open after its time, so the test never hangs.)
    void unattendedMessageClosesByItself()
    {
        qtforms::QtEventLoop loop;
        struct Row {
            const char* name;
            int closesAfter; // 0: the plain message
        };
        for (const Row row : {Row{"unattended", 300}, Row{"plain", 0}}) {
            int shown = 0;
            bool answeredByGuard = false;
            QTimer seen;
            // The message call blocks, but its box handles events, so this timer keeps looking for
            // a visible box every 50 ms and counts the sightings.
            seen.setInterval(50);
            connect(&seen, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) {
                        ++shown;
                    }
                }
            });
            seen.start();
            // Runs 2000 ms from here, long after the 300 ms of the unattended box. It refers to
            // answeredByGuard, which belongs to this pass of the loop, so it must have fired
            // before the pass ends; the wait at the end sees to that.
            QTimer::singleShot(2000, [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                        answeredByGuard = true;
                        box->done(QMessageBox::Ok);
                    }
                }
            });
            if (row.closesAfter > 0) {
                loop.MsgBoxCriticalFor(u"text", u"title", row.closesAfter);
            } else {
                loop.MsgBoxCritical(u"text", u"title");
            }
            seen.stop();
            QVERIFY2(shown > 0, row.name); // it was on screen
            // The guard must have answered the plain box and only that one: with 300 the box has
            // gone before the guard looks, with 0 it is still there.
            QCOMPARE(answeredByGuard, row.closesAfter == 0);
            QTest::qWait(2100); // the guard's time passes before the next row
        }
    }

    // --- the version window

    void versionInPixels()
    {
        FakePlatform fake;
        FakeEventLoop events;
        frmVersion v;
        QWidget* dialog = widgetOf(v.Me);
        auto* http = child<QLabel>(v.Me, "lblHttp");
        // The label is found as a QLabel and then cast, because linePitch() belongs to LineLabel.
        // A title of another class fails the check that follows.
        auto* title = qobject_cast<qtforms::LineLabel*>(child<QLabel>(v.Me, "lblTitle"));
        QVERIFY(title);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Zelnor バージョン情報"));
        QCOMPARE(title->text().split('\n').size(), 9);
        QVERIFY(http->font().underline());
        QCOMPARE(linkColour(v), QColor(0, 0, 255));
        QVERIFY(child<QPushButton>(v.Me, "cmdEnd")->isDefault());
        // The link stands on the "ＨＰ" line: lines are 180 twips apart.
        QCOMPARE(title->linePitch(), qtkit::twips(180, dialog));
        const auto hpLine = title->text().split('\n').indexOf(QStringLiteral("　　ＨＰ　："));
        QCOMPARE(hpLine, 5);
        // Worked at 96 dpi: 180 twips are 180 * 96 / 1440 = 12 pixels, and the line has index 5,
        // so the link stands 5 * 12 = 60 pixels below the top of the title. That is the y of the
        // position checked at the end.
        QCOMPARE(http->y(), title->y() + static_cast<int>(hpLine) * title->linePitch());
        QVERIFY(http->width() >= QFontMetrics(http->font()).horizontalAdvance(http->text()));
        // A cursor has a pixmap only if it was made from a picture; for Qt's standard shapes it is
        // null.
        QVERIFY(!http->cursor().pixmap().isNull()); // our own pointing hand
        QCOMPARE(http->cursor().pixmap().size(), QSize(32, 32));
        if (dialog->logicalDpiX() != 96) {
            QSKIP("pixel places are checked at 96 dpi");
        }
        QCOMPARE(dialog->size(), QSize(292, 142));
        QCOMPARE(child<QPushButton>(v.Me, "cmdEnd")->geometry(), QRect(96, 104, 97, 22));
        QCOMPARE(http->pos(), QPoint(72, 60));
        // The title is wider than the window, 313 against 292 pixels, and reaches down behind the
        // button, which begins at 104.
        QCOMPARE(title->geometry(), QRect(0, 0, 313, 137));
    }

    void versionHoverAndClick()
    {
        FakePlatform fake;
        FakeEventLoop events;
        frmVersion v;
        QWidget* dialog = widgetOf(v.Me);
        auto* http = child<QLabel>(v.Me, "lblHttp");
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseMove(http, QPoint(3, 3));
        // Hover events come through the event loop and may arrive a little later, so the colour is
        // waited for.
        QTRY_COMPARE(linkColour(v), QColor(0, 255, 255));
        // Leaving straight onto the button keeps it cyan; only the text label resets it.
        QTest::mouseMove(child<QPushButton>(v.Me, "cmdEnd"), QPoint(5, 5));
        QCOMPARE(linkColour(v), QColor(0, 255, 255));
        QTest::mouseMove(child<QLabel>(v.Me, "lblTitle"), QPoint(5, 5));
        QTRY_COMPARE(linkColour(v), QColor(0, 0, 255));
        QTest::mouseMove(http, QPoint(3, 3));
        QTRY_COMPARE(linkColour(v), QColor(0, 255, 255));
        QTest::mouseClick(http, Qt::LeftButton, {}, QPoint(3, 3));
        // The click itself sets the link back to blue, although the mouse has not left it.
        QCOMPARE(linkColour(v), QColor(0, 0, 255));
        QCOMPARE(fake.createdObjects, std::vector<std::u16string>{u"InternetExplorer.application"});
        QVERIFY(fake.browser.visible);
        QVERIFY(dialog->isVisible());
    }

    void versionClosesByOkEnterOrEscape()
    {
        FakePlatform fake;
        FakeEventLoop events;
        frmVersion v;
        auto* dialog = qobject_cast<QDialog*>(widgetOf(v.Me));
        QVERIFY(!qtforms::closeAllowed(dialog));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
        // Five entries are left in the system menu, the same number that
        // windowWithoutCloseOffersNoClose finds after RemoveCloseCommand.
        QCOMPARE(m_runtime.GetMenuItemCount(forms::GetSystemMenu(v.Me->hWnd(), false)), 5);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCloseEvent close;
        // Sent straight to the window, past its missing close button. The handler must refuse it,
        // which shows in the event no longer being accepted.
        QCoreApplication::sendEvent(dialog, &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Return); // Enter presses OK
        QVERIFY(!dialog->isVisible());
        // ... and so does Escape.
        frmVersion again;
        auto* second = qobject_cast<QDialog*>(widgetOf(again.Me));
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QTest::keyClick(second, Qt::Key_Escape);
        QVERIFY(!second->isVisible());
    }

    // --- the system menu on a Qt window

    void windowWithoutCloseOffersNoClose()
    {
        auto window = m_runtime.NewWindow(fake::design(u"w", forms::BorderStyle::FixedDialog, 3000, 1500));
        QWidget* widget = widgetOf(window);
        QVERIFY(qtforms::closeAllowed(widget));
        QVERIFY(widget->windowFlags() & Qt::WindowCloseButtonHint);
        RemoveCloseCommand(window->hWnd());
        QVERIFY(!qtforms::closeAllowed(widget));
        QVERIFY(!(widget->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(widget->windowFlags() & Qt::CustomizeWindowHint);
        // Asking again does not bring the entry back; reverting does.
        QCOMPARE(m_runtime.GetMenuItemCount(forms::GetSystemMenu(window->hWnd(), false)), 5);
        // Passing true restores the system menu. The window's flags are compared after
        // DrawMenuBar, the call that tells the window its menu has changed.
        forms::GetSystemMenu(window->hWnd(), true);
        forms::DrawMenuBar(window->hWnd());
        QVERIFY(qtforms::closeAllowed(widget));
        QVERIFY(widget->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!forms::DeleteMenu(forms::GetSystemMenu(window->hWnd(), false), 0, 0)); // only by position
        // A null handle names no window, so the call reports failure.
        QVERIFY(!forms::DrawMenuBar(nullptr));
    }

    // --- the progress bar's pixels

    void barPixels_data()
    {
        QTest::addColumn<int>("percent");
        for (int p = 10; p <= 100; p += 10) {
            QTest::addRow("%d%%", p) << p;
        }
    }
    void barPixels()
    {
        QFETCH(int, percent);
        auto window = m_runtime.NewWindow(
            fake::design(u"w", forms::BorderStyle::FixedDialog, 3000, 1500, {u"ＭＳ ゴシック", 9.75}));
        forms::PictureBox& box = window->AddPictureBox(u"picPar", {0, 0, 2730, 255});
        auto* picture = child<qtforms::PictureBox>(window, "picPar");
        widgetOf(window)->show();
        ShowProgress(box, static_cast<int16_t>(percent));
        const QImage img = picture->image();
        // ScaleWidth is in twips, 1440 to the inch, hence the conversion by the screen's dpi. With
        // 2700 twips at 50 percent and 96 dpi the bar ends at 1350 * 96 / 1440 = 90 pixels, so
        // column 89 is its last and column 90 the first of the background.
        const int barEnd = qRound(box.ScaleWidth() * percent / 100.0 * picture->logicalDpiX() / 1440.0);
        QCOMPARE(img.pixel(std::max(0, barEnd - 1), 0), navy);
        // At 100 percent the bar fills the picture and there is no column beyond it to look at.
        if (barEnd < img.width()) {
            QCOMPARE(img.pixel(barEnd, 0), white);
        }
        // Both colours must occur in each row of the data. At 100 percent the white can only come
        // from the text, as no background is left.
        QCOMPARE(coloursIn(img, 0, img.width()), (QSet<QRgb>{white, navy}));
        if (percent == 50) {
            // The text straddles the edge: white on the bar, navy on the background, centred.
            const int half = (img.width() + 1) / 2;
            QVERIFY(coloursIn(img, 0, half).contains(white));
            QVERIFY(coloursIn(img, half, img.width()).contains(navy));
            // half rounds up, as qRound does for the bar's edge: a width of 181 gives 91. Each
            // pixel can thus be compared with the colour of its own side.
            const auto [left, right] = textColumns(img, half, navy, white);
            QVERIFY(left < half && right >= half);
            // The middle of the text may be off by 2 pixels. With columns 80 to 101 in a width of
            // 182 it is (80 + 101 + 1) / 2 = 91, exactly the middle.
            QVERIFY2(std::abs((left + right + 1) / 2 - img.width() / 2) <= 2, "the text is centred");
        }
        // What is drawn survives a repaint and is what the screen shows.
        picture->update();
        QTest::qWait(20);
        QCOMPARE(picture->image(), img);
        // Cut to the contents so that a frame does not count, and converted to RGB32 so that the
        // pixels read back opaque and can equal navy.
        const QImage onScreen = picture->grab(picture->contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(onScreen.pixel(0, 0), navy);
    }

    void barOverfullAndGreyAndWideText()
    {
        auto window = m_runtime.NewWindow(
            fake::design(u"w", forms::BorderStyle::FixedDialog, 3000, 1500, {u"ＭＳ ゴシック", 9.75}));
        forms::PictureBox& box = window->AddPictureBox(u"picPar", {0, 0, 2730, 255});
        auto* picture = child<qtforms::PictureBox>(window, "picPar");
        float fraction = 1.5F;
        DrawProgressBar(box, fraction, u"150%", forms::rgb(255, 255, 255), forms::rgb(0, 0, 128));
        // The fraction is passed by reference and comes back limited to 1, so a caller sees the
        // value that was drawn.
        QCOMPARE(fraction, 1.0F);
        const QImage full = picture->image();
        QCOMPARE(full.pixel(full.width() - 1, 0), navy);
        ShowProgress(box, 150);
        // Pixel for pixel the same as the picture drawn with "150%", so ShowProgress limits the
        // bar but not the number it writes.
        QCOMPARE(picture->image(), full);

        const QRgb grey = qRgb(0xC0, 0xC0, 0xC0);
        // Set anew, because the call above has changed the variable to 1.
        fraction = 0.5F;
        DrawProgressBar(box, fraction, u"50%", forms::rgb(0xC0, 0xC0, 0xC0), forms::rgb(0, 0, 128));
        const QImage img = picture->image();
        const int half = (img.width() + 1) / 2;
        // Each bit is set where grey and navy agree: C0C0C0 ^ 000080 is C0C040, and its complement
        // 3F3FBF. With white in place of grey the same formula gives navy itself, which is why the
        // bars on white show plain navy. Alpha is masked out and put back as FF.
        const QRgb barOverGrey = 0xFF000000 | (~(grey ^ navy) & 0xFFFFFF); // 3F3FBF
        QCOMPARE(img.pixel(0, 0), barOverGrey);
        QCOMPARE(img.pixel(img.width() - 1, 0), white); // the right part ends white
        QCOMPARE(coloursIn(img, half, img.width()), (QSet<QRgb>{white, navy})); // text in the bar colour
        QVERIFY(coloursIn(img, 0, half).contains(grey | 0xFF000000)); // text over the bar

        // 600 twips are only 40 pixels at 96 dpi, far less than the long text needs. The case
        // shows that a text too wide to be centred is still drawn and that the picture keeps the
        // width of its box.
        forms::PictureBox& narrow = window->AddPictureBox(u"narrow", {0, 300, 600, 255});
        auto* narrowPicture = child<qtforms::PictureBox>(window, "narrow");
        fraction = 0.25F;
        DrawProgressBar(narrow, fraction, u"とても長い進捗表示のテキスト 100%", forms::rgb(255, 255, 255),
                        forms::rgb(0, 0, 128));
        QVERIFY(narrow.CurrentY() > 0);
        QCOMPARE(narrowPicture->image().width(), narrowPicture->contentsRect().width());
        QVERIFY(coloursIn(narrowPicture->image(), 0, narrowPicture->image().width()).contains(white));
    }

    // System colours come from the window's palette.
    // On a screen of twice the pixels (tst_QtForms_scaled runs this at
    // QT_SCALE_FACTOR=2) a picture is drawn at the screen's own pixels, not
    // drawn small and blown up: the history's labels stay sharp.
    void pictureAtScreenPixels()
    {
        FakePlatform fake;
        FakeEventLoop events;
        frmHistory h;
        h.ShowHistory({{HistoryEntry::Kind::Reading, 1000, 50, std::nullopt}}, 1000);
        auto* plot = child<qtforms::PictureBox>(h.Me, "picPlot");
        const qreal ratio = plot->devicePixelRatioF();
        if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
            QCOMPARE(ratio, scale.toDouble());
        }
        QCOMPARE(plot->image().devicePixelRatio(), ratio);
        QCOMPARE(plot->image().width(), qRound(plot->contentsRect().width() * ratio));
        QCOMPARE(plot->image().height(), qRound(plot->contentsRect().height() * ratio));
        // The 50 % line, one pixel of 96 dpi, is as many screen pixels as the ratio.
        int grey = 0;
        const int x = plot->image().width() / 2;
        for (int y = 0; y < plot->image().height(); ++y) {
            grey += plot->image().pixel(x, y) == qRgb(200, 200, 200) ? 1 : 0;
        }
        QCOMPARE(grey, 3 * qRound(ratio)); // the 0, 50 and 100 % lines
    }

    // System colours come from the window's palette.
    void systemColours()
    {
        auto window = m_runtime.NewWindow(fake::design(u"w", forms::BorderStyle::FixedDialog, 3000, 1500));
        forms::PictureBox& box = window->AddPictureBox(u"picPar", {0, 0, 2730, 255});
        auto* picture = child<qtforms::PictureBox>(window, "picPar");
        box.SetBackColor(forms::vbWindowBackground);
        box.SetForeColor(forms::vbWindowText);
        // The colours set above are symbolic system colours. The widget must resolve them through
        // its own palette, Base for the background and Text for the foreground, while BackColor()
        // still returns the symbol that was set.
        QCOMPARE(picture->backColor(), picture->palette().color(QPalette::Base).rgb());
        QCOMPARE(picture->foreColor(), picture->palette().color(QPalette::Text).rgb());
        QCOMPARE(box.BackColor(), forms::vbWindowBackground);
        forms::Label& label = window->AddLabel(u"l", {0, 300, 1000, 255});
        label.SetCaption(u"a\r\nb");
        QCOMPARE(child<QLabel>(window, "l")->text(), QStringLiteral("a\nb")); // shown with plain line breaks
        QCOMPARE(label.Caption(), u"a\r\nb"s); // read back as set
    }
};

// Provides main(): it creates the QApplication that the widgets need and runs the slots of the
// class. The moc output is included after it because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(tst_QtForms)
#include "Records.h"
#include "tst_QtForms.moc"
