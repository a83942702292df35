/*
 * Checks the version dialog: its text, its layout in twips, the colours of its home page link, and
 * the ways it may and may not be closed. Most tests build a FakePlatform and then the dialog, act
 * on its public widgets and read back palette, geometry or the calls the fake recorded. Tests that
 * send mouse or key input show the dialog and wait until it is exposed first.
 */
#include "FakePlatform.h"
#include "ZelnorVersion.h"
#include "platform/qt/Forms.h"
#include "platform/qt/LineLabel.h"
#include "platform/qt/SystemMenu.h"
#include "windows/frmVersion.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// The link's state is read from the label's palette, so a colour set by other means, such as a
// style sheet, would not be seen here.
QColor linkColour(const frmVersion& v)
{
    return v.lblHttp->palette().color(QPalette::WindowText);
}
const QColor blue(0, 0, 255);
const QColor cyan(0, 255, 255);
} // namespace

class tst_frmVersion : public QObject {
    Q_OBJECT
private slots:
    void captionAndText()
    {
        FakePlatform fake;
        frmVersion v;
        QCOMPARE(v.windowTitle(), QStringLiteral("Zelnor バージョン情報"));
        // The text starts and ends with a line break, so eight breaks split into nine parts, the
        // first and last empty. VersionText() joins its lines with "\r\n", yet these parts must
        // carry no "\r", so the label's text has to hold plain "\n".
        const QStringList lines = v.lblTitle->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QString());
        QCOMPARE(lines[1], QStringLiteral("　　Zelnor  　バージョン　3.00"));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], QStringLiteral("　　著作権：") + QStringLiteral(ZELNOR_AUTHOR));
        QCOMPARE(lines[4], QStringLiteral("　　連絡先：") + QStringLiteral(ZELNOR_CONTACT));
        QCOMPARE(lines[5], QStringLiteral("　　ＨＰ　："));
        QCOMPARE(lines[6], QString());
        QCOMPARE(lines[7], QStringLiteral("　　　　　　") + QStringLiteral(ZELNOR_COPYRIGHT));
        QCOMPARE(lines[8], QString());
        QCOMPARE(v.lblHttp->text(), QStringLiteral(ZELNOR_HOMEPAGE));
        QVERIFY(v.lblHttp->font().underline());
        QCOMPARE(linkColour(v), blue);
        QCOMPARE(v.cmdEnd->text(), QStringLiteral("OK"));
        QVERIFY(v.cmdEnd->isDefault());
    }

    void versionTextFormatsMinorInTwoDigits()
    {
        // The minor number is padded to two digits, so 7 gives 4.07 and not 4.7, while 34 stays as
        // it is. The function is static and needs no dialog.
        QVERIFY(frmVersion::VersionText(3, 0).contains(QStringLiteral("バージョン　3.00\r\n")));
        QVERIFY(frmVersion::VersionText(4, 7).contains(QStringLiteral("バージョン　4.07\r\n")));
        QVERIFY(frmVersion::VersionText(12, 34).contains(QStringLiteral("バージョン　12.34\r\n")));
        QVERIFY(frmVersion::VersionText(3, 0).startsWith(QStringLiteral("\r\n")));
        QVERIFY(frmVersion::VersionText(3, 0).endsWith(QStringLiteral("\r\n")));
    }

    void layoutInTwips()
    {
        FakePlatform fake;
        frmVersion v;
        if (v.logicalDpiX() != 96) {
            QSKIP("pixel places are checked at 96 dpi");
        }
        QCOMPARE(v.size(), QSize(292, 142));
        QCOMPARE(v.cmdEnd->geometry(), QRect(96, 104, 97, 22));
        QCOMPARE(v.lblHttp->pos(), QPoint(72, 60));
        QCOMPARE(v.lblTitle->geometry(), QRect(0, 0, 313, 137));
        QVERIFY(v.lblHttp->width() >= QFontMetrics(v.lblHttp->font()).horizontalAdvance(v.lblHttp->text()));
        QVERIFY(!v.lblHttp->cursor().pixmap().isNull()); // our own pointing hand
        QCOMPARE(v.lblHttp->cursor().pixmap().size(), QSize(32, 32));
    }

    // The link stands on the "ＨＰ" line: lines are 180 twips apart.
    void linkSitsOnItsLine()
    {
        FakePlatform fake;
        frmVersion v;
        // The cast gives null if the title is some other kind of label, which has no line pitch to
        // compare.
        auto* title = qobject_cast<LineLabel*>(v.lblTitle);
        QVERIFY(title);
        // At 96 dpi a pixel is 15 twips, so 180 twips are 12 pixels. The line has index 5 and the
        // title starts at 0, so the link's top is 5 * 12 = 60, the place layoutInTwips expects.
        // Both sides scale together, so no dpi check is needed.
        QCOMPARE(title->linePitch(), forms::twips(180, &v));
        const int hpLine
            = static_cast<int>(title->text().split(QLatin1Char('\n')).indexOf(QStringLiteral("　　ＨＰ　：")));
        QCOMPARE(hpLine, 5);
        QCOMPARE(v.lblHttp->y(), title->y() + hpLine * title->linePitch());
    }

    void hoverColours()
    {
        FakePlatform fake;
        frmVersion v;
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QTest::mouseMove(v.lblHttp, QPoint(3, 3));
        // Mouse moves may arrive a little later, so the colour is polled until it changes.
        QTRY_COMPARE(linkColour(v), cyan);
        // Leaving straight onto the button keeps it cyan; only the text label resets it.
        QTest::mouseMove(v.cmdEnd, QPoint(5, 5));
        QCOMPARE(linkColour(v), cyan);
        QTest::mouseMove(v.lblTitle, QPoint(5, 5));
        QTRY_COMPARE(linkColour(v), blue);
    }

    void clickOpensHomePage()
    {
        FakePlatform fake;
        frmVersion v;
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        // Calling the handler makes the link cyan without a real pointer, so the blue seen after
        // the click must come from the click.
        v.lblHttp_MouseMove();
        QCOMPARE(linkColour(v), cyan);
        QTest::mouseClick(v.lblHttp, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(linkColour(v), blue);
        QCOMPARE(fake.createdObjects, QStringList{QStringLiteral("InternetExplorer.application")});
        // Navigate has to be the first call made on the browser object; the dialog stays open
        // afterwards.
        QCOMPARE(fake.browser.calls.first(), QStringLiteral("Navigate ") + QStringLiteral(ZELNOR_HOMEPAGE));
        QVERIFY(fake.browser.visible);
        QVERIFY(v.isVisible());
    }

    void onlyOkCloses()
    {
        FakePlatform fake;
        frmVersion v;
        QVERIFY(!CloseAllowed(&v));
        QVERIFY(!(v.windowFlags() & Qt::WindowCloseButtonHint));
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QTest::keyClick(&v, Qt::Key_Escape);
        QVERIFY(v.isVisible());
        // sendEvent() delivers at once and leaves the event with the caller, so a local object
        // will do and its accepted flag can be read straight after.
        QCloseEvent close;
        QCoreApplication::sendEvent(&v, &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(v.isVisible());
        QTest::keyClick(&v, Qt::Key_Return); // Enter presses OK
        QVERIFY(!v.isVisible());
        QCOMPARE(v.result(), int(QDialog::Accepted));
    }

    void modalOverOwner()
    {
        FakePlatform fake;
        QWidget owner;
        owner.resize(300, 200);
        owner.show();
        bool wasModal = false;
        // Queued before exec(), which blocks, so it runs inside the dialog's own event loop. The
        // dialog is declared further down and cannot be captured, so it is looked up as the active
        // modal widget; clicking its button is what lets exec() return.
        QTimer::singleShot(0, [&] {
            auto* v = qobject_cast<frmVersion*>(QApplication::activeModalWidget());
            wasModal = v != nullptr && v->parentWidget() == &owner;
            if (v != nullptr) {
                v->cmdEnd->click();
            }
        });
        frmVersion v(&owner);
        QCOMPARE(v.exec(), int(QDialog::Accepted));
        QVERIFY(wasModal);
    }
};

QTEST_MAIN(tst_frmVersion)
#include "tst_frmVersion.moc"
