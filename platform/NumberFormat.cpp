/*
 * Turns a double into decimal text by working on its printed digits, not on the number. The digits
 * are cut after the last wanted place, rounded up by hand if needed, split again into whole and
 * fractional part, then trimmed or padded. Infinity and NaN give an empty string.
 */
#include "platform/NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <string>

std::u16string FormatNumber(double value, int minIntegerDigits, int decimals)
{
    if (!std::isfinite(value)) {
        return {};
    }
    const bool negative = std::signbit(value) && value != 0.0;
    // glibc prints the exact binary value when asked for enough digits, so the
    // digit after the last kept one decides the rounding without a second rounding.
    std::string digits(1200, '\0');
    const int len = std::snprintf(digits.data(), digits.size(), "%.1100f", std::fabs(value));
    if (len <= 0) {
        return {};
    }
    digits.resize(static_cast<size_t>(len));
    const size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string frac = digits.substr(point + 1);
    // 1.005 is stored slightly below that, so two decimals give 1.00; 0.125 is exact and goes up
    // to .13. decimals must not be negative, as it indexes frac.
    const bool roundUp = frac[static_cast<size_t>(decimals)] >= '5';
    std::string kept = whole + frac.substr(0, static_cast<size_t>(decimals));
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9') {
            kept[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            // 9.996 at two decimals: 999 has become 000, and the new 1 makes 1000, split below
            // into 10 and 00.
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[static_cast<size_t>(i)];
        }
    }
    std::string intPart = kept.substr(0, kept.size() - static_cast<size_t>(decimals));
    const std::string fracPart = kept.substr(kept.size() - static_cast<size_t>(decimals));
    // Drop leading zeros down to the minimum the pattern asks for.
    size_t firstNonZero = intPart.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        // A whole part of zeros is emptied; only minIntegerDigits brings a 0 back.
        firstNonZero = intPart.size();
    }
    intPart = intPart.substr(firstNonZero);
    while (static_cast<int>(intPart.size()) < minIntegerDigits) {
        intPart.insert(intPart.begin(), '0');
    }
    std::string out = intPart;
    if (decimals > 0) {
        out += '.';
        out += fracPart;
    }
    // Checked after rounding, so -0.004 at two decimals gives .00 without a sign.
    const bool allZero = out.find_first_of("123456789") == std::string::npos;
    if (negative && !allZero) {
        out.insert(out.begin(), '-');
    }
    return std::u16string(out.begin(), out.end());
}
