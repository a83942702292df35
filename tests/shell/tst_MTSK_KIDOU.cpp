/*
 * Checks where LaunchDocument sends a path and what it reports: 0 for success, 2 for failure. A
 * program followed by arguments is started as a command line, and other paths go to the shell's
 * opener with a working directory, after "..\" steps have been resolved against the program
 * directory. FakePlatform lists the two routes apart, as started and opened, so a test can show
 * that the other one stayed unused. A path whose positions do not fit 16 bits throws LaunchError
 * instead of giving a result.
 */
#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "shell/MTSK_KIDOU.h"

#include "TestText.h"

TEST_CASE("documents")
{
    struct Row {
        const char* name;
        std::u16string appPath;
        std::u16string path;
        std::u16string file;
        std::u16string directory;
    };
    // Each "..\" found, wherever it stands, takes one level off the program directory and three
    // characters off the front of the path. In "..\A\..\B\C.TXT" two steps reduce C:\A\B to "C:"
    // and drop six characters, which leaves ".\B\C.TXT" and so "C:\.\B\C.TXT". The working
    // directory is the part before the last backslash, or the program directory for a bare name.
    const Row rows[] = {
        {"absolute path", u"C:\\APP", u"C:\\APP\\Zelnor.hlp", u"C:\\APP\\Zelnor.hlp", u"C:\\APP"},
        {"one step up", u"C:\\A\\B", u"..\\DOC\\X.HLP", u"C:\\A\\DOC\\X.HLP", u"C:\\A\\DOC"},
        {"two steps up", u"C:\\A\\B", u"..\\..\\X\\Y.TXT", u"C:\\X\\Y.TXT", u"C:\\X"},
        {"a later step counts too", u"C:\\A\\B", u"..\\A\\..\\B\\C.TXT", u"C:\\.\\B\\C.TXT", u"C:\\.\\B"},
        {"bare name opens in program directory", u"C:\\APP", u"README.TXT", u"README.TXT", u"C:\\APP"},
        {"exe without arguments goes to the shell", u"C:\\APP", u"C:\\TOOLS\\EDIT.EXE", u"C:\\TOOLS\\EDIT.EXE",
         u"C:\\TOOLS"},
        {"program directory in native form", u"\\opt\\zelnor", u"\\opt\\zelnor\\Zelnor.hlp",
         u"\\opt\\zelnor\\Zelnor.hlp", u"\\opt\\zelnor"},
        {"shell metacharacters stay one name", u"\\opt\\zelnor", u"\\tmp\\a; rm -rf ~ $(x) `y` 'q\".hlp",
         u"\\tmp\\a; rm -rf ~ $(x) `y` 'q\".hlp", u"\\tmp"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        fake.appPath = row.appPath;
        int16_t result = -1;
        LaunchDocument(nullptr, row.path, result);
        CHECK(result == int16_t{0});
        CHECK(fake.opened.size() == size_t{1});
        CHECK(fake.opened[0].file == row.file);
        CHECK(fake.opened[0].directory == row.directory);
        CHECK(fake.started.empty());
    }
}

TEST_CASE("programsWithArguments")
{
    struct Row {
        const char* name;
        std::u16string path;
        std::u16string program;
        bool exists;
        int64_t taskId;
        int result;
    };
    // The program is the text up to the last ".EXE" in either case, so a folder called "A.EXE B"
    // does not cut it short. That part is what must exist; the whole line, arguments included, is
    // what gets started.
    const Row rows[] = {
        {"started", u"C:\\TOOLS\\EDIT.EXE /X", u"C:\\TOOLS\\EDIT.EXE", true, int64_t(77), 0},
        {"missing program", u"C:\\TOOLS\\EDIT.EXE /X", u"C:\\TOOLS\\EDIT.EXE", false, int64_t(77), 2},
        {"nothing started", u"C:\\TOOLS\\EDIT.EXE /X", u"C:\\TOOLS\\EDIT.EXE", true, int64_t(0), 2},
        {"case is ignored", u"c:\\tools\\edit.exe /x", u"c:\\tools\\edit.exe", true, int64_t(5), 0},
        {"last .EXE counts", u"C:\\A.EXE B\\RUN.EXE -q", u"C:\\A.EXE B\\RUN.EXE", true, int64_t(5), 0},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        if (row.exists) {
            fake.existingFiles.push_back(row.program);
        }
        fake.shellTaskId = row.taskId;
        int16_t r = -1;
        LaunchDocument(nullptr, row.path, r);
        CHECK(int(r) == row.result);
        // A missing program is noticed before any start, so nothing is recorded. A task id of 0
        // comes from a start that was tried, so the line is recorded although the result is 2.
        CHECK((fake.started == (row.exists ? std::vector<std::u16string>{row.path} : std::vector<std::u16string>{})));
        CHECK(fake.opened.empty()); // the shell association is not used
    }
}

TEST_CASE("shellResults")
{
    struct Row {
        const char* name;
        int shellResult;
        int result;
    };
    // The shell's answers of 32 and below are all failures: not only "not found"
    // (2) and "no association" (31) but also, say, "access denied", which must
    // not pass for an opened document.
    const Row rows[] = {
        {"file not found", 2, 2},    {"no association", 31, 2},    {"zero", 0, 2},
        {"path not found", 3, 2},    {"access denied", 5, 2},      {"out of memory", 8, 2},
        {"the last failure", 32, 2}, {"the least success", 33, 0}, {"accepted", 42, 0},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        fake.shellExecuteResult = row.shellResult;
        int16_t r = -1;
        // The path has neither steps nor arguments, so it reaches the opener unchanged and the
        // shell's answer alone decides the result.
        LaunchDocument(nullptr, std::u16string(u"C:\\APP\\Zelnor.hlp"), r);
        CHECK(int(r) == row.result);
    }
}

TEST_CASE("pathsLeadingNowhere")
{
    struct Row {
        const char* name;
        std::u16string appPath;
        std::u16string path;
    };
    // In "..\X.TXT" the last backslash is at 3, where the single step ends, so no folder part
    // follows the steps. In "..\DOC\X.HLP" it is at 7, beyond the step, and the path can be
    // resolved.
    const Row rows[] = {
        {"last backslash inside the steps", u"C:\\A\\B", u"..\\X.TXT"},
        {"two steps, nothing after", u"C:\\A\\B", u"..\\..\\X.TXT"},
        {"more steps than levels", u"C:\\A", u"..\\..\\..\\X\\Y.TXT"},
        {"steps from the root", u"", u"..\\X\\Y.TXT"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        fake.appPath = row.appPath;
        int16_t r = -1;
        LaunchDocument(nullptr, row.path, r);
        // Such a path is an ordinary failure, reported as 2 before the opener is called, unlike
        // the overlong paths below, which throw.
        CHECK(r == int16_t{2});
        CHECK(fake.opened.empty());
    }
}

TEST_CASE("positionsPastSixteenBitsAreAnError")
{
    FakePlatform fake;
    FakeEventLoop events;
    int16_t r = -1;
    // The last backslash stands at 40002, beyond the 16-bit limit of 32767.
    const std::u16string deep = std::u16string(u"C:") + std::u16string(40000, u'\\') + std::u16string(u"X.TXT");
    CHECK_THROWS_AS(LaunchDocument(nullptr, deep, r), LaunchError);
    // 12000 fits 16 bits as a count, but the last step begins at 35998, which does not fit as a
    // position.
    const std::u16string steps = times(u"..\\", 12000) + std::u16string(u"X\\Y.TXT");
    CHECK_THROWS_WITH_AS(LaunchDocument(nullptr, steps, r), "文書のパスが長すぎます。", LaunchError);
    {
        // The message follows the interface language at the time of the call; the block keeps
        // English to this one check.
        const InLanguage english(UiLanguage::English);
        CHECK_THROWS_WITH_AS(LaunchDocument(nullptr, steps, r), "The document's path is too long.", LaunchError);
    }
    CHECK(fake.opened.empty());
    // Long, but within reach: fine.
    LaunchDocument(nullptr, std::u16string(u"C:\\") + std::u16string(30000, u'a') + std::u16string(u"\\X"), r);
    // The last backslash is at 30004, below 32767. A count of one also relies on the failed calls
    // above having opened nothing.
    CHECK(fake.opened.size() == size_t{1});
}
