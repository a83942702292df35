#pragma once

// AZelnor, the application module: the memory report, the stop texts, --help and --version.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The value of the "/AUTO=" switch; empty when absent. Set once at start-up.
extern std::u16string strAutoValue;

/// The value of the "/ABOVE=" switch, the usage from which an automatic release
/// goes ahead; nullopt when the switch is absent. Set once at start-up.
extern std::optional<std::u16string> strAboveValue;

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
