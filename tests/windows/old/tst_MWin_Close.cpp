/*
 * Checks that RemoveCloseCommand takes Close and the separator above it out of a window's system
 * menu, and that the window then stops offering to close. The tests change the menu through the
 * handle from GetSystemMenu and read it back through a second call, which gives the changed menu
 * as long as no revert is asked for. CloseAllowed and the window flags show the effect on the
 * window itself.
 */
#include "platform/qt/SystemMenu.h"
#include "windows/MWin_Close.h"

#include <QCloseEvent>
#include <QTest>
#include <QWidget>

using Entry = SystemMenu::Entry;

class tst_MWin_Close : public QObject {
    Q_OBJECT
private slots:
    void removesCloseThenSeparator_data()
    {
        QTest::addColumn<int>("entriesBefore");
        QTest::addColumn<QList<Entry>>("after");
        const QList<Entry> all = {Entry::Restore,  Entry::Move,      Entry::Size, Entry::Minimize,
                                  Entry::Maximize, Entry::Separator, Entry::Close};
        // Positions count from 0, and 6 must go before 5. The other way round, Close would move up
        // to 5, nothing would be left at 6, and Close would stay in the standard menu. With six
        // entries the delete at 6 finds nothing and the one at 5 still works.
        QTest::newRow("standard seven") << 7 << all.mid(0, 5);
        QTest::newRow("six: only position 5 exists") << 6 << all.mid(0, 5);
        QTest::newRow("five: nothing at 5 or 6") << 5 << all.mid(0, 5);
        QTest::newRow("two") << 2 << all.mid(0, 2);
        QTest::newRow("eight: a custom entry at the end stays")
            << 8
            << (QList<Entry>{Entry::Restore, Entry::Move, Entry::Size, Entry::Minimize, Entry::Maximize, Entry::Close});
    }
    void removesCloseThenSeparator()
    {
        QFETCH(int, entriesBefore);
        QFETCH(QList<Entry>, after);
        QWidget window;
        HMENU menu = GetSystemMenu(&window, false);
        QCOMPARE(menu->entries.size(), 7);
        if (entriesBefore == 8) {
            menu->entries.append(Entry::Close); // stands for an extra entry of the program's own
        } else {
            menu->entries = menu->entries.mid(0, entriesBefore);
        }
        RemoveCloseCommand(&window);
        QCOMPARE(GetSystemMenu(&window, false)->entries, after);
    }

    void windowWithoutCloseOffersNoClose()
    {
        QWidget window;
        window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        QVERIFY(CloseAllowed(&window));
        RemoveCloseCommand(&window);
        QVERIFY(!CloseAllowed(&window));
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
        // Qt drops its default title bar buttons just when this hint is set, so clearing the close
        // hint needs it.
        QVERIFY(window.windowFlags() & Qt::CustomizeWindowHint);
        // Asking again does not bring the entry back; reverting does.
        QVERIFY(!GetSystemMenu(&window, false)->entries.contains(Entry::Close));
        GetSystemMenu(&window, true);
        DrawMenuBar(&window);
        QVERIFY(CloseAllowed(&window));
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    }

    void deleteMenuRules()
    {
        QWidget window;
        HMENU menu = GetSystemMenu(&window, false);
        // Seven entries fill positions 0 to 6, so 7 is the first one out of range.
        QVERIFY(!DeleteMenu(menu, 7, MF_BYPOSITION));
        QVERIFY(!DeleteMenu(menu, -1, MF_BYPOSITION));
        QVERIFY(!DeleteMenu(menu, 0, 0)); // only by position is understood
        QVERIFY(!DeleteMenu(nullptr, 0, MF_BYPOSITION));
        // The refused calls must have left the menu whole.
        QCOMPARE(menu->entries.size(), 7);
        QVERIFY(DeleteMenu(menu, 0, MF_BYPOSITION));
        QCOMPARE(menu->entries.first(), Entry::Move);
    }
};

QTEST_MAIN(tst_MWin_Close)
#include "tst_MWin_Close.moc"
