#include "CapturedOutput.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "memory/MReleaseRun.h"
#include "shell/MTaskSchedule.h"

#include "TestText.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

// The task's definition as Task Scheduler reads it: the whole machine's, run as
// the system without a window, every text escaped.
TEST_CASE("the hourly task's definition runs the program as the system, escaped for XML")
{
    struct Row {
        const char* name;
        HourlyTask task;
        std::vector<std::u16string> lines; // each whole, between its indent and CR LF
    };
    const Row rows[] = {
        {"the defaults",
         {u"C:\\Program Files\\Zelnor\\Zelnor.exe", 80, std::nullopt},
         {u"<Command>\"C:\\Program Files\\Zelnor\\Zelnor.exe\"</Command>",
          u"<Arguments>/ABOVE=80 /AUTO=1 --no-window</Arguments>",
          u"<Description>1 時間ごとに、メモリ使用量が 80 % 以上のときだけメモリを開放します: Zelnor.exe /ABOVE=80 "
          u"/AUTO=1 --no-window</Description>"}},
        {"a threshold and a metrics folder with a space",
         {u"C:\\Program Files\\Zelnor\\Zelnor.exe", 90, u"C:\\Program Files\\windows_exporter\\textfile_inputs"},
         {u"<Arguments>/ABOVE=90 /AUTO=1 --no-window --textfile-dir=&quot;C:\\Program "
          u"Files\\windows_exporter\\textfile_inputs&quot;</Arguments>"}},
        {"an empty metrics folder is none",
         {u"C:\\Z\\Zelnor.exe", 80, u""},
         {u"<Arguments>/ABOVE=80 /AUTO=1 --no-window</Arguments>"}},
        {"a folder with & ' < >",
         {u"C:\\Zelnor&Co'<テスト>\\Zelnor.exe", 80, u"C:\\a&b"},
         {u"<Command>\"C:\\Zelnor&amp;Co&apos;&lt;テスト&gt;\\Zelnor.exe\"</Command>",
          u"<Arguments>/ABOVE=80 /AUTO=1 --no-window --textfile-dir=&quot;C:\\a&amp;b&quot;</Arguments>"}},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const std::u16string definition = HourlyTaskDefinition(row.task);
        CHECK(definition.starts_with(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"));
        CHECK(definition.ends_with(u"</Task>\r\n"));
        for (const std::u16string& line : std::vector<std::u16string>{
                 u"<UserId>S-1-5-18</UserId>", u"<RunLevel>HighestAvailable</RunLevel>",
                 u"<Repetition><Interval>PT1H</Interval><StopAtDurationEnd>false</StopAtDurationEnd></Repetition>",
                 u"<RandomDelay>PT15M</RandomDelay>",
                 u"<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"}) {
            CAPTURE(toUtf8(line));
            CHECK(definition.find(u" " + line + u"\r\n") != std::u16string::npos);
        }
        // The system's task logs on as nobody.
        CHECK(definition.find(u"LogonType") == std::u16string::npos);
        for (const std::u16string& line : row.lines) {
            CAPTURE(toUtf8(line));
            CHECK(definition.find(u" " + line + u"\r\n") != std::u16string::npos);
        }
        // No line break of its own inside a line: every LF follows a CR.
        for (size_t at = definition.find(u'\n'); at != std::u16string::npos; at = definition.find(u'\n', at + 1)) {
            REQUIRE(at > 0);
            CHECK(definition[at - 1] == u'\r');
        }
    }
    InLanguage english(UiLanguage::English);
    CHECK(HourlyTaskName() == u"Zelnor hourly memory release"s);
    CHECK(HourlyTaskDefinition({u"C:\\Z\\Zelnor.exe", 85, std::nullopt})
              .find(u"<Description>Every hour, releases memory when its usage is at least 85 %: Zelnor.exe "
                    u"/ABOVE=85 /AUTO=1 --no-window</Description>")
          != std::u16string::npos);
    CHECK(HourlyTaskNames()
          == std::vector<std::u16string>{u"Zelnor 定期的なメモリ開放", u"Zelnor hourly memory release"});
    CHECK(CurrentUiLanguage() == UiLanguage::English); // as it was
}

// What the installers run: --register-task with the line's threshold and
// folder, a malformed threshold refused before anything is registered, a
// scheduler that will not take it told (and in the system's log).
TEST_CASE("--register-task and --unregister-task")
{
    struct Row {
        const char* name;
        std::u16string commandLine;
        std::u16string failure; // what the scheduler answers
        int status;
        std::u16string arguments; // of the task registered; empty: none
        std::string err;
    };
    const Row rows[] = {
        {"the defaults", u"--register-task", u"", 0, u"/ABOVE=80 /AUTO=1 --no-window", ""},
        {"a threshold and a folder", u"--register-task /ABOVE=90 --textfile-dir=\"C:\\metrics dir\"", u"", 0,
         u"/ABOVE=90 /AUTO=1 --no-window --textfile-dir=&quot;C:\\metrics dir&quot;", ""},
        {"a malformed threshold", u"--register-task /ABOVE=8O", u"", 2, u"",
         "Zelnor: /ABOVE= の値「8O」が正しくありません。1 から 99 までの整数を指定してください。例: /ABOVE=80 "
         "/AUTO=1 または /AUTO=1/ABOVE=80 メモリは開放していません。\n"},
        {"the scheduler says no", u"--register-task", u"schtasks を起動できません（エラー 2）", 1, u"",
         "Zelnor: 定期的な開放を登録できませんでした: schtasks を起動できません（エラー 2）。\n"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        fake.appPath = u"C:\\Program Files\\Zelnor";
        fake.commandLine = row.commandLine;
        fake.scheduleFailure = row.failure;
        int status = -1;
        std::string err;
        {
            CapturedOutput output;
            status = ScheduleHourlyRelease(ReadSwitches(fake.commandLine));
            err = output.err();
        }
        CHECK(status == row.status);
        CHECK(err == row.err);
        if (row.arguments.empty()) {
            CHECK(fake.scheduledTasks.empty());
        } else {
            REQUIRE(fake.scheduledTasks.count(u"Zelnor 定期的なメモリ開放") == 1);
            const std::u16string& definition = fake.scheduledTasks[u"Zelnor 定期的なメモリ開放"];
            CHECK(definition.find(u"<Command>\"C:\\Program Files\\Zelnor\\Zelnor.exe\"</Command>")
                  != std::u16string::npos);
            CHECK(definition.find(u"<Arguments>" + row.arguments + u"</Arguments>") != std::u16string::npos);
        }
        CHECK(fake.loggedEvents.size() == (row.status == 1 ? 1u : 0u));
    }
    FakePlatform fake;
    fake.scheduledTasks[u"Zelnor hourly memory release"] = u"<Task/>";
    CHECK(ScheduleHourlyRelease(ReadSwitches(u"--unregister-task")) == 0);
    CHECK(fake.unscheduledNames
          == std::vector<std::u16string>{u"Zelnor 定期的なメモリ開放", u"Zelnor hourly memory release"});
    CHECK(fake.scheduledTasks.empty());
}
