#include "platform/Text.h"

#include <charconv>

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Expects a code point that is no surrogate, which toUtf8 ensures. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
} // namespace

std::u16string fromUtf8(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit; four bytes make at most two.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this sequence length; anything lower is an overlong
        // form and is refused below.
        char32_t least = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
            least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
            least = 0x10000;
        } else {
            // Stray continuation bytes, C0 and C1 (overlong only) and F5 upwards (past U+10FFFF)
            // can't start a sequence.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= utf8.size() || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        if (!ok || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // One replacement for the lead byte; what follows is read afresh.
            out.push_back(kReplacement);
            // Moves one byte, not to j, so a valid character after a broken sequence is kept: E2
            // followed by 'A' gives U+FFFD and 'A'. A complete but refused sequence such as ED A0
            // 80 gives three replacements.
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i = j;
    }
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i skips the
            // low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A half without its partner has no valid UTF-8 form.
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string number(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string toUpper(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // Covers ASCII and Latin-1 letters; 0xF7 is the division sign, not a letter. Other scripts
        // and ß stay as they are, so the length never changes.
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
            c = static_cast<char16_t>(c - 0x20);
        } else if (c == 0xFF) {
            // Subtracting 0x20 would give 0xDF, which is ß.
            c = 0x178; // ÿ → Ÿ
        } else if (c >= 0xFF41 && c <= 0xFF5A) {
            c = static_cast<char16_t>(c - 0x20); // full-width ａ-ｚ
        }
    }
    return out;
}

namespace {
bool wide(char16_t c)
{
    return c >= 0x3000; // Japanese letters and punctuation, full-width forms
}
} // namespace

std::u16string oneLine(std::u16string_view text)
{
    std::u16string out;
    size_t from = 0;
    // from ends at size + 1 after the last line, which stops the loop; at size it only reads an
    // empty line, which is skipped.
    while (from <= text.size()) {
        size_t end = text.find(u'\n', from);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        std::u16string_view line = text.substr(from, end - from);
        from = end + 1;
        while (!line.empty() && (line.back() == u'\r' || line.back() == u' ')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && line.front() == u' ') {
            line.remove_prefix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (!out.empty()) {
            const char16_t last = out.back();
            const char16_t next = line.front();
            // "Disk full" and "Retry" join as "Disk full. Retry", but "Disk full:" gets only a
            // space, as does a next line starting in lower case.
            const bool ended = std::u16string_view(u".!?:;").find(last) != std::u16string_view::npos;
            if (wide(last) && (wide(next) || last == u'。' || last == u'、')) {
                // Japanese runs on without spaces.
            } else if (!ended && !wide(last) && next >= u'A' && next <= u'Z') {
                out += u". ";
            } else {
                out += u' ';
            }
        }
        out += line;
    }
    return out;
}

std::u16string replaceAll(std::u16string text, std::u16string_view from, std::u16string_view to)
{
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty()) {
        return text;
    }
    size_t at = 0;
    while ((at = text.find(from, at)) != std::u16string::npos) {
        text.replace(at, from.size(), to);
        // Steps over the inserted text, so replacing "a" with "aa" doesn't match its own result.
        at += to.size();
    }
    return text;
}

// Text already at or over width is returned uncut.
std::u16string rightJustified(std::u16string text, size_t width)
{
    if (text.size() < width) {
        text.insert(0, width - text.size(), u' ');
    }
    return text;
}

std::optional<int64_t> integerOf(std::string_view text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // "a\n\nb\n" gives "a", "" and "b": inner empty lines are kept, but a final newline adds
        // none. A '\r' stays on its line.
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}
