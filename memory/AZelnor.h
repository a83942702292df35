#pragma once

// AZelnor, the application module: the memory report, the stop texts, --help and --version.

#include <QString>
#include <QStringList>

#include <cstdint>

/// The value of the "/AUTO=" switch; empty when absent. Set once at start-up.
extern QString strAutoValue;

/// `kb` as megabytes with two decimals, right-aligned in nine characters ending in
/// "MB"; a longer figure keeps all its digits.
QString MemoryField(int64_t kb);

/// The three-line memory report (CR LF between lines, none at the end). A failed
/// query shows a message and ends the program.
QString BuildMemoryReport();

struct ReleaseResult;

/// Why a release stopped, for the message box: what happened, with the amounts
/// in MB (1,048,576 bytes), in lines broken by hand between phrases.
QString StopMessage(const ReleaseResult& result);

/// The same facts in at most three short lines, for the automatic window.
QString StopSummary(const ReleaseResult& result);

/// The same facts on one line, for standard error.
QString StopLine(const ReleaseResult& result);

/// What the GNU-style options ask for: the usage (-h, --help), the version
/// (--version), or nothing (every other argument starts the program as usual).
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequested(const QStringList& arguments);

/// The usage, in Japanese and then in English, for standard output.
QString UsageText();

/// "Zelnor 3.00" and the copyright line.
QString VersionText();
