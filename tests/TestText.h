/*
 * Specialises doctest's StringMaker for UTF-16 strings, lists of them and lists of ints, so a
 * failed check shows the values, and adds stateless helpers that build, cut and search such text.
 * A specialisation must be seen before the first check that prints its type.
 */
#pragma once

// Lets the toolkit-free tests print the program's text in their reports.

#include "platform/Text.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace doctest {
template <> struct StringMaker<std::u16string> {
    // doctest's String copies the characters, so the temporary may end with this statement.
    static String convert(const std::u16string& text) { return ("u\"" + toUtf8(text) + "\"").c_str(); }
};
template <> struct StringMaker<std::vector<std::u16string>> {
    static String convert(const std::vector<std::u16string>& list)
    {
        std::string out = "{";
        for (const std::u16string& text : list) {
            // The opening brace counts as 1, so a larger size means an item came before and a
            // comma is due.
            out += (out.size() > 1 ? ", u\"" : "u\"") + toUtf8(text) + "\"";
        }
        return (out + "}").c_str();
    }
};
template <> struct StringMaker<std::vector<int>> {
    static String convert(const std::vector<int>& list)
    {
        std::string out = "{";
        for (int v : list) {
            out += (out.size() > 1 ? ", " : "") + std::to_string(v);
        }
        return (out + "}").c_str();
    }
};
} // namespace doctest

/// `count` copies of `c`.
inline std::u16string repeated(size_t count, char16_t c)
{
    return std::u16string(count, c);
}

/// `piece` `count` times over.
inline std::u16string times(std::u16string_view piece, size_t count)
{
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

/// The pieces of `text` between `separator`s; empty ones left out with `skipEmpty`.
inline std::vector<std::u16string> split(const std::u16string& text, char16_t separator, bool skipEmpty = false)
{
    std::vector<std::u16string> pieces;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(separator, from);
        const std::u16string piece = text.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from);
        // Splitting "a,,b" at the comma gives a, an empty piece and b, or just a and b with
        // skipEmpty; empty text gives one empty piece, or none.
        if (!(skipEmpty && piece.empty())) {
            pieces.push_back(piece);
        }
        if (at == std::u16string::npos) {
            return pieces;
        }
        // After a trailing separator this equals the text's size, which substr still accepts,
        // giving a last empty piece.
        from = at + 1;
    }
}

/// True when `piece` occurs in `text`.
inline bool contains(const std::u16string& text, const std::u16string& piece)
{
    return text.find(piece) != std::u16string::npos;
}
