// The resident copy's settings file: written and read back, and every form that
// is not ours ignored with a warning and the defaults.
#include "memory/MSettings.h"

#include "TestText.h"

#include <string>
#include <vector>

namespace {
os::StateFile fileWith(std::string text)
{
    os::StateFile f;
    f.status = os::StateFile::Status::Read;
    f.text = std::move(text);
    f.path = u"/home/u/.config/zelnor/zelnor.conf";
    return f;
}
} // namespace

TEST_CASE("the settings go round: written, then read back the same")
{
    for (const Settings& s : {Settings{}, Settings{70}, Settings{80}, Settings{90}, Settings{1}, Settings{99}}) {
        INFO(FormatSettings(s));
        CHECK(ParseSettings(FormatSettings(s)) == s);
        const LoadedSettings loaded = LoadSettings(fileWith(FormatSettings(s)));
        CHECK(loaded.settings == s);
        CHECK(loaded.warning.empty());
    }
    CHECK(FormatSettings(Settings{80}) == "format=1\nthreshold=80\n");
    CHECK(FormatSettings(Settings{}) == "format=1\nthreshold=off\n");
    // Edited by hand where lines end in CR LF, or without the last line end.
    CHECK(ParseSettings("format=1\r\nthreshold=70\r\n") == Settings{70});
    CHECK(ParseSettings("format=1\nthreshold=70") == Settings{70});
    // The version alone: the defaults.
    CHECK(ParseSettings("format=1\n") == Settings{});
}

// A file written by a newer version keeps the user's threshold, and its own
// keys survive this version's writing it again.
TEST_CASE("keys of other versions are kept, not a reason to drop the file")
{
    struct Row {
        const char* name;
        std::string text;
        Settings read;
        std::string written;
    };
    const Row rows[] = {
        {"a later key after ours", "format=1\nthreshold=70\nlater_key=1\n", Settings{70, {"later_key=1"}},
         "format=1\nthreshold=70\nlater_key=1\n"},
        {"later keys before ours, in their order", "format=1\nsustain=45\nicon=available\nthreshold=off\n",
         Settings{std::nullopt, {"sustain=45", "icon=available"}},
         "format=1\nthreshold=off\nsustain=45\nicon=available\n"},
        {"an empty value, CR LF line ends", "format=1\r\nhotkey=\r\nthreshold=90\r\n", Settings{90, {"hotkey="}},
         "format=1\nthreshold=90\nhotkey=\n"},
        {"only a later key: our defaults", "format=1\ncolour=red\n", Settings{std::nullopt, {"colour=red"}},
         "format=1\nthreshold=off\ncolour=red\n"},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        const auto parsed = ParseSettings(row.text);
        REQUIRE(parsed);
        CHECK(*parsed == row.read);
        CHECK(FormatSettings(*parsed) == row.written);
        CHECK(LoadSettings(fileWith(row.text)).warning.empty());
    }
}

TEST_CASE("a settings file that is not ours gives the defaults and says why")
{
    const std::vector<std::string> corrupt = {
        "",
        "\n",
        "threshold=80\n", // no version
        "format=2\nthreshold=80\n", // another version's
        "format=1\nthreshold=80\nthreshold=90\n", // twice
        "format=1\nthreshold=0\n",
        "format=1\nthreshold=100\n",
        "format=1\nthreshold=-5\n",
        "format=1\nthreshold=+80\n",
        "format=1\nthreshold=80%\n",
        "format=1\nthreshold= 80\n",
        "format=1\nthreshold=\n",
        "format=1\nthreshold=OFF\n",
        "format=1\nthreshold=99999999999999999999\n",
        "format=1\nthreshold\n",
        "format=1\n=5\n", // no key
        "format=1\n\nthreshold=80\n",
        std::string("format=1\nthreshold=8\0"
                    "0\n",
                    23),
    };
    for (const std::string& text : corrupt) {
        INFO("text: " << text);
        CHECK(!ParseSettings(text));
        const LoadedSettings loaded = LoadSettings(fileWith(text));
        CHECK(loaded.settings == Settings{});
        CHECK(loaded.warning
              == u"設定を使わずに既定のまま続けます: /home/u/.config/zelnor/zelnor.conf の内容が正しくありません。"s);
    }
    // Missing: the defaults, nothing to say.
    const LoadedSettings missing = LoadSettings(os::StateFile{});
    CHECK(missing.settings == Settings{});
    CHECK(missing.warning.empty());
    // Unreadable: the defaults and the platform's reason.
    os::StateFile unreadable;
    unreadable.status = os::StateFile::Status::Unreadable;
    unreadable.problem = u"/home/u/.config/zelnor/zelnor.conf は通常のファイルではありません";
    const LoadedSettings told = LoadSettings(unreadable);
    CHECK(told.settings == Settings{});
    CHECK(told.warning
          == u"設定を使わずに既定のまま続けます: /home/u/.config/zelnor/zelnor.conf は通常のファイルではありません。"s);
}
