#pragma once

// Number formatting in the forms runtime's picture style ("###.00", "##0").

#include <string>

// Number formatting in the runtime's "#"/"0" picture style.

/// Formats `value` with `decimals` places after the point, rounding halves away
/// from zero, with at least `minIntegerDigits` digits before the point (0 means
/// a value under 1 has no leading zero: ".50"). No group separators.
std::u16string FormatNumber(double value, int minIntegerDigits, int decimals);

/// Pattern "##0": a whole number with at least one digit.
inline std::u16string FormatWhole(double value)
{
    return FormatNumber(value, 1, 0);
}

/// Pattern "###.00": two decimals, no leading zero.
inline std::u16string FormatHundredths(double value)
{
    return FormatNumber(value, 0, 2);
}

/// Pattern "00": a whole number with at least two digits.
inline std::u16string FormatTwoDigits(double value)
{
    return FormatNumber(value, 2, 0);
}
