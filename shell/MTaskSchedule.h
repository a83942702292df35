#pragma once

// MTaskSchedule, the machine's hourly release in Windows' Task Scheduler: the
// task's definition, as fleet tools deploy such a task (the whole machine's,
// run as the system whether anybody is logged on or not, without a window).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The hourly task's settings.
struct HourlyTask {
    std::u16string program; // the program's path, native form
    int64_t threshold = 80; // the usage from which it releases
    std::optional<std::u16string> textfileDir; // where each run leaves its metrics file
};

/// The task's name, in the interface's language.
std::u16string HourlyTaskName();

/// Its name in each language, for removing it whichever it was registered in.
std::vector<std::u16string> HourlyTaskNames();

/// The arguments the task starts the program with:
/// "/ABOVE=80 /AUTO=1 --no-window", then --textfile-dir="DIR" when given.
std::u16string HourlyTaskArguments(const HourlyTask& task);

/// The task's definition as Task Scheduler reads it (version 1.2, UTF-16 when
/// written; lines end in CR LF): hourly, a quarter of an hour's random delay, as
/// the system (S-1-5-18), a new run ignored while one runs, ended after ten
/// minutes. Every text is escaped for XML.
std::u16string HourlyTaskDefinition(const HourlyTask& task);
