#pragma once

// AZelnor, the application module: the memory report, the stop texts, --help and --version.

#include <cstdint>
#include <string>
#include <vector>

/// The value of the "/AUTO=" switch; empty when absent. Set once at start-up.
extern std::u16string strAutoValue;

/// `kb` as megabytes with two decimals, right-aligned in nine characters ending in
/// "MB"; a longer figure keeps all its digits.
std::u16string MemoryField(int64_t kb);

/// Reads the figures afresh so that lngTotalPhys, which sizes the release, is up
/// to date. A failed query shows a message and ends the program.
void UpdateMemoryTotal();

/// The three-line memory report (CR LF between lines, none at the end). A failed
/// query shows a message and ends the program.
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

/// The usage, in Japanese and then in English, for standard output.
std::u16string UsageText();

/// "Zelnor 3.00" and the copyright line.
std::u16string VersionText();
