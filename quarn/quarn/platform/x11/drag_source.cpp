// Drags out of the program's windows, on the clipboard worker: it is the XDND source. For the
// length of a drag it holds the pointer and the keyboard (grabs on the root window), finds the
// XDND-aware window under the pointer (following a proxy), and talks the protocol with it;
// the target reads the offer as a selection (XdndSelection) the worker owns meanwhile. The
// program's own windows never get the drag: their drops come to this same thread.

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "base/png.hpp"
#include "quarn/quarn/clipboard/targets.hpp"
#include "quarn/quarn/drag_out/operations.hpp"
#include "quarn/quarn/platform/x11/selection_session.hpp"

namespace quarn::platform::x11::selection_detail {

namespace targets = clipboard::targets;
namespace ops = drag_out;

namespace {

// A target reads the data before it finishes a drop; it gets this long.
constexpr auto FINISH_WAIT = std::chrono::seconds(5);
// The window's press may hold the pointer a moment after it let go on its own connection.
constexpr auto GRAB_WAIT = std::chrono::milliseconds(500);
constexpr std::uint32_t ESCAPE_KEYSYM = 0xff1b;

template <class T>
struct Reply {
    T* p = nullptr;
    ~Reply() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

struct Session::Source {
    service::DragOut out;
    xcb_window_t picture = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    std::vector<xcb_atom_t> types;
    std::uint8_t operation = 0;         // asked at the last position
    std::int16_t x = 0, y = 0;          // the pointer on the root window
    xcb_window_t target = XCB_NONE;     // the XDND-aware window under the pointer
    xcb_window_t deliver_to = XCB_NONE; // the target, or its proxy
    std::uint32_t version = 0;
    bool waiting = false; // a position went out and its status has not come back
    bool moved = false;   // the pointer moved while waiting
    bool accepted = false;
    xcb_atom_t action = XCB_NONE;
};

void Session::serve_drag_out(DragOutRequest r) {
    std::uint8_t outcome = ops::NOT_DROPPED;
    if (connect()) {
        Source d;
        d.out = std::move(r.out);
        outcome = run_drag(d);
    }
    if (r.done)
        r.done(outcome);
}

std::optional<std::uint32_t> Session::window_property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r{
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, property, type, 0, 1), nullptr)};
    if (!r || r->format != 32 || xcb_get_property_value_length(r.p) < 4)
        return std::nullopt;
    std::uint32_t v = 0;
    std::memcpy(&v, xcb_get_property_value(r.p), 4);
    return v;
}

xcb_window_t Session::top_level_at(std::int16_t x, std::int16_t y, xcb_window_t skip) {
    Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr)};
    if (!tree)
        return XCB_NONE;
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const int n = xcb_query_tree_children_length(tree.p);
    // All questions go out first: one round trip for the whole stack.
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> asked;
    for (int i = 0; i < n; ++i)
        asked.emplace_back(xcb_get_window_attributes(conn_, kids[i]), xcb_get_geometry(conn_, kids[i]));
    xcb_window_t found = XCB_NONE;
    // The children come bottom to top: the last one that holds the point is on top.
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a{
            xcb_get_window_attributes_reply(conn_, asked[std::size_t(i)].first, nullptr)};
        Reply<xcb_get_geometry_reply_t> g{
            xcb_get_geometry_reply(conn_, asked[std::size_t(i)].second, nullptr)};
        if (!a || !g || kids[i] == skip || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        const int w = g->width + 2 * g->border_width, h = g->height + 2 * g->border_width;
        if (x >= g->x && y >= g->y && x < g->x + w && y < g->y + h)
            found = kids[i];
    }
    return found;
}

std::pair<xcb_window_t, std::uint32_t> Session::aware_window_at(xcb_window_t top, std::int16_t x,
                                                                std::int16_t y) {
    // A window manager's frame holds the program's window: look down to the aware one.
    xcb_window_t w = top;
    for (int depth = 0; depth < 16 && w != XCB_NONE; ++depth) {
        if (auto version = window_property(w, atom("XdndAware"), XCB_ATOM_ATOM))
            return {w, *version};
        Reply<xcb_translate_coordinates_reply_t> t{xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, root_, w, x, y), nullptr)};
        w = t ? t->child : xcb_window_t(XCB_NONE);
    }
    return {XCB_NONE, 0};
}

std::vector<xcb_keycode_t> Session::keycodes_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, xcb_keycode_t(first), std::uint8_t(count)), nullptr)};
    std::vector<xcb_keycode_t> out;
    if (!map || map->keysyms_per_keycode == 0)
        return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.p);
    const int per = map->keysyms_per_keycode;
    const int n = xcb_get_keyboard_mapping_keysyms_length(map.p);
    for (int i = 0; i < n; ++i)
        if (syms[i] == keysym)
            out.push_back(xcb_keycode_t(first + i / per));
    return out;
}

xcb_window_t Session::make_picture_window(const service::DragOut& out, std::int16_t x, std::int16_t y) {
    const std::uint32_t w = out.picture_width, h = out.picture_height;
    if (w == 0 || h == 0 || w > 4096 || h > 4096 || out.picture.size() != std::size_t(w) * h * 4)
        return XCB_NONE;
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    const xcb_screen_t* screen = nullptr;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
        if (it.data->root == root_)
            screen = it.data;
    if (!screen)
        return XCB_NONE;
    // The picture is drawn for a true-colour visual of 8 bits a channel in 32-bit pixels,
    // which every desktop server offers as its root visual; elsewhere the drag has none.
    bool usable = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth && f.data->bits_per_pixel == 32)
            usable = true;
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                visual = v.data;
    if (!usable || !visual || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff)
        return XCB_NONE;
    const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<std::uint8_t> pixels(out.picture.size());
    for (std::size_t i = 0; i < out.picture.size(); i += 4) {
        const std::uint8_t r = out.picture[i], g = out.picture[i + 1], b = out.picture[i + 2];
        const std::uint8_t px[4] = {b, g, r, 0};
        for (int k = 0; k < 4; ++k)
            pixels[i + std::size_t(k)] = lsb ? px[k] : px[3 - k];
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, screen->root_depth, pixmap, root_, std::uint16_t(w), std::uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc, pixmap, 0, nullptr);
    const std::size_t row = std::size_t(w) * 4;
    const std::size_t room = std::size_t(xcb_get_maximum_request_length(conn_)) * 4 - 64;
    const std::uint32_t rows_per = std::uint32_t(std::max<std::size_t>(1, room / row));
    for (std::uint32_t top = 0; top < h; top += rows_per) {
        const std::uint32_t rows = std::min(rows_per, h - top);
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(w), std::uint16_t(rows), 0,
                      std::int16_t(top), 0, screen->root_depth, std::uint32_t(row * rows),
                      pixels.data() + row * top);
    }
    const xcb_window_t win = xcb_generate_id(conn_);
    const std::uint32_t values[] = {pixmap, 1};
    xcb_create_window(conn_, screen->root_depth, win, root_, std::int16_t(x + out.offset_x),
                      std::int16_t(y + out.offset_y), std::uint16_t(w), std::uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_atom_t dnd = atom("_NET_WM_WINDOW_TYPE_DND");
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dnd);
    xcb_free_gc(conn_, gc);
    xcb_free_pixmap(conn_, pixmap); // the window keeps its background
    xcb_map_window(conn_, win);
    return win;
}

bool Session::stop_asked() {
    std::lock_guard lock(shared_->mutex);
    return std::any_of(shared_->queue.begin(), shared_->queue.end(),
                       [](const Request& r) { return std::holds_alternative<StopRequest>(r); });
}

void Session::send_position(Source& d) {
    const xcb_atom_t action = d.operation == ops::MOVE   ? atom("XdndActionMove")
                              : d.operation == ops::LINK ? atom("XdndActionLink")
                                                         : atom("XdndActionCopy");
    const std::uint32_t at = std::uint32_t(std::uint16_t(d.x)) << 16 | std::uint16_t(d.y);
    send_client(d.deliver_to, atom("XdndPosition"), {win_, 0, at, d.time, action}, d.target);
    d.waiting = true;
    d.moved = false;
}

void Session::drag_leave(Source& d) {
    if (d.target != XCB_NONE)
        send_client(d.deliver_to, atom("XdndLeave"), {win_, 0, 0, 0, 0}, d.target);
    d.target = d.deliver_to = XCB_NONE;
    d.waiting = d.accepted = false;
    d.action = XCB_NONE;
}

void Session::drag_motion(Source& d, std::int16_t x, std::int16_t y, std::uint16_t state) {
    d.x = x;
    d.y = y;
    if (d.picture != XCB_NONE) {
        const std::uint32_t at[] = {std::uint32_t(std::int32_t(x) + d.out.offset_x),
                                    std::uint32_t(std::int32_t(y) + d.out.offset_y)};
        xcb_configure_window(conn_, d.picture, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    }
    const std::uint8_t operation =
        ops::choose(d.out.operations, (state & XCB_MOD_MASK_SHIFT) != 0, (state & XCB_MOD_MASK_CONTROL) != 0);
    const xcb_window_t top = top_level_at(x, y, d.picture);
    auto [target, version] =
        top != XCB_NONE ? aware_window_at(top, x, y) : std::pair<xcb_window_t, std::uint32_t>{};
    xcb_window_t deliver = target;
    if (target != XCB_NONE) {
        // A proxy counts only when it names itself, as the protocol asks.
        const xcb_atom_t proxy_atom = atom("XdndProxy");
        if (auto proxy = window_property(target, proxy_atom, XCB_ATOM_WINDOW); proxy && *proxy != XCB_NONE)
            if (window_property(*proxy, proxy_atom, XCB_ATOM_WINDOW) == proxy)
                deliver = *proxy;
        // The program's own windows send their drags to this thread: never drop onto them.
        if (deliver == win_ || drop_windows_.contains(target) || version < 3)
            target = deliver = XCB_NONE;
    }
    if (target != d.target) {
        drag_leave(d);
        d.target = target;
        d.deliver_to = deliver;
        d.version = std::min(version, XDND_VERSION);
        if (target != XCB_NONE) {
            std::array<std::uint32_t, 5> enter = {win_, d.version << 24 | (d.types.size() > 3 ? 1u : 0u), 0,
                                                  0, 0};
            for (std::size_t i = 0; i < 3 && i < d.types.size(); ++i)
                enter[2 + i] = d.types[i];
            send_client(d.deliver_to, atom("XdndEnter"), enter, d.target);
        }
    }
    if (d.target == XCB_NONE)
        return;
    if (d.waiting && operation == d.operation) {
        d.moved = true; // sent once the status of the last one is back
        return;
    }
    d.operation = operation;
    send_position(d);
}

std::uint8_t Session::drag_drop(Source& d) {
    if (d.target == XCB_NONE)
        return ops::NOT_DROPPED;
    const xcb_atom_t status = atom("XdndStatus"), finished = atom("XdndFinished");
    auto from_target = [&](const Event& ev, xcb_atom_t type) {
        if (kind(ev) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev.get());
        return m->type == type && m->data.data32[0] == d.target;
    };
    if (d.waiting) {
        // The answer to the last position decides whether the target takes the drop.
        Event e =
            wait_for([&](const Event& ev) { return from_target(ev, status); }, Clock::now() + REPLY_WAIT);
        const auto* m = e ? reinterpret_cast<const xcb_client_message_event_t*>(e.get()) : nullptr;
        d.accepted = m && (m->data.data32[1] & 1);
        d.action = d.accepted ? m->data.data32[4] : xcb_atom_t(XCB_NONE);
        d.waiting = false;
    }
    if (!d.accepted) {
        drag_leave(d);
        return ops::NOT_DROPPED;
    }
    send_client(d.deliver_to, atom("XdndDrop"), {win_, 0, d.time, 0, 0}, d.target);
    Event e =
        wait_for([&](const Event& ev) { return from_target(ev, finished); }, Clock::now() + FINISH_WAIT);
    if (!e)
        return ops::NOT_DROPPED;
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
    if (d.version < 5)
        return ops::outcome_of(name_of(d.action)); // older targets say nothing in the finish
    return (m->data.data32[1] & 1) ? ops::outcome_of(name_of(m->data.data32[2])) : ops::NOT_DROPPED;
}

std::uint8_t Session::run_drag(Source& d) {
    Reply<xcb_query_pointer_reply_t> p{
        xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr)};
    if (!p || !(p->mask & XCB_BUTTON_MASK_1))
        return ops::NOT_DROPPED; // the button came up before the drag could begin
    const std::uint16_t state = p->mask;
    d.x = p->root_x;
    d.y = p->root_y;

    // What the target may read, offered as the drag's selection.
    clipboard::content::ClipboardContent offer;
    offer.files = d.out.paths;
    if (d.out.text)
        offer.text = base::SecretString(*d.out.text);
    if (d.out.png)
        if (auto size = base::png::header_size(*d.out.png))
            offer.image = clipboard::content::Image{
                std::make_shared<const std::vector<std::uint8_t>>(*d.out.png), size->width, size->height};
    if (!offer.files.empty()) {
        d.types.push_back(atom(targets::URI_LIST));
        d.types.push_back(atom(targets::GNOME_FILES));
    }
    if (offer.image)
        d.types.push_back(atom(targets::PNG));
    if (d.out.text)
        d.types.push_back(atom(targets::UTF8_STRING));
    if (d.types.empty())
        return ops::NOT_DROPPED;
    d.time = server_time();
    const xcb_atom_t selection = atom("XdndSelection");
    xcb_set_selection_owner(conn_, win_, selection, d.time);
    owned_[2] =
        Owned{service::Write{service::Selection::Clipboard, std::move(offer), false, std::nullopt, nullptr},
              d.time,
              std::nullopt,
              {},
              {}};
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win_, atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(d.types.size()), d.types.data());
    std::vector<xcb_atom_t> actions;
    for (auto [bit, name] : {std::pair{ops::COPY, "XdndActionCopy"}, std::pair{ops::MOVE, "XdndActionMove"},
                             std::pair{ops::LINK, "XdndActionLink"}})
        if (d.out.operations & bit)
            actions.push_back(atom(name));
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win_, atom("XdndActionList"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(actions.size()), actions.data());

    bool grabbed = false;
    const auto give_up = Clock::now() + GRAB_WAIT;
    while (!grabbed && Clock::now() < give_up) {
        const std::uint16_t events =
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS;
        Reply<xcb_grab_pointer_reply_t> g{xcb_grab_pointer_reply(
            conn_,
            xcb_grab_pointer(conn_, 0, root_, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr)};
        grabbed = g && g->status == XCB_GRAB_STATUS_SUCCESS;
        if (!grabbed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::uint8_t outcome = ops::NOT_DROPPED;
    if (grabbed) {
        // Without the keyboard Escape can't cancel, but the drag still runs.
        Reply<xcb_grab_keyboard_reply_t> k{xcb_grab_keyboard_reply(
            conn_,
            xcb_grab_keyboard(conn_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr)};
        const std::vector<xcb_keycode_t> escape = keycodes_of(ESCAPE_KEYSYM);
        d.picture = make_picture_window(d.out, d.x, d.y);
        drag_motion(d, d.x, d.y, state);
        xcb_flush(conn_);
        const xcb_atom_t status = atom("XdndStatus");
        for (bool done = false; !done;) {
            if (stop_asked()) {
                drag_leave(d);
                break;
            }
            Event e = next_event(Clock::now() + std::chrono::milliseconds(100));
            if (!e) {
                if (xcb_connection_has_error(conn_))
                    break;
                continue;
            }
            switch (kind(e)) {
            case XCB_MOTION_NOTIFY: {
                const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(e.get());
                drag_motion(d, m->root_x, m->root_y, m->state);
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const auto* b = reinterpret_cast<const xcb_button_release_event_t*>(e.get());
                if (b->detail == 1) {
                    d.x = b->root_x;
                    d.y = b->root_y;
                    outcome = drag_drop(d);
                    done = true;
                }
                break;
            }
            case XCB_KEY_PRESS: {
                const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e.get());
                if (std::find(escape.begin(), escape.end(), k->detail) != escape.end()) {
                    drag_leave(d);
                    done = true;
                }
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
                if (m->type == status && d.target != XCB_NONE && m->data.data32[0] == d.target) {
                    d.waiting = false;
                    d.accepted = (m->data.data32[1] & 1) != 0;
                    d.action = d.accepted ? m->data.data32[4] : xcb_atom_t(XCB_NONE);
                    if (d.moved)
                        send_position(d);
                } else {
                    handle(e);
                }
                break;
            }
            default:
                handle(e); // the target reads the offer through selection requests
            }
        }
        xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(conn_, XCB_CURRENT_TIME);
        if (d.picture != XCB_NONE)
            xcb_destroy_window(conn_, d.picture);
    }
    if (owned_[2]) {
        owned_[2].reset();
        xcb_set_selection_owner(conn_, XCB_NONE, selection, d.time);
    }
    // The window saw the press but not the release, which went to this thread's grab; without
    // one its next press would look like the same button pressed twice. It is then told the
    // pointer left, as it did: a window that still thinks the pointer is in takes its return
    // for no move at all, and a press there for one at the old place.
    if (d.out.window != 0) {
        const auto w = xcb_window_t(d.out.window);
        Reply<xcb_translate_coordinates_reply_t> t{xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, root_, w, d.x, d.y), nullptr)};
        xcb_button_release_event_t up{};
        up.response_type = XCB_BUTTON_RELEASE;
        up.detail = 1;
        up.time = XCB_CURRENT_TIME;
        up.root = root_;
        up.event = w;
        up.root_x = d.x;
        up.root_y = d.y;
        up.event_x = t ? t->dst_x : 0;
        up.event_y = t ? t->dst_y : 0;
        up.state = XCB_BUTTON_MASK_1;
        up.same_screen = 1;
        char event[32] = {};
        std::memcpy(event, &up, sizeof up);
        xcb_send_event(conn_, 0, w, XCB_EVENT_MASK_BUTTON_RELEASE, event);
        xcb_leave_notify_event_t left{};
        left.response_type = XCB_LEAVE_NOTIFY;
        left.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        left.time = XCB_CURRENT_TIME;
        left.root = root_;
        left.event = w;
        left.root_x = d.x;
        left.root_y = d.y;
        left.event_x = up.event_x;
        left.event_y = up.event_y;
        left.mode = XCB_NOTIFY_MODE_NORMAL;
        left.same_screen_focus = 1;
        std::memcpy(event, &left, sizeof left);
        xcb_send_event(conn_, 0, w, XCB_EVENT_MASK_LEAVE_WINDOW, event);
    }
    xcb_flush(conn_);
    return outcome;
}

} // namespace quarn::platform::x11::selection_detail
