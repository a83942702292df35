#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/MemoryRegion.h"
#include "platform/linux/Spawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// The platform speaks std::u16string; these tests speak Qt.
QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}
std::u16string us(const QString& s)
{
    return s.toStdU16String();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray readLog(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resident bytes of this process.
int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    ScopedEnv(const char* n, const QByteArray& value)
        : name(n)
        , old(qgetenv(n))
        , had(qEnvironmentVariableIsSet(n))
    {
        if (value.isNull()) {
            qunsetenv(n);
        } else {
            qputenv(n, value);
        }
    }
    ~ScopedEnv()
    {
        if (had) {
            qputenv(name, old);
        } else {
            qunsetenv(name);
        }
    }
    const char* name;
    QByteArray old;
    bool had;
};

} // namespace

class tst_LinuxPlatform : public QObject {
    Q_OBJECT
private slots:
    // The real claim path: by the last step the whole amount is resident, and
    // it is gone again after the return.
    void realReleaseIsResident()
    {
        auto resident = [] {
            std::ifstream statm("/proc/self/statm");
            int64_t size = 0, pages = 0;
            statm >> size >> pages;
            return pages * ::sysconf(_SC_PAGESIZE);
        };
        LinuxPlatform real({});
        setPlatform(&real);
        lngTotalPhys = 256 * (int64_t(1) << 20); // claims 128 MiB
        const int64_t before = resident();
        int64_t atLastStep = 0;
        const ReleaseResult r = ReleaseMemory([&](int16_t p) {
            if (p == 100) {
                atLastStep = resident();
            }
        });
        const int64_t after = resident();
        setPlatform(nullptr);
        if (!r.completed) {
            QSKIP(qPrintable(QStringLiteral("this machine has no room for 128 MiB: ") + qs(StopLine(r))));
        }
        QVERIFY2(atLastStep - before >= 128 * (int64_t(1) << 20),
                 qPrintable(QStringLiteral("resident grew by %1 bytes only").arg(atLastStep - before)));
        QVERIFY(atLastStep - after >= 120 * (int64_t(1) << 20));
    }

    void memoryStatusFromFixture()
    {
        QTemporaryDir root;
        writeFile(root.filePath("proc/meminfo"), "MemTotal: 2048 kB\nMemFree: 512 kB\nMemAvailable: 1024 kB\n");
        LinuxPlatform p({}, root.path().toStdString());
        MEMORYSTATUS st;
        QVERIFY(p.GlobalMemoryStatus(st));
        QCOMPARE(st.dwTotalPhys, int64_t{2048} * 1024);
        QCOMPARE(st.dwAvailPhys, int64_t{1024} * 1024);
    }

    void memoryStatusFailures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("malformed") << QByteArray("MemTotal: many kB\n") << true;
        QTest::newRow("empty") << QByteArray("") << true;
    }
    void memoryStatusFailures()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, present);
        QTemporaryDir root;
        if (present) {
            writeFile(root.filePath("proc/meminfo"), text);
        }
        LinuxPlatform p({}, root.path().toStdString());
        MEMORYSTATUS st;
        st.dwTotalPhys = 42;
        QVERIFY(!p.GlobalMemoryStatus(st));
        QCOMPARE(st.dwTotalPhys, int64_t{42});
        MemoryHeadroom h;
        QVERIFY(!p.ReadHeadroom(h));
    }

    void agreesWithFree()
    {
        QProcess free;
        free.start(QStringLiteral("free"), {QStringLiteral("-b")});
        if (!free.waitForFinished(10000) || free.exitCode() != 0) {
            QSKIP("free(1) is not available");
        }
        const QStringList mem = QString::fromLatin1(free.readAllStandardOutput())
                                    .split(QLatin1Char('\n'))
                                    .filter(QStringLiteral("Mem:"))
                                    .first()
                                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        LinuxPlatform p({});
        MEMORYSTATUS st;
        QVERIFY(p.GlobalMemoryStatus(st));
        QCOMPARE(st.dwTotalPhys, mem[1].toLongLong());
        // "available" moves between the two readings (other tests claim memory
        // meanwhile); it agrees within 256 MiB.
        QVERIFY(std::llabs(st.dwAvailPhys - mem[6].toLongLong()) < (int64_t{256} << 20));
    }

    void headroomTakesTightestCgroup()
    {
        QTemporaryDir root;
        writeFile(root.filePath("proc/meminfo"),
                  "MemTotal: 8388608 kB\nMemFree: 1000 kB\nMemAvailable: 4194304 kB\n"
                  "SwapFree: 1024 kB\nCommitLimit: 100 kB\nCommitted_AS: 50 kB\n");
        writeFile(root.filePath("proc/sys/vm/overcommit_memory"), "2\n");
        writeFile(root.filePath("proc/self/cgroup"), "4:memory:/jobs/a\n0::/\n");
        const QString cg = root.filePath("sys/fs/cgroup/memory");
        writeFile(cg + "/memory.limit_in_bytes", "9223372036854771712\n");
        writeFile(cg + "/memory.usage_in_bytes", "5000000\n");
        writeFile(cg + "/jobs/memory.limit_in_bytes", "1073741824\n"); // 1 GiB, 900 MiB used
        writeFile(cg + "/jobs/memory.usage_in_bytes", "943718400\n");
        writeFile(cg + "/jobs/a/memory.limit_in_bytes", "2147483648\n"); // 2 GiB, 100 MiB used
        writeFile(cg + "/jobs/a/memory.usage_in_bytes", "104857600\n");
        LinuxPlatform p({}, root.path().toStdString());
        MemoryHeadroom h;
        QVERIFY(p.ReadHeadroom(h));
        QCOMPARE(h.memTotal, int64_t{8388608} * 1024);
        QCOMPARE(h.memAvailable, int64_t{4194304} * 1024);
        QCOMPARE(h.swapFree, int64_t{1024} * 1024);
        QCOMPARE(h.overcommitMode, 2);
        QCOMPARE(h.commitLimit - h.committedAs, int64_t{50} * 1024);
        QVERIFY(h.cgroupLimit);
        QCOMPARE(*h.cgroupLimit, int64_t{1073741824});
        QCOMPARE(h.cgroupUsage, int64_t{943718400});
    }

    void headroomCgroupV2()
    {
        QTemporaryDir root;
        writeFile(root.filePath("proc/meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n");
        writeFile(root.filePath("proc/self/cgroup"), "0::/app.scope\n");
        writeFile(root.filePath("sys/fs/cgroup/app.scope/memory.max"), "max\n");
        writeFile(root.filePath("sys/fs/cgroup/app.scope/memory.current"), "1000\n");
        LinuxPlatform p({}, root.path().toStdString());
        MemoryHeadroom h;
        QVERIFY(p.ReadHeadroom(h));
        QVERIFY(!h.cgroupLimit);
        writeFile(root.filePath("sys/fs/cgroup/app.scope/memory.max"), "536870912\n");
        QVERIFY(p.ReadHeadroom(h));
        QVERIFY(h.cgroupLimit);
        QCOMPARE(*h.cgroupLimit, int64_t{536870912});
        QCOMPARE(h.cgroupUsage, int64_t{1000});
    }

    void secondInstanceIsRefused()
    {
        QTemporaryDir runtime;
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        {
            LinuxPlatform first({});
            QVERIFY(!first.PrevInstance());
            QVERIFY(!first.PrevInstance()); // asking again keeps the lock
            LinuxPlatform second({});
            QVERIFY(second.PrevInstance());
        }
        LinuxPlatform afterwards({}); // the first copy has gone: nothing stale
        QVERIFY(!afterwards.PrevInstance());
    }

    void sharedRuntimeFolderIsNotUsed()
    {
        // A runtime folder others may write to could hold a planted lock.
        QTemporaryDir shared;
        QFile::setPermissions(shared.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther
                                  | QFile::ReadOther | QFile::ExeOther);
        ScopedEnv env("XDG_RUNTIME_DIR", shared.path().toUtf8());
        QTemporaryDir tmp;
        ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
        LinuxPlatform p({});
        p.PrevInstance();
        QVERIFY(!QFile::exists(shared.filePath("zelnor.lock")));
    }

    // Without a runtime folder the lock lives in a private folder of ours in the
    // temp folder. Whatever another user planted there, the lock is not taken,
    // the user hears why and where, and nothing planted is followed or touched.
    void lockFallbackInTempFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing planted: a private folder is made") << "" << true;
        QTest::newRow("our own private folder from an earlier run") << "own-folder" << true;
        QTest::newRow("a link where the folder goes") << "folder-link" << false;
        QTest::newRow("a file where the folder goes") << "folder-file" << false;
        QTest::newRow("a folder others may write to") << "open-folder" << false;
        QTest::newRow("a folder of another user") << "foreign-folder" << false;
        QTest::newRow("a link where the lock file goes") << "lock-link" << false;
    }
    void lockFallbackInTempFolder()
    {
        QFETCH(QString, planted);
        QFETCH(bool, taken);
        const QFileInfo usual(QStringLiteral("/run/user/%1").arg(::getuid()));
        if (usual.isDir() && usual.ownerId() == ::getuid()) {
            QSKIP("this user has a runtime folder; the temp-folder fallback is not used");
        }
        if (planted == QLatin1String("foreign-folder") && ::getuid() != 0) {
            QSKIP("handing a folder to another user needs root");
        }
        QTemporaryDir tmp;
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
        ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
        const QString folder = tmp.filePath(QStringLiteral("zelnor-%1").arg(::getuid()));
        const QString victim = tmp.filePath("victim");
        writeFile(victim + "/keep", "keep");
        const std::map<QString, std::function<void()>> plant = {
            {"", [] {}},
            {"own-folder",
             [&] { QVERIFY(QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)); }},
            {"folder-link", [&] { QVERIFY(QFile::link(victim, folder)); }},
            {"folder-file", [&] { writeFile(folder, "planted"); }},
            {"open-folder",
             [&] {
                 QVERIFY(QDir().mkdir(folder));
                 QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
             }},
            {"foreign-folder",
             [&] {
                 QVERIFY(QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
                 QCOMPARE(::chown(folder.toLocal8Bit().constData(), 65534, 65534), 0);
             }},
            {"lock-link",
             [&] {
                 QVERIFY(QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
                 QVERIFY(QFile::link(victim + "/keep", folder + "/zelnor.lock"));
             }},
        };
        plant.at(planted)();
        LinuxPlatform p({});
        QCOMPARE(p.PrevInstance(), !taken);
        const QString failure = qs(p.InstanceLockFailure());
        if (taken) {
            QVERIFY(failure.isEmpty());
            const QFileInfo made(folder);
            QVERIFY(made.isDir() && !made.isSymLink());
            QCOMPARE(made.permissions() & 0x0077, QFile::Permissions());
            QVERIFY(QFileInfo(folder + "/zelnor.lock").isFile());
            LinuxPlatform second({}); // and it really is the lock of the running copy
            QVERIFY(second.PrevInstance());
            QVERIFY(qs(second.InstanceLockFailure()).isEmpty());
        } else {
            QVERIFY2(failure.startsWith(QStringLiteral("２重起動を防ぐためのロックを取れませんでした。")),
                     qPrintable(failure));
            QVERIFY2(failure.contains(folder), qPrintable(failure)); // says where
            QVERIFY(!failure.contains(QStringLiteral("２重起動は駄目です")));
        }
        QCOMPARE(QDir(victim).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"keep"});
        QCOMPARE(readLog(victim + "/keep"), QByteArray("keep"));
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
        QTest::newRow("the first usable of Qt's list")
            << QByteArray("wayland;xcb;offscreen") << QByteArray("gone") << QByteArray(":12345") << "offscreen";
        QTest::newRow("a platform without a display server is taken as given")
            << QByteArray("offscreen") << QByteArray() << QByteArray() << "offscreen";
        QTest::newRow("every usable one, in order, for Qt to fall back along")
            << QByteArray("minimal;xcb;offscreen") << QByteArray() << QByteArray(":12345") << "minimal;offscreen";
    }
    void displayPlatformAsksTheDisplay()
    {
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(QString, expected);
        QTemporaryDir runtime;
        ScopedEnv r("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ScopedEnv q("QT_QPA_PLATFORM", qpa);
        ScopedEnv w("WAYLAND_DISPLAY", wayland);
        ScopedEnv x("DISPLAY", x11);
        const auto chosen = LinuxPlatform::displayPlatform();
        QCOMPARE(QString::fromStdString(chosen.value_or(std::string())), expected);
    }

    void programsAreLookedUpInPathOnly()
    {
        QTemporaryDir tmp;
        writeRecorder(tmp.filePath("here/tool"), tmp.filePath("log"), 0);
        writeRecorder(tmp.filePath("bin/tool"), tmp.filePath("log"), 0);
        const std::string here = tmp.filePath("here").toStdString();
        const std::string bin = tmp.filePath("bin").toStdString();
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(tmp.filePath("here"));
        struct Case {
            std::string path;
            std::string expected;
        };
        const std::vector<std::pair<std::string, Case>> cases = {
            {"found in PATH", {":" + bin, bin + "/tool"}},
            {"an empty entry is not the current folder", {":", ""}},
            {"nor is '.'", {".:here", ""}},
            {"a relative entry is skipped", {"here:" + bin, bin + "/tool"}},
            {"empty PATH: the usual folders", {"", ""}},
        };
        for (const auto& [name, c] : cases) {
            QVERIFY2(findProgram("tool", c.path.c_str()) == c.expected, name.c_str());
        }
        QCOMPARE(findProgram("tool", nullptr), std::string()); // unset: the usual folders, not here
        QVERIFY(!findProgram("sh", "").empty()); // found in the usual folders
        QCOMPARE(findProgram(here + "/tool", ""), here + "/tool"); // a path is used as given
        ScopedEnv emptyPath("PATH", QByteArray(""));
        LinuxPlatform p({});
        QCOMPARE(p.Shell(us(QStringLiteral("tool"))), int64_t{0}); // never started from the current folder
        QDir::setCurrent(cwd);
    }

    // A pause on the user-interface thread (the automatic window's result) keeps
    // handling events; on another thread it waits all the same.
    void sleepKeepsHandlingEvents()
    {
        LinuxPlatform p({});
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QElapsedTimer elapsed;
        elapsed.start();
        p.Sleep(300);
        QVERIFY(elapsed.elapsed() >= 290);
        QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        qint64 workerWaited = 0;
        std::thread worker([&] {
            QElapsedTimer t;
            t.start();
            p.Sleep(200);
            workerWaited = t.elapsed();
        });
        worker.join();
        QVERIFY(workerWaited >= 190);
    }

    void endedChildrenAreReaped()
    {
        LinuxPlatform p({});
        const int64_t pid = p.Shell(us(QStringLiteral("/bin/true")));
        QVERIFY(pid > 0);
        // Gone from the process table, not left a zombie until the next start.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 5000);
        QCOMPARE(pollChild(static_cast<pid_t>(pid)), ChildState::Exited);
    }

    void pathsAndFiles()
    {
        LinuxPlatform p({});
        const QString dir = qs(p.AppPath());
        QCOMPARE(dir, QString(QCoreApplication::applicationDirPath()).replace('/', '\\'));
        QVERIFY(!dir.endsWith('\\'));
        QTemporaryDir tmp;
        writeFile(tmp.filePath("Zelnor.hlp"), "x");
        const QString back = QString(tmp.path()).replace('/', '\\');
        QCOMPARE(qs(p.Dir(us(back + "\\Zelnor.hlp"))), QStringLiteral("Zelnor.hlp"));
        QCOMPARE(qs(p.Dir(us(back + "\\missing.hlp"))), QString());
        QCOMPARE(qs(p.Dir(us(back))), QString()); // a folder is not a file
        QCOMPARE(qs(p.Dir(us(QString()))), QString());
    }

    void commandLineFromArgv()
    {
        char prog[] = "/usr/bin/zelnor";
        char a1[] = "/AUTO=1";
        char a2[] = "\xff\xfe/X";
        char a3[] = "\xe6\x97\xa5";
        char* argv[] = {prog, a1, a2, a3, nullptr};
        LinuxPlatform p(LinuxPlatform::argumentsFrom(4, argv));
        const QString line = qs(p.Command());
        QVERIFY(line.startsWith(QStringLiteral("/AUTO=1 ")));
        QVERIFY(line.contains(QChar(0xFFFD)));
        QVERIFY(line.endsWith(QStringLiteral(" 日")));
        QVERIFY(!line.contains(QStringLiteral("zelnor")));
        QCOMPARE(qs(LinuxPlatform({}).Command()), QString());
    }

    void populatedMemoryIsResidentAndZero()
    {
        constexpr uint64_t size = uint64_t{96} << 20;
        LinuxPlatform p({});
        auto region = p.ReserveMemory(size);
        QVERIFY(region);
        QCOMPARE(region->size(), size);
        const int64_t before = residentBytes();
        QVERIFY(p.PopulateMemory(*region, 0, size / 2));
        QVERIFY(p.PopulateMemory(*region, size / 2, size / 2));
        const int64_t after = residentBytes();
        QVERIFY2(after - before >= int64_t(size) - (int64_t{2} << 20),
                 qPrintable(QStringLiteral("resident grew by %1 bytes only").arg(after - before)));
        const auto* bytes = static_cast<LinuxMemoryRegion&>(*region).data();
        for (uint64_t i = 0; i < size; i += 4093) {
            QCOMPARE(int(bytes[i]), 0);
        }
        QVERIFY(!p.PopulateMemory(*region, size - 10, 20)); // past the end
        region.reset();
        QVERIFY(residentBytes() < after - int64_t(size) / 2); // freed on destruction
    }

    void prefersItselfForTheOomKillerOnlyMeanwhile()
    {
        const QByteArray before = readLog(QStringLiteral("/proc/self/oom_score_adj")).trimmed();
        LinuxPlatform p({});
        p.PreferOomKill(true);
        QCOMPARE(readLog(QStringLiteral("/proc/self/oom_score_adj")).trimmed(), QByteArray("1000"));
        p.PreferOomKill(false);
        QCOMPARE(readLog(QStringLiteral("/proc/self/oom_score_adj")).trimmed(), before);
    }

    // A browser started while the release holds memory, or after it, keeps the
    // preference this program started with: it is never the kernel's first victim.
    void startedProgramsNeverInheritThePreference()
    {
        const QByteArray before = readLog(QStringLiteral("/proc/self/oom_score_adj")).trimmed();
        QTemporaryDir tmp;
        const QString recorder = tmp.filePath("browser");
        writeFile(recorder, "#!/bin/sh\ncat /proc/self/oom_score_adj >> \"$0.log\"\n");
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(tmp.filePath("Zelnor.hlp"), "<html></html>");
        writeFile(tmp.filePath("Zelnor.html"), "<html></html>");
        ScopedEnv browser("BROWSER", recorder.toUtf8());
        LinuxPlatform p({});
        setPlatform(&p);
        lngTotalPhys = 64 << 20; // a 32 MiB release
        QByteArray during;
        const ReleaseResult r = ReleaseMemory([&](int16_t percent) {
            if (percent == 50) {
                during = readLog(QStringLiteral("/proc/self/oom_score_adj")).trimmed();
                QVERIFY(p.Shell(us(recorder)) > 0);
            }
        });
        setPlatform(nullptr);
        if (!r.completed) {
            QSKIP(qPrintable(QStringLiteral("no room for 32 MiB here: ") + qs(StopLine(r))));
        }
        QCOMPARE(during, QByteArray("1000"));
        QCOMPARE(readLog(QStringLiteral("/proc/self/oom_score_adj")).trimmed(), before);
        const QString dir = QString(tmp.path()).replace('/', '\\');
        QVERIFY(p.ShellExecute(nullptr, us(dir + "\\Zelnor.hlp"), us(dir)) > 32);
        QTRY_COMPARE(readLog(recorder + ".log"), before + "\n" + before + "\n");
        lngTotalPhys = 0;
    }

    void pageTouchFallbackMakesResident()
    {
        constexpr uint64_t size = uint64_t{32} << 20;
        auto region = LinuxMemoryRegion::reserve(size);
        QVERIFY(region);
        const int64_t before = residentBytes();
        QVERIFY(populateRange(region->data(), size, false));
        QVERIFY(residentBytes() - before >= int64_t(size) - (int64_t{2} << 20));
    }

    // A stand-in for xdg-open (or any program) that writes each argument it got on
    // a line of its own and its working directory first.
    static void writeRecorder(const QString& path, const QString& log, int exitCode, double seconds = 0)
    {
        writeFile(path,
                  QStringLiteral("#!/bin/sh\npwd > '%1'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                                 "sleep %3\nexit %2\n")
                      .arg(log)
                      .arg(exitCode)
                      .arg(seconds)
                      .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void shellExecuteHandsOneArgumentToOpener()
    {
        QTemporaryDir tmp;
        const QString log = tmp.filePath("opened.log");
        writeRecorder(tmp.filePath("bin/xdg-open"), log, 0);
        ScopedEnv path("PATH", (tmp.filePath("bin") + ":/usr/bin:/bin").toUtf8());
        const QString name = QStringLiteral("a; touch pwned $(touch pwned2) `x` 'q\" &.hlp");
        writeFile(tmp.filePath(name), "<html></html>");
        LinuxPlatform p({});
        const QString dir = QString(tmp.path()).replace('/', '\\');
        QVERIFY(p.ShellExecute(nullptr, us(dir + '\\' + name), us(dir)) > 32);
        QTRY_VERIFY(readLog(log).count('\n') >= 2);
        const QStringList lines = QString::fromUtf8(readLog(log)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], tmp.path()); // working directory
        QCOMPARE(lines[1], tmp.filePath(name)); // one argument, untouched
        QVERIFY(!QFile::exists(tmp.filePath("pwned")));
        QVERIFY(!QFile::exists(tmp.filePath("pwned2")));
    }

    void shellExecuteResults()
    {
        QTemporaryDir tmp;
        const QString log = tmp.filePath("opened.log");
        ScopedEnv path("PATH", (tmp.filePath("bin") + ":/usr/bin:/bin").toUtf8());
        writeFile(tmp.filePath("doc.txt"), "x");
        LinuxPlatform p({});
        const QString dir = QString(tmp.path()).replace('/', '\\');
        QCOMPARE(p.ShellExecute(nullptr, us(dir + "\\missing.txt"), us(dir)), 2);
        writeRecorder(tmp.filePath("bin/xdg-open"), log, 3); // xdg-open: no method available
        QCOMPARE(p.ShellExecute(nullptr, us(dir + "\\doc.txt"), us(dir)), 31);
        writeRecorder(tmp.filePath("bin/xdg-open"), log, 0, 3); // still busy after a second: accepted
        QVERIFY(p.ShellExecute(nullptr, us(dir + "\\doc.txt"), us(dir)) > 32);
        // A bare name counts from the working directory.
        writeRecorder(tmp.filePath("bin/xdg-open"), log, 0);
        QVERIFY(p.ShellExecute(nullptr, us(QStringLiteral("doc.txt")), us(dir)) > 32);
        QFile::remove(tmp.filePath("bin/xdg-open"));
        ScopedEnv onlyOurs("PATH", tmp.filePath("bin").toUtf8());
        QCOMPARE(p.ShellExecute(nullptr, us(dir + "\\doc.txt"), us(dir)), 31); // no opener at all
    }

    void helpDocumentOpensItsHtmlTwin()
    {
        QTemporaryDir tmp;
        const QString log = tmp.filePath("opened.log");
        writeRecorder(tmp.filePath("bin/xdg-open"), log, 0);
        ScopedEnv path("PATH", (tmp.filePath("bin") + ":/usr/bin:/bin").toUtf8());
        writeFile(tmp.filePath("Zelnor.hlp"), "<html></html>");
        writeFile(tmp.filePath("Zelnor.html"), "<html></html>");
        LinuxPlatform p({});
        const QString dir = QString(tmp.path()).replace('/', '\\');
        {
            ScopedEnv noBrowser("BROWSER", QByteArray());
            QVERIFY(p.ShellExecute(nullptr, us(dir + "\\Zelnor.hlp"), us(dir)) > 32);
            QTRY_VERIFY(readLog(log).contains("Zelnor.html\n"));
        }
        // The browser the user named wins over the desktop's HTML association,
        // which may well be an editor.
        const QString browserLog = tmp.filePath("browser.log");
        writeRecorder(tmp.filePath("browser"), browserLog, 0);
        ScopedEnv browser("BROWSER", ("no-such-browser:" + tmp.filePath("browser") + " --new-window %s").toUtf8());
        QVERIFY(p.ShellExecute(nullptr, us(dir + "\\Zelnor.hlp"), us(dir)) > 32);
        QTRY_VERIFY(readLog(browserLog).count('\n') >= 3);
        const QStringList args = QString::fromUtf8(readLog(browserLog)).split('\n', Qt::SkipEmptyParts).mid(1);
        QCOMPARE(args, (QStringList{"--new-window", tmp.filePath("Zelnor.html")}));
    }

    void shellStartsFromArgumentVector()
    {
        QTemporaryDir tmp;
        const QString log = tmp.filePath("started.log");
        writeRecorder(tmp.filePath("tool.exe"), log, 0);
        LinuxPlatform p({});
        const QString program = QString(tmp.filePath("tool.exe")).replace('/', '\\');
        QVERIFY(p.Shell(us(program + " /X \"two words\" ;rm")) > 0);
        QTRY_VERIFY(readLog(log).count('\n') >= 4);
        const QStringList lines = QString::fromUtf8(readLog(log)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(1), (QStringList{"/X", "two words", ";rm"}));
        QCOMPARE(p.Shell(us(QStringLiteral("\\no\\such\\program.exe /x"))), int64_t{0});
        QCOMPARE(p.Shell(us(QString())), int64_t{0});
    }

    void browserObject()
    {
        QTemporaryDir tmp;
        const QString log = tmp.filePath("opened.log");
        writeRecorder(tmp.filePath("bin/xdg-open"), log, 0, 0.5);
        ScopedEnv path("PATH", (tmp.filePath("bin") + ":/usr/bin:/bin").toUtf8());
        LinuxPlatform p({});
        QVERIFY(!p.CreateObject(us(QStringLiteral("Word.Application"))));
        auto browser = p.CreateObject(us(QStringLiteral("InternetExplorer.Application"))); // names ignore case
        QVERIFY(browser);
        QCOMPARE(browser->Get(u"Busy"), std::optional<Variant>(Variant(false)));
        QVERIFY(!browser->Invoke(u"Navigate", {Variant(u"--help"s)}));
        QVERIFY(browser->Invoke(u"Navigate", {Variant(u"https://zelnor.example.org/"s)}));
        QCOMPARE(browser->Get(u"busy"), std::optional<Variant>(Variant(true)));
        QTRY_COMPARE_WITH_TIMEOUT(browser->Get(u"Busy"), std::optional<Variant>(Variant(false)), 5000);
        QVERIFY(browser->Put(u"Visible", Variant(true)));
        QCOMPARE(browser->Get(u"Visible"), std::optional<Variant>(Variant(true)));
        QVERIFY(!browser->Put(u"Height", Variant(int64_t{5})));
        QVERIFY(!browser->Get(u"Document"));
        QVERIFY(!browser->Invoke(u"Quit", {}));
        QVERIFY(readLog(log).contains("https://zelnor.example.org/\n"));
    }

    // The home-page link opens the browser the user named, as Help does.
    void browserObjectHonoursBrowserVariable()
    {
        QTemporaryDir tmp;
        const QString opener = tmp.filePath("opened.log");
        writeRecorder(tmp.filePath("bin/xdg-open"), opener, 0);
        const QString chosen = tmp.filePath("browser.log");
        writeRecorder(tmp.filePath("browser"), chosen, 0);
        ScopedEnv path("PATH", (tmp.filePath("bin") + ":/usr/bin:/bin").toUtf8());
        ScopedEnv browser("BROWSER", ("no-such-browser:" + tmp.filePath("browser") + " --new-tab %s").toUtf8());
        LinuxPlatform p({});
        auto object = p.CreateObject(us(QStringLiteral("InternetExplorer.Application")));
        QVERIFY(object->Invoke(u"Navigate", {Variant(u"https://zelnor.example.org/"s)}));
        QTRY_VERIFY(readLog(chosen).count('\n') >= 3);
        QCOMPARE(QString::fromUtf8(readLog(chosen)).split('\n', Qt::SkipEmptyParts).mid(1),
                 (QStringList{"--new-tab", "https://zelnor.example.org/"}));
        QVERIFY(!QFile::exists(opener)); // the desktop's opener was not asked
    }
};

QTEST_GUILESS_MAIN(tst_LinuxPlatform)
#include "tst_LinuxPlatform.moc"
