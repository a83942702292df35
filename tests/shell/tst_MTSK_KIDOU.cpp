#include "FakePlatform.h"
#include "shell/MTSK_KIDOU.h"

#include <QTest>

class tst_MTSK_KIDOU : public QObject {
    Q_OBJECT
private slots:
    void documents_data()
    {
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("directory");
        QTest::newRow("absolute path") << "C:\\APP"
                                       << "C:\\APP\\Zelnor.hlp"
                                       << "C:\\APP\\Zelnor.hlp"
                                       << "C:\\APP";
        QTest::newRow("one step up") << "C:\\A\\B"
                                     << "..\\DOC\\X.HLP"
                                     << "C:\\A\\DOC\\X.HLP"
                                     << "C:\\A\\DOC";
        QTest::newRow("two steps up") << "C:\\A\\B"
                                      << "..\\..\\X\\Y.TXT"
                                      << "C:\\X\\Y.TXT"
                                      << "C:\\X";
        QTest::newRow("a later step counts too") << "C:\\A\\B"
                                                 << "..\\A\\..\\B\\C.TXT"
                                                 << "C:\\.\\B\\C.TXT"
                                                 << "C:\\.\\B";
        QTest::newRow("bare name opens in program directory") << "C:\\APP"
                                                              << "README.TXT"
                                                              << "README.TXT"
                                                              << "C:\\APP";
        QTest::newRow("exe without arguments goes to the shell") << "C:\\APP"
                                                                 << "C:\\TOOLS\\EDIT.EXE"
                                                                 << "C:\\TOOLS\\EDIT.EXE"
                                                                 << "C:\\TOOLS";
        QTest::newRow("program directory in native form") << "\\opt\\zelnor"
                                                          << "\\opt\\zelnor\\Zelnor.hlp"
                                                          << "\\opt\\zelnor\\Zelnor.hlp"
                                                          << "\\opt\\zelnor";
        QTest::newRow("shell metacharacters stay one name") << "\\opt\\zelnor"
                                                            << "\\tmp\\a; rm -rf ~ $(x) `y` 'q\".hlp"
                                                            << "\\tmp\\a; rm -rf ~ $(x) `y` 'q\".hlp"
                                                            << "\\tmp";
    }
    void documents()
    {
        QFETCH(QString, appPath);
        QFETCH(QString, path);
        QFETCH(QString, file);
        QFETCH(QString, directory);
        FakePlatform fake;
        fake.appPath = appPath;
        int16_t result = -1;
        LaunchDocument(nullptr, path, result);
        QCOMPARE(result, int16_t{0});
        QCOMPARE(fake.opened.size(), size_t{1});
        QCOMPARE(fake.opened[0].file, file);
        QCOMPARE(fake.opened[0].directory, directory);
        QVERIFY(fake.started.isEmpty());
    }

    void programsWithArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<qint64>("taskId");
        QTest::addColumn<int>("result");
        QTest::newRow("started") << "C:\\TOOLS\\EDIT.EXE /X"
                                 << "C:\\TOOLS\\EDIT.EXE" << true << qint64(77) << 0;
        QTest::newRow("missing program") << "C:\\TOOLS\\EDIT.EXE /X"
                                         << "C:\\TOOLS\\EDIT.EXE" << false << qint64(77) << 2;
        QTest::newRow("nothing started") << "C:\\TOOLS\\EDIT.EXE /X"
                                         << "C:\\TOOLS\\EDIT.EXE" << true << qint64(0) << 2;
        QTest::newRow("case is ignored") << "c:\\tools\\edit.exe /x"
                                         << "c:\\tools\\edit.exe" << true << qint64(5) << 0;
        QTest::newRow("last .EXE counts") << "C:\\A.EXE B\\RUN.EXE -q"
                                          << "C:\\A.EXE B\\RUN.EXE" << true << qint64(5) << 0;
    }
    void programsWithArguments()
    {
        QFETCH(QString, path);
        QFETCH(QString, program);
        QFETCH(bool, exists);
        QFETCH(qint64, taskId);
        QFETCH(int, result);
        FakePlatform fake;
        if (exists) {
            fake.existingFiles << program;
        }
        fake.shellTaskId = taskId;
        int16_t r = -1;
        LaunchDocument(nullptr, path, r);
        QCOMPARE(int(r), result);
        QCOMPARE(fake.started, exists ? QStringList{path} : QStringList{});
        QVERIFY(fake.opened.empty()); // the shell association is not used
    }

    void shellResults_data()
    {
        QTest::addColumn<int>("shellResult");
        QTest::addColumn<int>("result");
        QTest::newRow("file not found") << 2 << 2;
        QTest::newRow("no association") << 31 << 2;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("path not found") << 3 << 0;
        QTest::newRow("access denied") << 5 << 0;
        QTest::newRow("out of memory") << 8 << 0;
        QTest::newRow("accepted") << 42 << 0;
    }
    void shellResults()
    {
        QFETCH(int, shellResult);
        QFETCH(int, result);
        FakePlatform fake;
        fake.shellExecuteResult = shellResult;
        int16_t r = -1;
        LaunchDocument(nullptr, QStringLiteral("C:\\APP\\Zelnor.hlp"), r);
        QCOMPARE(int(r), result);
    }

    // Where the path leads nowhere the result is 2 and nothing is opened.
    void pathsLeadingNowhere_data()
    {
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<QString>("path");
        QTest::newRow("last backslash inside the steps") << "C:\\A\\B"
                                                         << "..\\X.TXT";
        QTest::newRow("two steps, nothing after") << "C:\\A\\B"
                                                  << "..\\..\\X.TXT";
        QTest::newRow("more steps than levels") << "C:\\A"
                                                << "..\\..\\..\\X\\Y.TXT";
        QTest::newRow("steps from the root") << ""
                                             << "..\\X\\Y.TXT";
    }
    void pathsLeadingNowhere()
    {
        QFETCH(QString, appPath);
        QFETCH(QString, path);
        FakePlatform fake;
        fake.appPath = appPath;
        int16_t r = -1;
        LaunchDocument(nullptr, path, r);
        QCOMPARE(r, int16_t{2});
        QVERIFY(fake.opened.empty());
    }

    void positionsPastSixteenBitsAreAnError()
    {
        FakePlatform fake;
        int16_t r = -1;
        const QString deep = QStringLiteral("C:") + QString(40000, QLatin1Char('\\')) + QStringLiteral("X.TXT");
        QVERIFY_THROWS_EXCEPTION(LaunchError, LaunchDocument(nullptr, deep, r));
        const QString steps = QStringLiteral("..\\").repeated(12000) + QStringLiteral("X\\Y.TXT");
        QVERIFY_THROWS_EXCEPTION(LaunchError, LaunchDocument(nullptr, steps, r));
        QVERIFY(fake.opened.empty());
        // Long, but within reach: fine.
        LaunchDocument(nullptr, QStringLiteral("C:\\") + QString(30000, QLatin1Char('a')) + QStringLiteral("\\X"), r);
        QCOMPARE(fake.opened.size(), size_t{1});
    }
};

QTEST_GUILESS_MAIN(tst_MTSK_KIDOU)
#include "tst_MTSK_KIDOU.moc"
