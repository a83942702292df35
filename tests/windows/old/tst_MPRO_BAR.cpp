/*
 * Draws progress bars into a PictureBox and reads the pixels back from its image. Each test gets a
 * fresh window and box from init. ShowProgress takes a whole percentage, while DrawProgressBar
 * takes a fraction, the text and both colours; either way the bar fills from the left and the text
 * changes colour at its edge. Expected edges are worked out from the box's own width, so they
 * follow the screen's resolution.
 */
#include "platform/qt/Forms.h"
#include "platform/qt/PictureBox.h"
#include "windows/MPRO_BAR.h"

#include <QSet>
#include <QTest>

namespace {
// Opaque alpha is part of both constants, because QImage::pixel returns it along with the colour.
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb navy = 0xFF000080;

// The columns run from x0 up to but not including x1. Comparing the whole set also catches blended
// shades, so text with smoothed edges would fail the exact comparisons below.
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
    // If no text pixel is found, left stays at the width and right at -1, so the straddling check
    // in halfBar fails instead of passing by accident.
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
} // namespace

class tst_MPRO_BAR : public QObject {
    Q_OBJECT
    QWidget* window = nullptr;
    PictureBox* box = nullptr;

private slots:
    void init()
    {
        window = new QWidget;
        window->setFont(forms::gothicFont(9.75));
        box = new PictureBox(window);
        // A twip is 1/1440 inch, so at 96 dpi this box is 182 by 17 pixels.
        box->setGeometry(forms::twipsRect(0, 0, 2730, 255, window));
        window->show();
    }
    void cleanup()
    {
        // The box is a child of the window and is deleted with it.
        delete window;
        window = nullptr;
    }

    void halfBar()
    {
        ShowProgress(*box, 50);
        const QImage img = box->image();
        const int w = img.width();
        // An odd width rounds up: 182 gives 91, with the bar in columns 0 to 90, and 183 gives 92.
        const int half = (w + 1) / 2;
        QCOMPARE(img.pixel(0, 0), navy);
        QCOMPARE(img.pixel(half - 1, 0), navy);
        QCOMPARE(img.pixel(half, 0), white);
        QCOMPARE(img.pixel(w - 1, img.height() - 1), white);
        QCOMPARE(coloursIn(img, 0, w), (QSet<QRgb>{white, navy}));
        // The text straddles the edge: white on the bar, navy on the background.
        QVERIFY(coloursIn(img, 0, half).contains(white));
        QVERIFY(coloursIn(img, half, w).contains(navy));
        const auto [left, right] = textColumns(img, half, navy, white);
        QVERIFY(left < half && right >= half);
        // Compares the middle of the text columns with the middle of the box. At a width of 182,
        // text in columns 80 to 101 has its middle at 91, an exact hit; two pixels of play allow
        // for the shapes of the glyphs.
        QVERIFY2(std::abs((left + right + 1) / 2 - w / 2) <= 2, "the text is centred");
    }

    void fullBar()
    {
        ShowProgress(*box, 100);
        const QImage img = box->image();
        QCOMPARE(img.pixel(0, 0), navy);
        QCOMPARE(img.pixel(img.width() - 1, img.height() - 1), navy);
        QCOMPARE(coloursIn(img, 0, img.width()), (QSet<QRgb>{white, navy})); // white text on navy
    }

    void overfullIsClampedAndDrawnFull()
    {
        float fraction = 1.5F;
        DrawProgressBar(*box, fraction, QStringLiteral("150%"), qRgb(255, 255, 255), qRgb(0, 0, 128));
        QCOMPARE(fraction, 1.0F); // the caller's variable is clamped too
        const QImage full = box->image();
        QCOMPARE(full.pixel(full.width() - 1, 0), navy);
        // Equal images mean that ShowProgress also writes "150%": the bar is held at full width,
        // but the number is not lowered to 100.
        ShowProgress(*box, 150);
        QCOMPARE(box->image(), full);
    }

    void tenSteps_data()
    {
        QTest::addColumn<int>("percent");
        for (int p = 10; p <= 100; p += 10) {
            QTest::addRow("%d%%", p) << p;
        }
    }
    void tenSteps()
    {
        QFETCH(int, percent);
        ShowProgress(*box, static_cast<int16_t>(percent));
        const QImage img = box->image();
        // ScaleWidth is in twips. With 2730 at 96 dpi, 30% is 819 twips or 54.6 pixels, rounded to
        // 55, so column 54 is the last navy one and 55 the first white one.
        const int barEnd = qRound(box->ScaleWidth() * percent / 100.0 * box->logicalDpiX() / 1440.0);
        QCOMPARE(img.pixel(std::max(0, barEnd - 1), 0), navy);
        // At 100% the bar ends at the width, and there is no column after it to look at.
        if (barEnd < img.width()) {
            QCOMPARE(img.pixel(barEnd, 0), white);
        }
    }

    void nonWhiteBackground()
    {
        const QRgb grey = qRgb(0xC0, 0xC0, 0xC0);
        float fraction = 0.5F;
        DrawProgressBar(*box, fraction, QStringLiteral("50%"), grey, qRgb(0, 0, 128));
        const QImage img = box->image();
        const int half = (img.width() + 1) / 2;
        // The bar is combined with the background by an inverted XOR: C0C0C0 ^ 000080 is C0C040,
        // inverted 3F3FBF. Over white the same sum gives plain 000080, which is why the other
        // tests see navy.
        const QRgb barOverGrey = 0xFF000000 | (~(grey ^ navy) & 0xFFFFFF); // 3F3FBF
        QCOMPARE(img.pixel(0, 0), barOverGrey);
        QCOMPARE(img.pixel(img.width() - 1, 0), white); // the right part ends white
        const QSet<QRgb> right = coloursIn(img, half, img.width());
        QCOMPARE(right, (QSet<QRgb>{white, navy})); // text in the bar colour
        QVERIFY(coloursIn(img, 0, half).contains(grey | 0xFF000000)); // text over the bar
    }

    void textWiderThanBoxIsClipped()
    {
        // At 96 dpi this leaves 40 pixels, far less than the text needs; the image must keep the
        // box's width instead of growing with the text.
        box->setGeometry(forms::twipsRect(0, 0, 600, 255, window));
        float fraction = 0.25F;
        DrawProgressBar(*box, fraction, QStringLiteral("とても長い進捗表示のテキスト 100%"), qRgb(255, 255, 255),
                        qRgb(0, 0, 128));
        QVERIFY(box->CurrentY > 0);
        QCOMPARE(box->image().width(), box->contentsRect().width());
        QVERIFY(coloursIn(box->image(), 0, box->image().width()).contains(white));
    }

    void drawingSurvivesRepaint()
    {
        ShowProgress(*box, 50);
        const QImage drawn = box->image();
        box->update();
        // update() merely queues a repaint, so the event loop has to run before the image is
        // compared.
        QTest::qWait(20);
        QCOMPARE(box->image(), drawn);
        // Looks at what the widget paints, not at its stored image. RGB32 gives opaque pixels that
        // can be compared with the constants.
        const QImage onScreen = box->grab(box->contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(onScreen.pixel(0, 0), navy);
        QCOMPARE(onScreen.pixel(onScreen.width() - 1, 0), white);
    }
};

QTEST_MAIN(tst_MPRO_BAR)
#include "tst_MPRO_BAR.moc"
