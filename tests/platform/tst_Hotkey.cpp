// The hotkey's portable text: read as Qt writes it (any order and case of the
// modifiers), written back the one way, refused where the key would be taken
// from every other program's typing; and the codes each system knows it by.
#include "platform/Hotkey.h"

#include "TestText.h"

using desktop::Hotkey;
using desktop::kAlt;
using desktop::kCtrl;
using desktop::kMeta;
using desktop::kShift;

TEST_CASE("hotkeys are read in their portable text and written back the one way")
{
    struct Row {
        const char* text;
        Hotkey read;
        const char* written;
    };
    const Row rows[] = {
        {"Ctrl+Alt+F11", {kCtrl | kAlt, "F11"}, "Ctrl+Alt+F11"},
        {"alt+CTRL+f11", {kCtrl | kAlt, "F11"}, "Ctrl+Alt+F11"},
        {"Meta+Shift+Ctrl+Alt+R", {kCtrl | kAlt | kShift | kMeta, "R"}, "Ctrl+Alt+Shift+Meta+R"},
        {"Ctrl+r", {kCtrl, "R"}, "Ctrl+R"},
        {"Alt+5", {kAlt, "5"}, "Alt+5"},
        {"Meta+Space", {kMeta, "Space"}, "Meta+Space"},
        {"Ctrl+Shift+pgdown", {kCtrl | kShift, "PgDown"}, "Ctrl+Shift+PgDown"},
        {"F12", {0, "F12"}, "F12"},
        {"Shift+F1", {kShift, "F1"}, "Shift+F1"},
        {"F24", {0, "F24"}, "F24"},
        {"Pause", {0, "Pause"}, "Pause"},
        {"Ctrl+Print", {kCtrl, "Print"}, "Ctrl+Print"},
    };
    for (const Row& row : rows) {
        INFO(row.text);
        const auto hotkey = desktop::ParseHotkey(row.text);
        REQUIRE(hotkey);
        CHECK(*hotkey == row.read);
        CHECK(desktop::HotkeyText(*hotkey) == row.written);
        CHECK(desktop::ParseHotkey(desktop::HotkeyText(*hotkey)) == hotkey);
    }
    for (const char* text : {"",          "+",           "Ctrl+",      "+F11",       "Ctrl+Alt",
                             "R",         "Shift+R",     "Space",      "Shift+Left", "Ctrl++",
                             "F0",        "F25",         "F011",       "Ctrl+F1F",   "Ctrl+Ctrl+R",
                             "Control+R", "Ctrl+Alt+AB", "Ctrl+Alt+é", "Ctrl + R",   "Ctrl+Alt+F11 ",
                             "Ctrl+Esc"}) {
        INFO("text: " << text);
        CHECK(!desktop::ParseHotkey(text));
    }
}

TEST_CASE("each key is known by its X keysym and its Windows key code")
{
    struct Row {
        const char* key;
        uint32_t keysym;
        unsigned virtualKey;
    };
    const Row rows[] = {
        {"A", 0x61, 0x41},       {"Z", 0x7a, 0x5A},        {"0", 0x30, 0x30},
        {"9", 0x39, 0x39},       {"F1", 0xffbe, 0x70},     {"F11", 0xffc8, 0x7A},
        {"F24", 0xffd5, 0x87},   {"Space", 0x20, 0x20},    {"Ins", 0xff63, 0x2D},
        {"Del", 0xffff, 0x2E},   {"Home", 0xff50, 0x24},   {"End", 0xff57, 0x23},
        {"PgUp", 0xff55, 0x21},  {"PgDown", 0xff56, 0x22}, {"Left", 0xff51, 0x25},
        {"Up", 0xff52, 0x26},    {"Right", 0xff53, 0x27},  {"Down", 0xff54, 0x28},
        {"Pause", 0xff13, 0x13}, {"Print", 0xff61, 0x2C},  {"ScrollLock", 0xff14, 0x91},
    };
    for (const Row& row : rows) {
        INFO(row.key);
        const auto hotkey = desktop::ParseHotkey(std::string("Ctrl+") + row.key);
        REQUIRE(hotkey);
        const desktop::KeyCodes codes = desktop::CodesOf(*hotkey);
        CHECK(codes.keysym == row.keysym);
        CHECK(codes.virtualKey == row.virtualKey);
        // and named back from the key code (the Windows key box's way)
        CHECK(desktop::KeyOfVirtualKey(row.virtualKey) == row.key);
    }
    // Keys a hotkey cannot name: Shift, Enter, Escape, ';', the keypad's 5.
    for (const unsigned virtualKey : {0x10U, 0x0DU, 0x1BU, 0xBAU, 0x65U}) {
        INFO(virtualKey);
        CHECK(desktop::KeyOfVirtualKey(virtualKey).empty());
    }
}
