// A small XDND drop target for the drag-out tests: a window at a given place that answers
// every position with the action it was started with, reads the drop's data and finishes it.
// Each step is printed on a line of its own:
//   ready 0xID | enter version=V types=T1,T2… | position action=A | leave |
//   drop TYPE BYTES | data LINE (one per line of the data) | finished action=A
//
//   quarn-xdnd-target X Y WIDTH HEIGHT ask|copy|move|link|private|refuse

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

// The helpers below use this connection without checking it, so main sets it and tests it for
// errors before calling any of them.
xcb_connection_t* c;
xcb_window_t win;

// Waits for the server's answer. The 0 asks it to create the atom if no client has used the name
// yet, so XCB_NONE comes back only when the request fails.
xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// XCB_NONE is answered here because it is not a real atom and the server would reject it. A failed
// lookup gives an empty string.
std::string name(xcb_atom_t a) {
    if (a == XCB_NONE)
        return "none";
    xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    // The name in the reply has no terminating zero, so its length must be passed along.
    std::string out =
        r ? std::string(xcb_get_atom_name_name(r), std::size_t(xcb_get_atom_name_name_length(r))) : "";
    std::free(r);
    return out;
}

// Slot 0 names this window as the sender, and slot 3 stays zero from the initializer. For a
// status, d1 is the accept bit, d2 is 0 and d4 is the action; for a finish, d1 is the accept bit,
// d2 the action and d4 is 0.
void send(xcb_window_t to, xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    m.data.data32[0] = win;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[4] = d4;
    // With an empty event mask the server delivers the event to the client that created the window
    // `to`.
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}

std::vector<xcb_atom_t> property_atoms(xcb_window_t w, xcb_atom_t p) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, p, XCB_ATOM_ATOM, 0, 1024), nullptr);
    std::vector<xcb_atom_t> out;
    if (r && r->format == 32) {
        const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        // The length is in bytes while atoms take four each: 12 bytes make 3 atoms.
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: quarn-xdnd-target X Y WIDTH HEIGHT ask|copy|move|link|private|refuse\n");
        return 2;
    }
    const std::string mode = argv[5];
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    win = xcb_generate_id(c);
    // The values must follow the order of the mask bits, lowest first: background pixel,
    // override-redirect, event mask. Override-redirect keeps a window manager from moving the
    // window away from the requested place.
    const std::uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, std::int16_t(std::atoi(argv[1])),
                      std::int16_t(std::atoi(argv[2])), std::uint16_t(std::atoi(argv[3])),
                      std::uint16_t(std::atoi(argv[4])), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    const std::uint32_t version = 5;
    // A drag source looks for this property to learn that the window takes drops and which
    // protocol version it speaks.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    xcb_map_window(c, win);
    xcb_flush(c);
    std::printf("ready 0x%x\n", win);
    std::fflush(stdout);

    const xcb_atom_t enter = atom("XdndEnter"), position = atom("XdndPosition"), leave = atom("XdndLeave"),
                     drop = atom("XdndDrop"), status = atom("XdndStatus"), finished = atom("XdndFinished"),
                     selection = atom("XdndSelection"), property = atom("QUARN_TARGET_DATA");
    // `types` carries over from the enter message to the drop, and `action` from the latest
    // position to the finish. A drop with no position before it is therefore finished as refused.
    std::vector<xcb_atom_t> types;
    xcb_atom_t action = XCB_NONE;
    // The wait returns null once the connection breaks, which ends the program.
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client, as drag messages are, so it is masked
        // off: 161 becomes 33, a client message.
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            const xcb_window_t source = m->data.data32[0];
            if (m->type == enter) {
                types.clear();
                // Bit 0 says the source has more types than the message's three slots can hold,
                // and the full list is then read from its window.
                if (m->data.data32[1] & 1)
                    types = property_atoms(source, atom("XdndTypeList"));
                else
                    for (int i = 2; i < 5; ++i)
                        if (m->data.data32[i] != XCB_NONE)
                            types.push_back(m->data.data32[i]);
                std::string list;
                for (xcb_atom_t t : types)
                    list += (list.empty() ? "" : ",") + name(t);
                // The version sits in the top byte: 5 << 24 | 1 prints as 5.
                std::printf("enter version=%u types=%s\n", m->data.data32[1] >> 24, list.c_str());
            } else if (m->type == position) {
                const xcb_atom_t asked = m->data.data32[4];
                // Any word not matched here, not just "private", ends up as the private action.
                action = mode == "ask"      ? asked
                         : mode == "refuse" ? xcb_atom_t(XCB_NONE)
                         : mode == "copy"   ? atom("XdndActionCopy")
                         : mode == "move"   ? atom("XdndActionMove")
                         : mode == "link"   ? atom("XdndActionLink")
                                            : atom("XdndActionPrivate");
                // Prints the action the source asked for, not the one answered; the latter shows
                // in the finished line.
                std::printf("position action=%s\n", name(asked).c_str());
                send(source, status, action != XCB_NONE ? 1 : 0, 0, action);
            } else if (m->type == leave) {
                std::printf("leave\n");
            } else if (m->type == drop) {
                xcb_atom_t wanted = XCB_NONE;
                // The order of this list decides, not the source's: a source offering image/png
                // first and text/uri-list second is still asked for the URI list.
                for (const char* t : {"text/uri-list", "UTF8_STRING", "image/png"})
                    for (xcb_atom_t a : types)
                        if (wanted == XCB_NONE && a == atom(t))
                            wanted = a;
                // Slot 2 of the drop message is its timestamp, passed on so that the request
                // refers to the selection as it was at the drop.
                xcb_convert_selection(c, win, selection, wanted, property, m->data.data32[2]);
                xcb_flush(c);
                std::string data;
                // The data is ready only once the selection notify arrives. Other events received
                // during this wait are freed without being handled.
                while (xcb_generic_event_t* n = xcb_wait_for_event(c)) {
                    const bool notify = (n->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                    std::free(n);
                    if (!notify)
                        continue;
                    // The 1 deletes the property once it has been read to the end, so a later drop
                    // can't pick up old data. The length limit counts four-byte units.
                    xcb_get_property_reply_t* r = xcb_get_property_reply(
                        c, xcb_get_property(c, 1, win, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                        nullptr);
                    if (r)
                        data.assign(static_cast<const char*>(xcb_get_property_value(r)),
                                    std::size_t(xcb_get_property_value_length(r)));
                    std::free(r);
                    break;
                }
                std::printf("drop %s %zu\n", name(wanted).c_str(), data.size());
                // "a\r\nb\r\n" prints a and b: the final line break leaves `at` at the end of the
                // data, so no empty line follows. Without a final break, the rest counts as the
                // last line.
                for (std::size_t at = 0; at < data.size();) {
                    std::size_t end = data.find('\n', at);
                    if (end == std::string::npos)
                        end = data.size();
                    std::string line = data.substr(at, end - at);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    std::printf("data %s\n", line.c_str());
                    at = end + 1;
                }
                // Sent only after the data has been read, because the source may drop it as soon
                // as it hears that the drop is finished.
                send(source, finished, action != XCB_NONE ? 1 : 0, action, 0);
                std::printf("finished action=%s\n", name(action).c_str());
            }
            // Output to a pipe is buffered, so without this a test reading it would not see each
            // step as it happens.
            std::fflush(stdout);
        }
        std::free(e);
    }
    return 0;
}
