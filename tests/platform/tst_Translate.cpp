/*
 * Covers how the interface language is chosen and how texts are then translated. The choice comes
 * either from locale variables, read through a lookup function the caller passes in, or from a
 * Windows language identifier. Texts are keyed by their Japanese wording, and tr returns that key
 * itself under Japanese or when the catalog has no entry. Numbered markers are filled in
 * afterwards from a list of values.
 */
#include "platform/Translate.h"

#include "InLanguage.h"
#include "TestText.h"

#include <map>

TEST_CASE("the language follows the locale as GNU programs read it")
{
    using Env = std::map<std::string, std::string>;
    struct Row {
        const char* name;
        Env env;
        UiLanguage expected;
    };
    const auto J = UiLanguage::Japanese;
    const auto E = UiLanguage::English;
    // The first non-empty one of LC_ALL, LC_MESSAGES and LANG sets the locale. None at all, C and
    // POSIX mean Japanese; other non-Japanese locales mean English. LANGUAGE overrides only a
    // locale that is set and is not C: in "de:fr:ja_JP:en", de and fr are passed over and ja_JP
    // wins before en is reached. A list with neither language gives English, even under ja_JP.
    const Row rows[] = {
        {"ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}}, J},
        {"ja", {{"LANG", "ja"}}, J},
        {"ja_JP.eucJP@modifier", {{"LANG", "ja_JP.eucJP@x"}}, J},
        {"C", {{"LANG", "C"}}, J},
        {"C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, J},
        {"POSIX", {{"LANG", "POSIX"}}, J},
        {"nothing set", {}, J},
        {"empty values count as unset", {{"LC_ALL", ""}, {"LANG", ""}}, J},
        {"en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, E},
        {"de_DE.UTF-8", {{"LANG", "de_DE.UTF-8"}}, E},
        {"LC_ALL before LANG", {{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, J},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, E},
        {"an empty LC_ALL gives way", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, E},
        {"LANGUAGE=ja:en", {{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, J},
        {"LANGUAGE=en with a Japanese locale", {{"LANGUAGE", "en"}, {"LANG", "ja_JP.UTF-8"}}, E},
        {"LANGUAGE: the first of ours wins", {{"LANGUAGE", "de:fr:ja_JP:en"}, {"LANG", "de_DE.UTF-8"}}, J},
        {"LANGUAGE without ours: any other language", {{"LANGUAGE", "de:fr"}, {"LANG", "ja_JP.UTF-8"}}, E},
        {"LANGUAGE is not read under the C locale", {{"LANGUAGE", "en"}, {"LANG", "C"}}, J},
        {"LANGUAGE is not read without a locale", {{"LANGUAGE", "en"}}, J},
        {"an empty LANGUAGE entry is skipped", {{"LANGUAGE", ":en"}, {"LANG", "ja_JP.UTF-8"}}, E},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        // Stands in for the process environment, so the result doesn't depend on the machine
        // running the test. An absent name gives nullopt and an empty value gives an empty string;
        // the rows expect both to count as unset.
        const auto variable = [&](const char* n) -> std::optional<std::string> {
            const auto it = row.env.find(n);
            return it == row.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        CHECK(LanguageFromLocale(variable) == row.expected);
    }
}

TEST_CASE("the language follows Windows' user-interface language")
{
    // The low ten bits hold the primary language and the rest the region: 0x0411 & 0x3FF is 0x11,
    // the same as 0x0011 without a region.
    CHECK(LanguageFromLangId(0x0411) == UiLanguage::Japanese); // ja-JP
    CHECK(LanguageFromLangId(0x0011) == UiLanguage::Japanese); // Japanese, no region
    CHECK(LanguageFromLangId(0x0409) == UiLanguage::English); // en-US
    CHECK(LanguageFromLangId(0x0809) == UiLanguage::English); // en-GB
    CHECK(LanguageFromLangId(0x0407) == UiLanguage::English); // de-DE
    CHECK(LanguageFromLangId(0x0804) == UiLanguage::English); // zh-CN
    CHECK(LanguageFromLangId(0x0000) == UiLanguage::English); // neutral
}

TEST_CASE("texts are looked up by their Japanese; the Japanese interface keeps them as written")
{
    // Stops the case here, since the lookups below mean nothing without a catalog.
    REQUIRE(CatalogSize() > 1); // the compiled-in catalog was read
    CHECK(HasEnglish(u"総物理メモリ = "));
    CHECK_FALSE(HasEnglish(u"カタログにない文"));
    // Needs Japanese to be the current language when the case begins.
    CHECK(tr(u"総物理メモリ = ") == u"総物理メモリ = "s);
    {
        InLanguage english(UiLanguage::English);
        CHECK(tr(u"総物理メモリ = ") == u"Total memory = "s);
        // The figures line up: each English label is as wide as its Japanese one shows.
        CHECK(tr(u"空物理メモリ = ").size() == tr(u"総物理メモリ = ").size());
        // This label has three spaces after its "=" where the other has one, hence the 2. Six
        // full-width characters take twelve columns, so the Japanese label above shows 15 wide, as
        // many as "Total memory = " has characters.
        CHECK(tr(u"メモリ使用量 =   ").size() == tr(u"総物理メモリ = ").size() + 2);
        // A text the catalog lacks stays as written rather than disappearing.
        CHECK(tr(u"カタログにない文") == u"カタログにない文"s);
    }
}

TEST_CASE("values take the places of %1 to %9, once")
{
    CHECK(tr(u"%1 / %2 MB", {u"10", u"20"}) == u"10 / 20 MB"s);
    CHECK(tr(u"%2 then %1", {u"a", u"b"}) == u"b then a"s);
    // Substitution is a single pass: the %2 that came in as the first value stays, and only the
    // marker in the pattern becomes x.
    CHECK(tr(u"%1 holds %2", {u"%2", u"x"}) == u"%2 holds x"s); // a value is not read again
    CHECK(tr(u"100 % and %3", {u"a"}) == u"100 % and %3"s); // no such value: left as it is
    // A percent sign at the very end has no digit after it and must be copied without reading
    // further.
    CHECK(tr(u"%", {u"a"}) == u"%"s);
}
