#include "platform/x11/X11Hotkey.h"

#include "platform/EventLoop.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace x11 {

namespace {

constexpr uint32_t kNumLockSym = 0xff7f;
constexpr uint32_t kAltLSym = 0xffe9;
constexpr uint32_t kAltRSym = 0xffea;
constexpr uint32_t kSuperLSym = 0xffeb;
constexpr uint32_t kSuperRSym = 0xffec;
constexpr uint32_t kSwitchVt1 = 0x1008fe01;
constexpr uint8_t kBadAccess = 10;

template <typename T> struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// The keyboard's map: the keysyms of each key code.
struct KeyboardMap {
    uint8_t first = 0;
    int perCode = 0;
    std::vector<uint32_t> keysyms;
    std::vector<uint8_t> codesOf(uint32_t keysym) const
    {
        std::vector<uint8_t> codes;
        for (size_t i = 0; perCode > 0 && i < keysyms.size(); ++i) {
            const uint8_t code = static_cast<uint8_t>(first + i / static_cast<size_t>(perCode));
            if (keysyms[i] == keysym && (codes.empty() || codes.back() != code)) {
                codes.push_back(code);
            }
        }
        return codes;
    }
    // Whether one of `codes` carries a keysym that switches the virtual
    // terminal (XF86Switch_VT_1 to _12), at any level.
    bool SwitchesTerminal(const std::vector<uint8_t>& codes) const
    {
        for (const uint8_t code : codes) {
            for (int i = 0; i < perCode; ++i) {
                const size_t at
                    = static_cast<size_t>(code - first) * static_cast<size_t>(perCode) + static_cast<size_t>(i);
                if (at < keysyms.size() && keysyms[at] >= kSwitchVt1 && keysyms[at] <= kSwitchVt1 + 11) {
                    return true;
                }
            }
        }
        return false;
    }
};

KeyboardMap readMap(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    KeyboardMap map;
    map.first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    if (reply) {
        map.perCode = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        map.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    }
    return map;
}

// Which modifier bits Alt, Super and Num Lock are on this keyboard.
XModifiers readModifiers(xcb_connection_t* c, const KeyboardMap& map)
{
    XModifiers x;
    const Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!reply) {
        return x;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    const auto bitOf = [&](uint32_t keysym, uint16_t fallback) {
        const std::vector<uint8_t> wanted = map.codesOf(keysym);
        for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 to Mod5
            for (int i = 0; i < perModifier; ++i) {
                const uint8_t code = codes[modifier * perModifier + i];
                if (code != 0 && std::find(wanted.begin(), wanted.end(), code) != wanted.end()) {
                    return static_cast<uint16_t>(1u << modifier);
                }
            }
        }
        return fallback;
    };
    x.alt = bitOf(kAltLSym, bitOf(kAltRSym, x.alt));
    x.meta = bitOf(kSuperLSym, bitOf(kSuperRSym, x.meta));
    x.numLock = bitOf(kNumLockSym, 0);
    return x;
}

uint16_t stateOf(unsigned modifiers, const XModifiers& x)
{
    uint16_t state = 0;
    state |= (modifiers & desktop::kShift) != 0 ? x.shift : 0;
    state |= (modifiers & desktop::kCtrl) != 0 ? x.control : 0;
    state |= (modifiers & desktop::kAlt) != 0 ? x.alt : 0;
    state |= (modifiers & desktop::kMeta) != 0 ? x.meta : 0;
    return state;
}

} // namespace

std::vector<uint16_t> GrabStates(unsigned modifiers, const XModifiers& x)
{
    const uint16_t state = stateOf(modifiers, x);
    std::vector<uint16_t> states = {state, static_cast<uint16_t>(state | x.lock)};
    if (x.numLock != 0) {
        states.push_back(static_cast<uint16_t>(state | x.numLock));
        states.push_back(static_cast<uint16_t>(state | x.numLock | x.lock));
    }
    return states;
}

X11Hotkey::X11Hotkey(std::string display)
    : m_display(std::move(display))
{
}

X11Hotkey::~X11Hotkey()
{
    if (m_watcher.joinable()) {
        const char end = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &end, 1); // the thread ends on it, or on EOF
        m_watcher.join();
    }
    if (m_connection != nullptr) {
        giveBack();
        xcb_disconnect(m_connection);
    }
    for (const int fd : m_wake) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::u16string X11Hotkey::connect()
{
    if (m_connection != nullptr && xcb_connection_has_error(m_connection) == 0) {
        return {};
    }
    const std::string name
        = m_display.empty() && std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : m_display;
    if (m_connection != nullptr) {
        return tr(u"X ディスプレイ %1 との接続が切れました", {fromUtf8(name)});
    }
    int screenNumber = 0;
    m_connection = xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection) != 0) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return tr(u"X ディスプレイ %1 に接続できません", {fromUtf8(name)});
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    m_root = screens.data->root;
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        return tr(u"ホットキーを待つ準備ができません（%1）", {fromUtf8(std::to_string(errno))});
    }
    m_watcher = std::thread([this] { watch(); });
    return {};
}

void X11Hotkey::giveBack()
{
    std::lock_guard lock(m_mutex);
    for (const uint8_t code : m_keycodes) {
        for (const uint16_t state : m_states) {
            xcb_ungrab_key(m_connection, code, m_root, state);
        }
    }
    xcb_flush(m_connection);
    m_keycodes.clear();
    m_states.clear();
    m_pressed = nullptr;
}

std::u16string X11Hotkey::Set(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed)
{
    if (m_connection != nullptr) {
        giveBack();
    }
    if (!hotkey) {
        return {};
    }
    if (const std::u16string failure = connect(); !failure.empty()) {
        return failure;
    }
    const std::u16string shown = fromUtf8(desktop::HotkeyText(*hotkey));
    const KeyboardMap map = readMap(m_connection);
    m_modifiers = readModifiers(m_connection, map);
    const std::vector<uint8_t> codes = map.codesOf(desktop::CodesOf(*hotkey).keysym);
    if (codes.empty()) {
        return tr(u"%1 のキーがこのキーボードにないため、ホットキーにできません", {shown});
    }
    // Ctrl+Alt with F1-F12 switches to another virtual terminal on most
    // keyboards: the server acts on it and no client ever sees the key.
    if (hotkey->modifiers == (desktop::kCtrl | desktop::kAlt) && map.SwitchesTerminal(codes)) {
        return tr(
            u"このディスプレイでは %1 が仮想端末の切り替えに使われるため、ホットキーにできません（Ctrl+Alt+Shift+%2 "
            "などにしてください）",
            {shown, fromUtf8(hotkey->key)});
    }
    const std::vector<uint16_t> states = GrabStates(hotkey->modifiers, m_modifiers);
    // Every grab is checked: a key another client holds answers BadAccess.
    bool taken = false;
    bool other = false;
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint8_t code : codes) {
        for (const uint16_t state : states) {
            cookies.push_back(
                xcb_grab_key_checked(m_connection, 1, m_root, state, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    for (const xcb_void_cookie_t cookie : cookies) {
        if (const Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie)); error) {
            other = other || error->error_code == kBadAccess;
        } else {
            taken = true;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_keycodes = codes;
        m_states = states;
        m_wanted = stateOf(hotkey->modifiers, m_modifiers);
        m_pressed = std::move(pressed);
    }
    if (!taken || other) {
        // Half a hotkey (one that works only with Num Lock off, say) is none.
        giveBack();
        return other ? desktop::HotkeyHeldText(*hotkey)
                     : tr(u"X ディスプレイが %1 をホットキーにすることを拒みました", {shown});
    }
    return {};
}

void X11Hotkey::watch()
{
    const int fd = xcb_get_file_descriptor(m_connection);
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
            const Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
                continue;
            }
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            std::function<void()> pressed;
            {
                std::lock_guard lock(m_mutex);
                const uint16_t locks = m_modifiers.lock | m_modifiers.numLock;
                const bool ours = std::find(m_keycodes.begin(), m_keycodes.end(), press->detail) != m_keycodes.end()
                    && (press->state & ~locks & 0xff) == m_wanted;
                pressed = ours ? m_pressed : nullptr;
            }
            if (pressed) {
                events::eventLoop().OnUiThread(pressed);
            }
        }
        if (xcb_connection_has_error(m_connection) != 0) {
            return; // the display went away; Set says so next time
        }
    }
}

} // namespace x11
