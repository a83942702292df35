#pragma once

#include <QString>

#include <cstdint>

/// The value of the "/AUTO=" switch; empty when absent. Set once at start-up.
extern QString strAutoValue;

/// `kb` as megabytes with two decimals, right-aligned in nine characters ending in
/// "MB"; a longer figure keeps all its digits.
QString MemoryField(int64_t kb);

/// The three-line memory report (CR LF between lines, none at the end). A failed
/// query shows a message and ends the program.
QString BuildMemoryReport();
