/*
 * Keeps an icon in the system tray from a thread of its own, with its own X connection.
 * TrayIcon::update() publishes what the main thread wants in atomics of Shared and writes to an
 * eventfd; TrayConnection's loop wakes on that or on X events, brings its icon window in line,
 * docks and paints it. Clicks travel the other way: a left click through the wake proxy, a right
 * click as a task on the main queue that builds the pop-up from the Dock menu and runs the picked
 * item. The menu is touched on the main thread alone.
 */
#include "quarn/quarn/platform/x11/tray.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fd.hpp"
#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/platform/x11/popup_window.hpp"
#include "quarn/quarn/text/text_system.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace quarn::platform::x11 {

namespace {

constexpr std::uint32_t REQUEST_DOCK = 0;
constexpr std::uint32_t XEMBED_MAPPED = 1;
constexpr std::uint16_t ICON_SIZE = 24; // until the tray gives the icon its size
constexpr std::uint32_t BACKGROUND = 0xdcdcdc;

// Waits for the server's answer. The 0 asks for the atom to be created if it does not exist yet,
// so a tray that starts later meets the same atom. A failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The icon at `w` by `h` over the background, 0x00RRGGBB a pixel: the application's icon
// averaged down (or up) into each pixel, or a plain rounded square without one.
std::vector<std::uint32_t> icon_pixels(const window::IconImage* icon, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> out(std::size_t(w) * h, BACKGROUND);
    // The picture is a centred square with a pixel of margin on the shorter side: 24 by 24 gives
    // side 22 with left and top 1, and 40 by 24 gives side 22 with left 9 and top 1.
    const float side = float(std::min(w, h)) - 2;
    const float left = (float(w) - side) / 2, top = (float(h) - side) / 2;
    const float bg[3] = {float((BACKGROUND >> 16) & 0xff), float((BACKGROUND >> 8) & 0xff),
                         float(BACKGROUND & 0xff)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The pixel's centre as a fraction of that square. At side 22 and left 1, pixel 0
            // gives a negative u and stays background, while pixel 1 gives 0.5 / 22.
            const float u = (float(x) + 0.5f - left) / side, v = (float(y) + 0.5f - top) / side;
            if (u < 0 || v < 0 || u >= 1 || v >= 1)
                continue;
            float rgb[3] = {0.23f * 255, 0.44f * 255, 0.88f * 255};
            float alpha = 1;
            if (icon && icon->width && icon->height) {
                // The source rectangle this pixel covers, at least one source pixel.
                const float sx0 = u * float(icon->width), sy0 = v * float(icon->height);
                const float step_x = std::max(1.0f, float(icon->width) / side),
                            step_y = std::max(1.0f, float(icon->height) / side);
                const std::uint32_t x0 = std::uint32_t(sx0), y0 = std::uint32_t(sy0);
                const std::uint32_t x1 = std::min(icon->width, std::uint32_t(sx0 + step_x));
                const std::uint32_t y1 = std::min(icon->height, std::uint32_t(sy0 + step_y));
                float sum[4] = {0, 0, 0, 0};
                std::uint32_t n = 0;
                // The max() makes each loop run at least once, so `n` is never 0 in the division
                // below.
                for (std::uint32_t sy = y0; sy < std::max(y1, y0 + 1); ++sy)
                    for (std::uint32_t sx = x0; sx < std::max(x1, x0 + 1); ++sx, ++n) {
                        const std::uint8_t* p = &icon->rgba[(std::size_t(sy) * icon->width + sx) * 4];
                        const float a = float(p[3]) / 255;
                        // Colours are weighted by their alpha so that transparent pixels do not
                        // tint the result. One opaque red and one clear black pixel give alpha 0.5
                        // and a red of 255; a plain average would darken it to 127.
                        for (int k = 0; k < 3; ++k)
                            sum[k] += float(p[k]) * a;
                        sum[3] += a;
                    }
                alpha = sum[3] / float(n);
                for (int k = 0; k < 3; ++k)
                    rgb[k] = sum[3] > 0 ? sum[k] / sum[3] : 0;
            } else {
                // Rounded corners of a fifth of the side.
                const float r = 0.2f, cu = std::clamp(u, r, 1 - r), cv = std::clamp(v, r, 1 - r);
                if (std::hypot(u - cu, v - cv) > r)
                    continue;
            }
            // Blends with the background and packs red first. The half-transparent red above gives
            // 238, 110 and 110, which is 0xee6e6e.
            std::uint32_t px = 0;
            for (int k = 0; k < 3; ++k)
                px = (px << 8) | std::uint32_t(std::lround(rgb[k] * alpha + bg[k] * (1 - alpha)));
            out[std::size_t(y) * w + x] = px;
        }
    return out;
}

} // namespace

popup_menu::PopupMenu dock_popup(const native_menu::Menu& dock,
                                 std::vector<std::shared_ptr<native_menu::Target>>& targets) {
    using Item = popup_menu::PopupMenu::Item;
    popup_menu::PopupMenu menu;
    for (const auto& e : dock.items) {
        // A separator is added only after an ordinary item, which drops leading and doubled ones,
        // also where the items between two were skipped. The loop at the end removes a trailing
        // one.
        if (e->separator) {
            if (!menu.items.empty() && !menu.items.back().separator)
                menu.items.push_back(Item::separator_item());
            continue;
        }
        if (e->role != native_menu::Role::Program || !e->target)
            continue;
        // The id is taken before the push below, so it equals the index the target is about to
        // get. Skipped entries use up no index.
        Item i = Item::make(std::to_string(targets.size()), e->title);
        i.enabled = e->enabled && e->target->enabled;
        i.checked = e->checked;
        i.shortcut = native_menu::shortcut_of(*e);
        targets.push_back(e->target);
        menu.items.push_back(std::move(i));
    }
    while (!menu.items.empty() && menu.items.back().separator)
        menu.items.pop_back();
    return menu;
}

// The icon's connection lives on the tray thread; the main thread only says whether the icon is
// wanted, and opens the menu the thread asks for.
struct TrayIcon::Shared {
    window::WakeProxy wake;
    // Nonblocking, so reading it never stalls the tray thread. Several writes before a read add up
    // to a single wake-up, which is enough because the atomics hold the latest state.
    base::Fd notify{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> wanted{false};
    std::atomic<bool> stop{false};
    // The application icon's generation the main thread saw last; the icon repaints when it moves.
    std::atomic<std::uint64_t> icon_generation{0};
    std::unique_ptr<text::text_system::TextSystem> text; // the menu's, made on its first showing
};

namespace {

// Opens the Dock menu with its top-left corner at the screen point; a pick runs its item.
void open_dock_menu(std::unique_ptr<text::text_system::TextSystem>& text, int x, int y) {
    auto& bar = native_menu::bar();
    // The Dock menu may have been removed between the click and this task's turn on the main
    // thread.
    if (!bar.dock)
        return;
    // Holds a reference to each target while the pop-up is open, so a pick still has something to
    // run if the Dock menu is replaced meanwhile.
    std::vector<std::shared_ptr<native_menu::Target>> targets;
    popup_menu::PopupMenu menu = dock_popup(*bar.dock, targets);
    if (menu.items.empty())
        return;
    if (!text)
        text = text::text_system::TextSystem::for_window({}, text::text_system::default_families());
    popup_menu::Host host;
    host.text = text.get();
    const std::optional<std::string> picked =
        track_popup(host, popup_menu::Show::make(std::move(menu), false, float(x), float(y), 0, 0), nullptr);
    if (!picked)
        return;
    // Turns the id back into the index dock_popup() gave it.
    const std::size_t n = std::strtoul(picked->c_str(), nullptr, 10);
    if (n < targets.size())
        native_menu::choose(*targets[n]);
}

// Everything here but the shared state belongs to the tray thread, so the members need no lock.
class TrayConnection {
  public:
    explicit TrayConnection(std::shared_ptr<TrayIcon::Shared> shared) : shared_(std::move(shared)) {}

    void run() {
        int screen_number = 0;
        c_ = xcb_connect(nullptr, &screen_number);
        // xcb_connect returns an object even when it fails, and that too has to be released with
        // xcb_disconnect.
        if (xcb_connection_has_error(c_)) {
            xcb_disconnect(c_);
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // Steps to the display's default screen. `rem` reaching 0 means the server has no screen
        // with that number.
        for (int i = 0; i < screen_number && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c_);
            return;
        }
        screen_ = it.data;
        // Each screen has its own tray selection: screen 0 uses _NET_SYSTEM_TRAY_S0.
        selection_ = atom(c_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen_number));
        opcode_ = atom(c_, "_NET_SYSTEM_TRAY_OPCODE");
        manager_ = atom(c_, "MANAGER");
        xembed_info_ = atom(c_, "_XEMBED_INFO");
        // A tray that starts later announces itself to the root's structure listeners.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        loop();
        xcb_disconnect(c_);
    }

  private:
    void loop() {
        const int x_fd = xcb_get_file_descriptor(c_);
        while (!shared_->stop.load()) {
            // Compares the wish with whether the window exists, not with the previous wish, so
            // quick on-and-off changes between two turns settle on the last one.
            if (shared_->wanted.load() != (icon_ != 0))
                shared_->wanted.load() ? create() : destroy();
            // A new application icon shows at once: a docked icon may never be exposed again.
            if (icon_ && painted_generation_ != shared_->icon_generation.load())
                paint();
            // Empty the queue before sleeping: waiting for a reply, as dock() does, can pull
            // events off the socket into xcb's own queue, and poll() would not report those.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
                handle(*ev);
                std::free(ev);
            }
            // Requests still in the output buffer would stay there for as long as poll() sleeps.
            xcb_flush(c_);
            if (xcb_connection_has_error(c_))
                return;
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {shared_->notify.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN) {
                // Resets the counter; left unread, the descriptor would stay readable and the loop
                // would spin. The atomics are loaded after this, at the top of the next turn, so a
                // change published before the write is not missed.
                std::uint64_t count;
                (void)!::read(shared_->notify.get(), &count, sizeof count);
            }
        }
        destroy();
    }

    // Leaves the window unmapped: XEMBED_MAPPED in its _XEMBED_INFO tells the tray to map it once
    // embedded. With no tray it exists unseen.
    void create() {
        icon_ = xcb_generate_id(c_);
        width_ = height_ = ICON_SIZE;
        // The values must follow the order of their mask bits, background pixel before event mask.
        // Structure events report the tray's resizing and reparenting.
        const std::uint32_t values[] = {BACKGROUND, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, icon_, screen_->root, 0, 0, width_, height_, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const std::uint32_t info[2] = {0, XEMBED_MAPPED};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon_, xembed_info_, xembed_info_, 32, 2, info);
        const std::string name = native_menu::app_name();
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(name.size()), name.data());
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, icon_, 0, nullptr);
        dock();
    }

    void destroy() {
        if (!icon_)
            return;
        xcb_free_gc(c_, gc_);
        xcb_destroy_window(c_, icon_);
        xcb_flush(c_);
        icon_ = 0;
        // A later icon must start undocked, or handle() would ignore a new tray's announcement.
        docked_ = false;
    }

    // Asks the tray, when there is one, to take the icon in.
    void dock() {
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        // Nothing is retried here; the MANAGER message of a tray that starts later leads back to
        // this method.
        if (owner == XCB_WINDOW_NONE)
            return;
        xcb_client_message_event_t ev;
        // Clears the data words the request does not use. `docked_` is not set after sending,
        // since only the reparent event shows that the tray took the icon.
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = owner;
        ev.type = opcode_;
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = REQUEST_DOCK;
        ev.data.data32[2] = icon_;
        xcb_send_event(c_, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    }

    void paint() {
        if (!icon_ || !width_ || !height_)
            return;
        // Read before the image: if the icon changes in between, the newer image is recorded under
        // the older number and merely painted again. The other order could mark an old image as
        // current.
        painted_generation_ = shared_->icon_generation.load();
        const std::shared_ptr<const window::IconImage> image = app::current_app_icon();
        const std::vector<std::uint32_t> px = icon_pixels(image.get(), width_, height_);
        // The window copied its depth from the root, and the server rejects an image of another
        // depth.
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, icon_, gc_, width_, height_, 0, 0, 0,
                      screen_->root_depth, std::uint32_t(px.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(px.data()));
    }

    void handle(const xcb_generic_event_t& ev) {
        // The top bit marks events sent by another client, as a tray's MANAGER announcement is;
        // without the mask those would match no case.
        switch (ev.response_type & 0x7f) {
        case XCB_EXPOSE:
            if (reinterpret_cast<const xcb_expose_event_t&>(ev).window == icon_)
                paint();
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
            // A mere move needs no new pixels, so only a changed size repaints.
            if (e.window == icon_ && (e.width != width_ || e.height != height_)) {
                width_ = e.width;
                height_ = e.height;
                paint();
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(ev);
            if (e.window != icon_)
                break;
            docked_ = e.parent != screen_->root;
            // A tray that went away hands the icon back to the root: it hides until the next.
            if (!docked_)
                xcb_unmap_window(c_, icon_);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(ev);
            // MANAGER messages announce other selections too, so the second word must name this
            // screen's tray. An icon already docked does not ask again.
            if (e.type == manager_ && e.data.data32[1] == selection_ && icon_ && !docked_)
                dock();
            break;
        }
        case XCB_BUTTON_PRESS: {
            const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(ev);
            if (e.event != icon_)
                break;
            if (e.detail == 1) {
                shared_->wake.send(window::WakeEvent::reopen());
            } else if (e.detail == 3) {
                // The menu's own grab needs this click's implicit grab gone.
                xcb_ungrab_pointer(c_, e.time);
                // Sent before the task is queued, so the server has released the pointer by the
                // time the menu tries to grab it.
                xcb_flush(c_);
                // A weak reference lets the queued task do nothing if the TrayIcon is destroyed
                // before it runs.
                std::weak_ptr<TrayIcon::Shared> weak = shared_;
                const int x = e.root_x, y = e.root_y;
                window::on_main([weak, x, y] {
                    if (auto s = weak.lock())
                        open_dock_menu(s->text, x, y);
                });
            }
            break;
        }
        default:
            break;
        }
    }

    std::shared_ptr<TrayIcon::Shared> shared_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t selection_ = 0, opcode_ = 0, manager_ = 0, xembed_info_ = 0;
    // 0 while there is no icon window; loop() takes this as the actual state to compare with
    // `wanted`.
    xcb_window_t icon_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint16_t width_ = 0, height_ = 0;
    bool docked_ = false;
    // The icon generation of the last paint, written by paint() and checked on each turn of the
    // loop.
    std::uint64_t painted_generation_ = 0;
};

} // namespace

TrayIcon::TrayIcon(window::WakeProxy wake) : shared_(std::make_shared<Shared>()) {
    shared_->wake = std::move(wake);
}

TrayIcon::~TrayIcon() {
    if (!thread_.joinable())
        return;
    // Set before the write, so the woken thread sees it. Without the write the thread could sleep
    // in poll() for good and the join would never return.
    shared_->stop = true;
    const std::uint64_t one = 1;
    (void)!::write(shared_->notify.get(), &one, sizeof one);
    thread_.join();
}

void TrayIcon::update() {
    const auto& dock = native_menu::bar().dock;
    const bool wanted = dock && !dock->items.empty();
    const std::uint64_t generation = app::app_icon_generation();
    // The usual turn ends here without waking the thread: going from two Dock items to three
    // changes nothing, going from none to one does.
    if ((wanted == wanted_ && generation == shared_->icon_generation.load()) || !shared_->notify.valid())
        return;
    wanted_ = wanted;
    shared_->wanted = wanted;
    shared_->icon_generation = generation;
    // The tray's connection opens with the first Dock item: most programs never have one.
    if (!thread_.joinable()) {
        if (!wanted)
            return;
        // The thread holds its own reference to the shared state. Once started it stays until
        // destruction; with no Dock items left it removes the icon and sleeps.
        thread_ = std::thread([s = shared_] { TrayConnection(s).run(); });
    }
    const std::uint64_t one = 1;
    (void)!::write(shared_->notify.get(), &one, sizeof one);
}

} // namespace quarn::platform::x11
