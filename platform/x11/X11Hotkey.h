#pragma once

// The global hotkey on an X display: a passive grab of the key on the root
// window, through a connection of its own (so that it needs no toolkit), read
// by a thread that hands each press to the UI thread.

#include "platform/Desktop.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace x11 {

/// The X modifier bits a hotkey's modifiers stand for, and those a grab must
/// also take so that the key works with Caps Lock or Num Lock on.
struct XModifiers {
    uint16_t shift = 1;
    uint16_t lock = 2;
    uint16_t control = 4;
    uint16_t alt = 8; // Mod1 on most keyboards
    uint16_t numLock = 16; // Mod2
    uint16_t meta = 64; // Mod4, the Super key
};

/// The modifier states to grab for `modifiers`: one with each combination of
/// Caps Lock and Num Lock (fewer where Num Lock has no modifier of its own).
std::vector<uint16_t> GrabStates(unsigned modifiers, const XModifiers& x);

class X11Hotkey final : public desktop::HotkeyGrabber {
public:
    /// On `display` ("": $DISPLAY), connected when a key is first taken.
    explicit X11Hotkey(std::string display = {});
    ~X11Hotkey() override;

    std::u16string Set(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed) override;

private:
    std::u16string connect();
    void giveBack();
    void watch();

    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    XModifiers m_modifiers;
    std::vector<uint8_t> m_keycodes; // held, each in every state of m_states
    std::vector<uint16_t> m_states;
    uint16_t m_wanted = 0; // the state a press must have, locks aside
    std::mutex m_mutex; // m_pressed, m_keycodes and m_wanted, read by the watching thread
    std::function<void()> m_pressed;
    int m_wake[2] = {-1, -1}; // a pipe that ends the watching thread
    std::thread m_watcher;
};

} // namespace x11
