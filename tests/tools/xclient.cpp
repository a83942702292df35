// A window manager's side of two conversations with a window, for tests under Xvfb:
//   xclient ping <window> <seconds> [interval-ms]   sends _NET_WM_PING and times each answer
//   xclient close <window>                          asks the window to close (WM_DELETE_WINDOW)
//   xclient grab <keysym> <modifier-mask>           holds a passive grab of the key on the root
//                                                   window, as another program's hotkey, until killed
// ping prints how many pings were answered and the longest wait, and exits 1 when one
// went unanswered for a second or more (0 when the window went away meanwhile).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>

namespace {

// Waits for the server's answer. The 0 lets the server create an atom it does not know yet, so
// XCB_ATOM_NONE stands for a failed request. The reply belongs to the caller and must be freed.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

// For an id that names no window the server answers with an error, which arrives here as a null
// reply. Each call costs a round trip, and a broken connection looks like a missing window too.
bool windowExists(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool ok = r != nullptr;
    std::free(r);
    return ok;
}

// Builds the WM_PROTOCOLS message a window manager would send: the protocol's atom, a time stamp,
// then the window. A client answers _NET_WM_PING by sending the same data to the root window, so
// the stamp tells which ping an answer belongs to.
void sendProtocol(xcb_connection_t* c, xcb_window_t w, xcb_atom_t protocols, xcb_atom_t what, uint32_t stamp)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = protocols;
    ev.data.data32[0] = what;
    ev.data.data32[1] = stamp;
    ev.data.data32[2] = w;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected.
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xclient ping <window> <seconds> [interval-ms] | xclient close <window>\n");
        return 2;
    }
    const std::string command = argv[1];
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "xclient: no display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    const xcb_window_t root = it.data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");

    if (command == "close") {
        sendProtocol(c, window, protocols, atom(c, "WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
        // A round trip: the server has handled the request before we go.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        return 0;
    }
    if (command == "grab" && argc >= 4) {
        // The first key code that carries the keysym, in any column.
        const auto keysym = static_cast<xcb_keysym_t>(std::strtoul(argv[2], nullptr, 0));
        const auto modifiers = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
        const xcb_setup_t* setup = xcb_get_setup(c);
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* map
            = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        xcb_keycode_t code = 0;
        if (map != nullptr) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            const int n = xcb_get_keyboard_mapping_keysyms_length(map);
            for (int i = 0; i < n && code == 0; ++i) {
                if (syms[i] == keysym) {
                    code = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
                }
            }
            std::free(map);
        }
        if (code == 0) {
            std::fprintf(stderr, "xclient: no key for keysym %s\n", argv[2]);
            return 1;
        }
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error != nullptr) {
            std::fprintf(stderr, "xclient: the grab failed (error %d)\n", error->error_code);
            std::free(error);
            return 1;
        }
        std::printf("grabbed key code %d with modifiers %d\n", code, modifiers);
        std::fflush(stdout);
        // Each press of it, a line (the test may read that the grab works).
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                std::printf("pressed\n");
                std::fflush(stdout);
            }
            std::free(event);
        }
        return 0;
    }
    if (command != "ping" || argc < 4) {
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    const int interval = argc > 4 ? std::atoi(argv[4]) : 200;
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // Answers go to the root window, as to a window manager.
    // (Qt answers to those selecting StructureNotify or SubstructureRedirect there.)
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int sent = 0;
    int answered = 0;
    long longest = 0;
    bool gone = false;
    uint32_t stamp = 1;
    while (Clock::now() < end && !gone) {
        if (!windowExists(c, window)) {
            gone = true;
            break;
        }
        sendProtocol(c, window, protocols, ping, ++stamp);
        ++sent;
        const auto start = Clock::now();
        bool got = false;
        while (!got) {
            const long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (waited >= 5000) {
                break;
            }
            pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&pfd, 1, 50);
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
                    if (cm->type == protocols && cm->data.data32[0] == ping && cm->data.data32[1] == stamp) {
                        got = true;
                    }
                }
                std::free(ev);
            }
            if (!got && !windowExists(c, window)) {
                gone = true;
                break;
            }
        }
        const long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (got) {
            ++answered;
            longest = std::max(longest, waited);
        } else if (!gone) {
            longest = std::max(longest, waited);
        }
        const auto next = start + std::chrono::milliseconds(interval);
        while (Clock::now() < next) {
            ::poll(nullptr, 0, 5);
        }
    }
    std::printf("pings %d answered %d longest %ld ms%s\n", sent, answered, longest, gone ? " (window gone)" : "");
    xcb_disconnect(c);
    if (gone) {
        return 0;
    }
    return answered == sent && longest < 1000 ? 0 : 1;
}
