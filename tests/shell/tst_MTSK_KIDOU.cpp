#include "FakePlatform.h"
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
    std::vector<Row> rows;
    rows.push_back({"absolute path", u"C:\\APP", u"C:\\APP\\Zelnor.hlp", u"C:\\APP\\Zelnor.hlp", u"C:\\APP"});
    rows.push_back({"one step up", u"C:\\A\\B", u"..\\DOC\\X.HLP", u"C:\\A\\DOC\\X.HLP", u"C:\\A\\DOC"});
    rows.push_back({"two steps up", u"C:\\A\\B", u"..\\..\\X\\Y.TXT", u"C:\\X\\Y.TXT", u"C:\\X"});
    rows.push_back({"a later step counts too", u"C:\\A\\B", u"..\\A\\..\\B\\C.TXT", u"C:\\.\\B\\C.TXT", u"C:\\.\\B"});
    rows.push_back({"bare name opens in program directory", u"C:\\APP", u"README.TXT", u"README.TXT", u"C:\\APP"});
    rows.push_back({"exe without arguments goes to the shell", u"C:\\APP", u"C:\\TOOLS\\EDIT.EXE",
                    u"C:\\TOOLS\\EDIT.EXE", u"C:\\TOOLS"});
    rows.push_back({"program directory in native form", u"\\opt\\zelnor", u"\\opt\\zelnor\\Zelnor.hlp",
                    u"\\opt\\zelnor\\Zelnor.hlp", u"\\opt\\zelnor"});
    rows.push_back({"shell metacharacters stay one name", u"\\opt\\zelnor", u"\\tmp\\a; rm -rf ~ $(x) `y` 'q\".hlp",
                    u"\\tmp\\a; rm -rf ~ $(x) `y` 'q\".hlp", u"\\tmp"});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& appPath = row.appPath;
        const auto& path = row.path;
        const auto& file = row.file;
        const auto& directory = row.directory;
        FakePlatform fake;
        fake.appPath = appPath;
        int16_t result = -1;
        LaunchDocument(nullptr, path, result);
        CHECK(result == int16_t{0});
        CHECK(fake.opened.size() == size_t{1});
        CHECK(fake.opened[0].file == file);
        CHECK(fake.opened[0].directory == directory);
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
    std::vector<Row> rows;
    rows.push_back({"started", u"C:\\TOOLS\\EDIT.EXE /X", u"C:\\TOOLS\\EDIT.EXE", true, int64_t(77), 0});
    rows.push_back({"missing program", u"C:\\TOOLS\\EDIT.EXE /X", u"C:\\TOOLS\\EDIT.EXE", false, int64_t(77), 2});
    rows.push_back({"nothing started", u"C:\\TOOLS\\EDIT.EXE /X", u"C:\\TOOLS\\EDIT.EXE", true, int64_t(0), 2});
    rows.push_back({"case is ignored", u"c:\\tools\\edit.exe /x", u"c:\\tools\\edit.exe", true, int64_t(5), 0});
    rows.push_back({"last .EXE counts", u"C:\\A.EXE B\\RUN.EXE -q", u"C:\\A.EXE B\\RUN.EXE", true, int64_t(5), 0});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& path = row.path;
        const auto& program = row.program;
        const auto& exists = row.exists;
        const auto& taskId = row.taskId;
        const auto& result = row.result;
        FakePlatform fake;
        if (exists) {
            fake.existingFiles.push_back(program);
        }
        fake.shellTaskId = taskId;
        int16_t r = -1;
        LaunchDocument(nullptr, path, r);
        CHECK(int(r) == result);
        CHECK((fake.started == (exists ? std::vector<std::u16string>{path} : std::vector<std::u16string>{})));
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
    std::vector<Row> rows;
    rows.push_back({"file not found", 2, 2});
    rows.push_back({"no association", 31, 2});
    rows.push_back({"zero", 0, 0});
    rows.push_back({"path not found", 3, 0});
    rows.push_back({"access denied", 5, 0});
    rows.push_back({"out of memory", 8, 0});
    rows.push_back({"accepted", 42, 0});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& shellResult = row.shellResult;
        const auto& result = row.result;
        FakePlatform fake;
        fake.shellExecuteResult = shellResult;
        int16_t r = -1;
        LaunchDocument(nullptr, std::u16string(u"C:\\APP\\Zelnor.hlp"), r);
        CHECK(int(r) == result);
    }
}

TEST_CASE("pathsLeadingNowhere")
{
    struct Row {
        const char* name;
        std::u16string appPath;
        std::u16string path;
    };
    std::vector<Row> rows;
    rows.push_back({"last backslash inside the steps", u"C:\\A\\B", u"..\\X.TXT"});
    rows.push_back({"two steps, nothing after", u"C:\\A\\B", u"..\\..\\X.TXT"});
    rows.push_back({"more steps than levels", u"C:\\A", u"..\\..\\..\\X\\Y.TXT"});
    rows.push_back({"steps from the root", u"", u"..\\X\\Y.TXT"});
    for (const Row& row : rows) {
        INFO(row.name);
        const auto& appPath = row.appPath;
        const auto& path = row.path;
        FakePlatform fake;
        fake.appPath = appPath;
        int16_t r = -1;
        LaunchDocument(nullptr, path, r);
        CHECK(r == int16_t{2});
        CHECK(fake.opened.empty());
    }
}

TEST_CASE("positionsPastSixteenBitsAreAnError")
{
    FakePlatform fake;
    int16_t r = -1;
    const std::u16string deep = std::u16string(u"C:") + std::u16string(40000, u'\\') + std::u16string(u"X.TXT");
    CHECK_THROWS_AS(LaunchDocument(nullptr, deep, r), LaunchError);
    const std::u16string steps = times(u"..\\", 12000) + std::u16string(u"X\\Y.TXT");
    CHECK_THROWS_AS(LaunchDocument(nullptr, steps, r), LaunchError);
    CHECK(fake.opened.empty());
    // Long, but within reach: fine.
    LaunchDocument(nullptr, std::u16string(u"C:\\") + std::u16string(30000, u'a') + std::u16string(u"\\X"), r);
    CHECK(fake.opened.size() == size_t{1});
}
