#pragma once

// The user interface's language. Every text is written in Japanese, the source;
// tr() looks it up by that text in the English catalog (compiled from po/en.po)
// when the interface is English, and gives it back unchanged when it is Japanese.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class UiLanguage { Japanese, English };

/// The language from the locale settings as GNU programs read them: the locale
/// is the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty; C, POSIX
/// (with any codeset) or none at all keeps the texts as written; otherwise the
/// LANGUAGE list decides, its first Japanese or English entry winning (a list of
/// other languages only means English), and then the locale's own language. Japanese is Japanese; every other language
/// gets the English translation. `variable` reads an environment variable.
UiLanguage LanguageFromLocale(const std::function<std::optional<std::string>(const char* name)>& variable);

/// The language for a Windows user-interface language (a LANGID): Japanese for
/// the Japanese primary language, English for every other.
UiLanguage LanguageFromLangId(uint16_t langId);

/// The language in use; Japanese until set.
UiLanguage CurrentUiLanguage();
void SetUiLanguage(UiLanguage language);

/// `japanese` in the language in use. A text without an English entry stays
/// as written (the catalog check of the tests keeps that from happening).
std::u16string tr(std::u16string_view japanese);

/// tr(japanese) with %1 … %9 replaced by `values`, in one pass (a value that
/// itself holds "%2" is not replaced again).
std::u16string tr(std::u16string_view japanese, std::initializer_list<std::u16string_view> values);
std::u16string tr(std::u16string_view japanese, std::span<const std::u16string_view> values);

/// Marks a text kept in a table for the catalog; it is translated where it is
/// shown, through tr().
constexpr std::u16string_view trNoop(std::u16string_view japanese)
{
    return japanese;
}

/// For the texts a user may meet before knowing which language the program
/// chose (the usage, a display that cannot be opened): under a Japanese
/// interface the Japanese text followed by its English entry, under an English
/// one the English alone; %1 … %9 as in tr().
std::u16string trBoth(std::u16string_view japanese, std::initializer_list<std::u16string_view> values = {});

/// The English catalog's entries: how many, and whether `japanese` has one.
size_t CatalogSize();
bool HasEnglish(std::u16string_view japanese);
