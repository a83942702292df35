#include "FakePlatform.h"
#include "shell/MCommandGet.h"

#include <QTest>

class tst_MCommandGet : public QObject {
    Q_OBJECT
private slots:
    void optionalMode_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("expected");
        const QString key = QStringLiteral("/AUTO=");
        QTest::newRow("plain") << "/AUTO=1" << key << "x"
                               << "1";
        QTest::newRow("value ends at next slash") << "/AUTO=1/X=2" << key << "x"
                                                  << "1";
        QTest::newRow("space stays in value") << "/AUTO=1 /X" << key << "x"
                                              << "1 ";
        QTest::newRow("empty value") << "/AUTO=" << key << "x"
                                     << "";
        QTest::newRow("key anywhere") << "-x /AUTO=1" << key << "x"
                                      << "1";
        QTest::newRow("key is case-sensitive") << "/auto=1" << key << "x"
                                               << "";
        QTest::newRow("first occurrence wins") << "/AUTO=2/AUTO=1" << key << "x"
                                               << "2";
        QTest::newRow("slash right after value") << "/AUTO=1/X" << key << "x"
                                                 << "1";
        QTest::newRow("absent key clears value") << "/OTHER=1" << key << "x"
                                                 << "";
        QTest::newRow("empty command line") << "" << key << "x"
                                            << "";
        QTest::newRow("value runs to end of line") << "/AUTO=abc def" << key << "x"
                                                   << "abc def";
        QTest::newRow("replacement characters pass through")
            << QString::fromUtf8("/AUTO=\xef\xbf\xbd") << key << "x" << QString(QChar(0xFFFD));
        // 16-bit positions: a key whose value would start past 32767 leaves the value alone.
        QTest::newRow("key past 16-bit reach keeps value")
            << QString(40000, QLatin1Char(' ')) + "/AUTO=1" << key << "kept"
            << "kept";
        QTest::newRow("value starting at 32767 is read") << QString(32760, QLatin1Char(' ')) + "/AUTO=1" << key << "x"
                                                         << "1";
        QTest::newRow("value starting at 32768 is not") << QString(32761, QLatin1Char(' ')) + "/AUTO=1" << key << "kept"
                                                        << "kept";
        QTest::newRow("slash past 16-bit reach keeps value")
            << "/AUTO=" + QString(40000, QLatin1Char('1')) << key << "kept"
            << "kept";
    }
    void optionalMode()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, key);
        QFETCH(QString, before);
        QFETCH(QString, expected);
        FakePlatform fake;
        QString value = before;
        GetCommandValue(0, commandLine, key, value);
        QCOMPARE(value, expected);
        QVERIFY(fake.messages.empty());
        QVERIFY(!fake.endedWith);
    }

    void requiredModeFindsKey()
    {
        FakePlatform fake;
        QString value;
        GetCommandValue(kCommandRequired, QStringLiteral("/AUTO=1"), QStringLiteral("/AUTO="), value);
        QCOMPARE(value, QStringLiteral("1"));
        QVERIFY(fake.messages.empty());
    }

    void requiredModeMessages_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing key on a non-empty line")
            << "/X=1" << QStringLiteral("コマンドライン引数異常")
            << QStringLiteral("コマンドラインのデータが異常です\n\nコマンド　　/X=1\n異常キー　/AUTO=");
        QTest::newRow("empty line") << "" << QStringLiteral("コマンドライン引数無し")
                                    << QStringLiteral("コマンドラインの引数がありません\n引数を指定して下さい");
    }
    void requiredModeMessages()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, title);
        QFETCH(QString, text);
        FakePlatform fake;
        QString value = QStringLiteral("untouched");
        QVERIFY_THROWS_EXCEPTION(ProgramEnded,
                                 GetCommandValue(kCommandRequired, commandLine, QStringLiteral("/AUTO="), value));
        QCOMPARE(fake.messages.size(), size_t{1});
        QCOMPARE(fake.messages[0].title, title);
        QCOMPARE(fake.messages[0].text, text);
        QCOMPARE(value, QStringLiteral("untouched"));
    }

    void manySwitchesAndLongLines()
    {
        FakePlatform fake;
        QString line;
        for (int i = 0; i < 2000; ++i) {
            line += QStringLiteral("/K%1=v ").arg(i);
        }
        QString value = QStringLiteral("x");
        GetCommandValue(0, line, QStringLiteral("/AUTO="), value);
        QCOMPARE(value, QString());
        GetCommandValue(0, line, QStringLiteral("/K5="), value);
        QCOMPARE(value, QStringLiteral("v "));
    }
};

QTEST_GUILESS_MAIN(tst_MCommandGet)
#include "tst_MCommandGet.moc"
