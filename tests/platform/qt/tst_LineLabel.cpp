#include "platform/qt/LineLabel.h"
#include "platform/qt/QtKit.h"

#include <QTest>

class tst_LineLabel : public QObject {
    Q_OBJECT
private slots:
    // Each line's ink stays inside its own band of `pitch` rows, even when the
    // face's own line spacing is larger than the pitch.
    void linesStandAtFixedPitch_data()
    {
        QTest::addColumn<int>("pitch");
        QTest::newRow("tighter than the face") << 12;
        QTest::newRow("looser than the face") << 20;
    }
    void linesStandAtFixedPitch()
    {
        QFETCH(int, pitch);
        qtforms::LineLabel label;
        label.setFont(qtkit::gothicFont(9));
        label.setText(QStringLiteral("ＨＨＨ\n\nＨＨＨ\nＨＨＨ"));
        label.setLinePitch(pitch);
        label.resize(80, 6 * pitch);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QImage img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = img.pixel(img.width() - 1, img.height() - 1);
        QList<int> inkPerLine(6, 0);
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < 40; ++x) {
                if (img.pixel(x, y) != background) {
                    ++inkPerLine[y / pitch];
                }
            }
        }
        // Lines 0, 2 and 3 hold text, line 1 is empty, nothing spills below.
        QVERIFY(inkPerLine[0] > 0);
        QCOMPARE(inkPerLine[1], 0);
        QVERIFY(inkPerLine[2] > 0);
        QVERIFY(inkPerLine[3] > 0);
        QCOMPARE(inkPerLine[4], 0);
        QCOMPARE(inkPerLine[5], 0);
        // The same glyphs, so the same ink in each band.
        QCOMPARE(inkPerLine[2], inkPerLine[0]);
        QCOMPARE(inkPerLine[3], inkPerLine[0]);
    }

    void withoutPitchItIsAPlainLabel()
    {
        qtforms::LineLabel label;
        label.setText(QStringLiteral("a\nb"));
        QCOMPARE(label.linePitch(), 0);
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(label.text(), QStringLiteral("a\nb"));
    }
};

QTEST_MAIN(tst_LineLabel)
#include "tst_LineLabel.moc"
