#include "shell/MCHAR_CHK.h"

#include <QTest>

class tst_MCHAR_CHK : public QObject {
    Q_OBJECT
private slots:
    void findText_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::newRow("last backslash") << 1 << "C:\\A\\B.TXT"
                                        << "\\" << 5 << 2;
        QTest::newRow("first backslash") << 0 << "C:\\A\\B.TXT"
                                         << "\\" << 3 << 1;
        QTest::newRow("parent steps") << 1 << "..\\..\\DOC\\X.HLP"
                                      << "..\\" << 4 << 2;
        QTest::newRow("overlaps count") << 1 << "aaa"
                                        << "aa" << 2 << 2;
        QTest::newRow("first of overlaps") << 0 << "aaa"
                                           << "aa" << 1 << 1;
        QTest::newRow("absent, counting") << 1 << "C:\\A"
                                          << "/" << 0 << 0;
        QTest::newRow("absent, first") << 0 << "C:\\A"
                                       << "/" << 0 << 0;
        QTest::newRow("case matters") << 1 << "edit.exe /x"
                                      << ".EXE " << 0 << 0;
        QTest::newRow("other modes count too") << -7 << "abab"
                                               << "b" << 4 << 2;
        QTest::newRow("empty text") << 1 << ""
                                    << "a" << 0 << 0;
        QTest::newRow("empty piece, counting") << 1 << "abc"
                                               << "" << 3 << 3;
        QTest::newRow("empty piece in empty text") << 0 << ""
                                                   << "" << 0 << 0;
        QTest::newRow("whole text") << 1 << "abc"
                                    << "abc" << 1 << 1;
        QTest::newRow("piece longer than text") << 1 << "ab"
                                                << "abc" << 0 << 0;
        QTest::newRow("wide characters") << 1 << "メモリ／メモリ"
                                         << "メモリ" << 5 << 2;
    }
    void findText()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(int, position);
        QFETCH(int, count);
        int32_t p = -1;
        int32_t c = -1;
        FindText(static_cast<int16_t>(mode), text, find, p, c);
        QCOMPARE(p, position);
        QCOMPARE(c, count);
    }

    void inStrBounds()
    {
        QCOMPARE(InStr(1, QStringLiteral("abc"), QStringLiteral("c")), 3);
        QCOMPARE(InStr(3, QStringLiteral("abc"), QStringLiteral("c")), 3);
        QCOMPARE(InStr(4, QStringLiteral("abc"), QStringLiteral("c")), 0); // past the end
        QCOMPARE(InStr(0, QStringLiteral("abc"), QStringLiteral("a")), 0);
        QCOMPARE(InStr(2, QStringLiteral("abc"), QString()), 2);
    }

    void longTextCounts()
    {
        const QString text = QString(100000, QLatin1Char('\\'));
        int32_t p = 0;
        int32_t c = 0;
        FindText(1, text, QStringLiteral("\\"), p, c);
        QCOMPARE(p, 100000);
        QCOMPARE(c, 100000);
    }
};

QTEST_GUILESS_MAIN(tst_MCHAR_CHK)
#include "tst_MCHAR_CHK.moc"
