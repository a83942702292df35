// The grab of an X hotkey covers every state Caps Lock and Num Lock leave the
// keyboard in: the key works whichever lamps are lit.
#include "platform/x11/X11Hotkey.h"

#include "TestText.h"

#include <vector>

TEST_CASE("the hotkey is grabbed with each combination of Caps Lock and Num Lock")
{
    const x11::XModifiers usual; // Num Lock on Mod2, Alt on Mod1, Super on Mod4
    CHECK(x11::GrabStates(desktop::kCtrl | desktop::kAlt, usual) == std::vector<uint16_t>{12, 14, 28, 30});
    CHECK(x11::GrabStates(desktop::kMeta | desktop::kShift, usual) == std::vector<uint16_t>{65, 67, 81, 83});
    CHECK(x11::GrabStates(0, usual) == std::vector<uint16_t>{0, 2, 16, 18});
    // Alt and Num Lock elsewhere, as some keymaps have them.
    x11::XModifiers other;
    other.alt = 32; // Mod3
    other.numLock = 128; // Mod5
    CHECK(x11::GrabStates(desktop::kAlt, other) == std::vector<uint16_t>{32, 34, 160, 162});
    // No Num Lock at all: the two states of Caps Lock.
    other.numLock = 0;
    CHECK(x11::GrabStates(desktop::kCtrl, other) == std::vector<uint16_t>{4, 6});
}
