/*
 * Finds the English for Japanese texts in a message catalog compiled into the program and fills
 * their %1 … %9 places. tr() reads one process-wide language; when it is English, the text goes
 * through UTF-8 into a binary search of the catalog, and a miss gives the Japanese back. The
 * language is atomic and read anew at each call, so a text fetched before SetUiLanguage keeps its
 * old language. The two LanguageFrom functions only work a language out; storing it is left to the
 * caller.
 */
#include "platform/Translate.h"

#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <vector>

// The English catalog as msgfmt wrote it (GNU .mo), compiled in by the build.
extern const unsigned char kCatalogEnglish[];
extern const size_t kCatalogEnglishSize;

namespace {

std::atomic<UiLanguage> g_language{UiLanguage::Japanese};

// The language part of a locale name: "ja_JP.UTF-8" -> "ja", "C.UTF-8" -> "C".
std::string languageOf(const std::string& locale)
{
    // Without a separator find_first_of gives npos and substr keeps the whole name, so "ja" stays
    // "ja".
    return locale.substr(0, locale.find_first_of("_.@"));
}

// The .mo file: a header of 32-bit words, then two tables of (length, offset)
// pairs, originals sorted, translations in the same order.
class Catalog {
public:
    Catalog(const unsigned char* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
        // The header is seven words, 28 bytes; a shorter block leaves m_count at 0 and every
        // lookup misses.
        if (size < 28) {
            return;
        }
        // m_swap is still false here, so a catalog of the other byte order shows its magic
        // reversed.
        const uint32_t magic = word(0);
        if (magic == 0x950412de) {
            m_swap = false;
        } else if (magic == 0xde120495) {
            m_swap = true;
        } else {
            return;
        }
        m_count = word(8);
        m_originals = word(12);
        m_translations = word(16);
        // The table that starts later ends last, at 8 bytes an entry: tables at 28 and 108 with 10
        // entries end at 108 + 80 = 188. The sum is 64-bit so a huge count cannot wrap past the
        // check.
        const uint64_t tables = std::max(m_originals, m_translations) + uint64_t{m_count} * 8;
        if (tables > size) {
            m_count = 0;
        }
    }
    size_t size() const { return m_count; }
    std::optional<std::string_view> find(std::string_view original) const
    {
        // The half-open range [low, high) shrinks until empty. string_view compares bytes as
        // unsigned, the order msgfmt sorts in, so Japanese keys are found too.
        size_t low = 0;
        size_t high = m_count;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            const std::string_view entry = string(m_originals, mid);
            if (entry == original) {
                const std::string_view translation = string(m_translations, mid);
                // An entry left untranslated counts as missing, so the caller falls back to the
                // Japanese.
                if (translation.empty()) {
                    return std::nullopt;
                }
                return translation;
            }
            if (entry < original) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return std::nullopt;
    }

private:
    uint32_t word(size_t at) const
    {
        if (at + 4 > m_size) {
            return 0;
        }
        uint32_t w = 0;
        // Copied rather than cast, since the byte array need not be aligned for a 32-bit read.
        std::memcpy(&w, m_data + at, 4);
        if (m_swap) {
            w = ((w & 0xff) << 24) | ((w & 0xff00) << 8) | ((w >> 8) & 0xff00) | (w >> 24);
        }
        return w;
    }
    std::string_view string(uint32_t table, size_t i) const
    {
        const uint32_t length = word(table + i * 8);
        const uint32_t offset = word(table + i * 8 + 4);
        // Added in 64 bits, so a large offset and length cannot wrap to a small sum.
        if (uint64_t{offset} + length > m_size) {
            return {};
        }
        return {reinterpret_cast<const char*>(m_data + offset), length};
    }

    const unsigned char* m_data;
    size_t m_size;
    bool m_swap = false;
    uint32_t m_count = 0;
    uint32_t m_originals = 0;
    uint32_t m_translations = 0;
};

const Catalog& english()
{
    // Built at the first call and kept until the program ends.
    static const Catalog catalog(kCatalogEnglish, kCatalogEnglishSize);
    return catalog;
}

} // namespace

UiLanguage LanguageFromLocale(const std::function<std::optional<std::string>(const char* name)>& variable)
{
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto value = variable(name); value && !value->empty()) {
            locale = *value;
            break;
        }
    }
    const std::string language = languageOf(locale);
    // Tested before LANGUAGE is read, so a C locale keeps the Japanese whatever that list says.
    if (language.empty() || language == "C" || language == "POSIX") {
        return UiLanguage::Japanese;
    }
    if (const auto list = variable("LANGUAGE"); list && !list->empty()) {
        bool named = false; // a language was asked for, even one not translated
        size_t start = 0;
        // "fr:ja" gives "fr" from 0 to 2, then "ja" from 3 to 5. After the last entry start is
        // size + 1, which ends the loop.
        while (start <= list->size()) {
            const size_t end = std::min(list->find(':', start), list->size());
            const std::string entry = languageOf(list->substr(start, end - start));
            if (entry == "ja") {
                return UiLanguage::Japanese;
            }
            if (entry == "en") {
                return UiLanguage::English;
            }
            named = named || !entry.empty();
            start = end + 1;
        }
        // "de:fr" under a Japanese locale gives English, while ":" names nothing and leaves the
        // choice to the locale.
        if (named) {
            return UiLanguage::English;
        }
    }
    return language == "ja" ? UiLanguage::Japanese : UiLanguage::English;
}

UiLanguage LanguageFromLangId(uint16_t langId)
{
    // The low ten bits are the primary language: 0x0411 leaves 0x11, 0x0409 leaves 0x09.
    return (langId & 0x3ff) == 0x11 ? UiLanguage::Japanese : UiLanguage::English;
}

UiLanguage CurrentUiLanguage()
{
    return g_language.load();
}

void SetUiLanguage(UiLanguage language)
{
    g_language.store(language);
}

namespace {
// %1 … %9 in `text` replaced by `values`, in one pass.
std::u16string fill(const std::u16string& text, std::span<const std::u16string_view> list)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A marker without a value stays as written: "%1/%3" with the single value "a" gives
        // "a/%3". Only one digit is read, so "%10" is %1 followed by a 0.
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9'
            && static_cast<size_t>(text[i + 1] - u'1') < list.size()) {
            out += list[text[i + 1] - u'1'];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::u16string englishOf(std::u16string_view japanese)
{
    const auto translation = english().find(toUtf8(japanese));
    return translation ? fromUtf8(*translation) : std::u16string(japanese);
}
} // namespace

std::u16string tr(std::u16string_view japanese)
{
    return CurrentUiLanguage() == UiLanguage::Japanese ? std::u16string(japanese) : englishOf(japanese);
}

std::u16string tr(std::u16string_view japanese, std::initializer_list<std::u16string_view> values)
{
    return fill(tr(japanese), std::span(values.begin(), values.size()));
}

std::u16string tr(std::u16string_view japanese, std::span<const std::u16string_view> values)
{
    return fill(tr(japanese), values);
}

std::u16string trBoth(std::u16string_view japanese, std::initializer_list<std::u16string_view> values)
{
    const std::span<const std::u16string_view> list(values.begin(), values.size());
    // Filled before the language is looked at, because both outcomes need it.
    const std::u16string en = fill(englishOf(japanese), list);
    if (CurrentUiLanguage() == UiLanguage::English) {
        return en;
    }
    // Joined with nothing between, so any line break has to be in the texts themselves.
    return fill(std::u16string(japanese), list) + en;
}

size_t CatalogSize()
{
    // Counts every entry of the catalog, also one with an empty translation, for which HasEnglish
    // says false.
    return english().size();
}

bool HasEnglish(std::u16string_view japanese)
{
    return english().find(toUtf8(japanese)).has_value();
}
