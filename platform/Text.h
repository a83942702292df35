#pragma once

// Text as the program handles it: 16-bit units, positions from 1 where the
// routines count them. The few operations the standard library lacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// UTF-16 from UTF-8; a malformed byte becomes U+FFFD.
std::u16string fromUtf8(std::string_view utf8);

/// UTF-8 from UTF-16; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

/// The decimal digits of `value`, with a minus sign when negative.
std::u16string number(int64_t value);

/// Upper case, one unit for one unit (ASCII, Latin-1 and full-width letters), so
/// a position in the result is the same position in `text`.
std::u16string toUpper(std::u16string_view text);

/// `text` with every `from` replaced by `to`, left to right; an empty `from` changes nothing.
std::u16string replaceAll(std::u16string text, std::u16string_view from, std::u16string_view to);

/// A message written for a box, on one line for standard error or a tooltip: the
/// lines joined so they still read as sentences. A line that ends a sentence is
/// followed by a space (none in Japanese); a line before one that starts with a
/// capital gets the full stop it lacked; a line broken mid-sentence joins with a
/// space (none between two Japanese words). Empty lines and CR go.
std::u16string oneLine(std::u16string_view text);

/// `text` padded on the left with spaces to `width` units; a longer text is kept whole.
std::u16string rightJustified(std::u16string text, size_t width);

/// The lines of `text` (UTF-8 or bytes), split at each '\n' without it; the empty
/// piece after a last '\n' is no line, and an empty text has none.
std::vector<std::string_view> splitLines(std::string_view text);

/// The whole number `text` is, all of it ("-12" too); nullopt for anything else.
std::optional<int64_t> integerOf(std::string_view text);
