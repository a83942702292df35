#pragma once

// AZelnor, the application module: the memory report, the stop texts, --help and --version.

#include "shell/MCommandGet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The switches of the command line, read once at start-up and handed to what
/// runs on them.
struct CommandSwitches {
    /// The value of the "/AUTO=" switch; empty when absent.
    std::u16string strAutoValue;
    /// The value of the "/ABOVE=" switch, the usage from which an automatic
    /// release goes ahead; nullopt when the switch is absent.
    std::optional<std::u16string> strAboveValue;
    /// "/WORD=" switches that are none of ours, as written.
    std::vector<std::u16string> unknown;
    /// The value of the "/TRAY=" switch; empty when absent.
    std::u16string strTrayValue = {};
    /// "--textfile-dir=DIR": where each run leaves its metrics file; nullopt
    /// when not asked for.
    std::optional<std::u16string> textfileDir = {};
    /// "--no-window": the unattended run opens no window; its report, record
    /// and messages go to standard output and error (and the system's log).
    bool noWindow = false;
    /// "--register-task" / "--unregister-task": the machine's hourly task.
    GnuOptions::Task task = GnuOptions::Task::None;
    /// "/AUTO=1": one automatic release, then the end.
    bool Automatic() const { return strAutoValue == u"1"; }
    /// "/TRAY=1" (spaces after the value do not count): resident in the
    /// notification area. The automatic run wins when both are given.
    bool Resident() const
    {
        return !Automatic() && strTrayValue.starts_with(u"1")
            && strTrayValue.find_first_not_of(u' ', 1) == std::u16string::npos;
    }
};

/// What the threshold says of an automatic release at `usagePercent`.
enum class ThresholdCheck {
    None, // no threshold: the release goes ahead
    Release, // the usage is at or above it
    Below, // the usage is below it: nothing is claimed
    Malformed, // not a whole number from 1 to 99 (spaces after it are ignored)
};
ThresholdCheck CheckThreshold(const std::optional<std::u16string>& above, int64_t usagePercent);

/// The threshold as a number; nullopt when absent or malformed.
std::optional<int> ThresholdValue(const std::optional<std::u16string>& above);

/// Why an automatic release did nothing: the usage against the threshold.
std::u16string BelowThresholdLine(const std::u16string& above, int64_t usagePercent);

/// The message for a threshold that is not one, with the forms that work.
std::u16string MalformedThresholdText(std::u16string above);

/// `text` as it may be shown on a terminal: control characters as \xNN or \uNNNN.
std::u16string Printable(std::u16string_view text);

/// The warning for a switch that is none of ours.
std::u16string UnknownSwitchText(const std::u16string& word);

/// `kb` as megabytes with two decimals, right-aligned in nine characters ending in
/// "MB"; a longer figure keeps all its digits.
std::u16string MemoryField(int64_t kb);

/// What is told when the memory figures cannot be read.
std::u16string FiguresUnreadableText();

/// The three-line memory report (CR LF between lines, none at the end), from
/// figures read afresh; `lngTotalPhys` gets the total in bytes they came with,
/// which sizes a release. A failed query shows a message and ends the program.
std::u16string BuildMemoryReport(int64_t& lngTotalPhys);
/// The report's three lines for figures already read.
std::u16string ReportText(int64_t totalKB, int64_t freeKB, int64_t usagePercent);
std::u16string BuildMemoryReport();

struct ReleaseResult;

/// Why a release stopped, for the message box: what happened, with the amounts
/// in MB (1,048,576 bytes), in lines broken by hand between phrases.
std::u16string StopMessage(const ReleaseResult& result);

/// The same facts in at most three short lines, for the automatic window.
std::u16string StopSummary(const ReleaseResult& result);

/// The same facts on one line, for standard error.
std::u16string StopLine(const ReleaseResult& result);

/// What the GNU-style options ask for: the usage (-h, --help), the version
/// (--version), or nothing (every other argument starts the program as usual).
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequested(const std::vector<std::u16string>& arguments);

/// The usage for standard output: Japanese then English under a Japanese
/// interface, English alone under an English one.
std::u16string UsageText();

/// The usage of zelnor-headless, the same in the same languages.
std::u16string HeadlessUsageText();

/// The author's name and the copyright notice in the interface's language.
std::u16string AuthorName();
std::u16string CopyrightNotice();

/// "Zelnor 3.00" and the copyright line.
std::u16string VersionText();
