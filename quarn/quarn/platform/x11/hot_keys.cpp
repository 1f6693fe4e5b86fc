/*
 * Provides global hot keys by grabbing key chords on the X root window over a connection of its
 * own. make_hot_keys opens the connection and hands it to a HotKeys backend, which registers and
 * removes chords on the caller's thread while a reader thread waits for presses. Both sides share
 * the map from grabbed chord to registration id, guarded by a mutex. A press is stripped of its
 * lock modifiers, looked up in that map and reported through the callback on the reader thread. An
 * eventfd wakes the reader when the backend is destroyed.
 */
#include "quarn/quarn/platform/x11/hot_keys.hpp"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/fd.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/native_menu/standard.hpp"

namespace quarn::platform::x11 {

namespace {

using keys::Code;
using shortcuts::Done;
using shortcuts::Expected;
using shortcuts::ShortcutError;

// The evdev code of each key a shortcut may name.
int evdev_code(Code c) {
    // These codes name key positions, not the characters a layout puts on them. A key missing from
    // the table gives -1, which hot_key_code turns into no keycode, so registering it is refused.
    switch (c) {
    // clang-format off
    case Code::KeyA: return KEY_A; case Code::KeyB: return KEY_B; case Code::KeyC: return KEY_C;
    case Code::KeyD: return KEY_D; case Code::KeyE: return KEY_E; case Code::KeyF: return KEY_F;
    case Code::KeyG: return KEY_G; case Code::KeyH: return KEY_H; case Code::KeyI: return KEY_I;
    case Code::KeyJ: return KEY_J; case Code::KeyK: return KEY_K; case Code::KeyL: return KEY_L;
    case Code::KeyM: return KEY_M; case Code::KeyN: return KEY_N; case Code::KeyO: return KEY_O;
    case Code::KeyP: return KEY_P; case Code::KeyQ: return KEY_Q; case Code::KeyR: return KEY_R;
    case Code::KeyS: return KEY_S; case Code::KeyT: return KEY_T; case Code::KeyU: return KEY_U;
    case Code::KeyV: return KEY_V; case Code::KeyW: return KEY_W; case Code::KeyX: return KEY_X;
    case Code::KeyY: return KEY_Y; case Code::KeyZ: return KEY_Z;
    case Code::Digit0: return KEY_0; case Code::Digit1: return KEY_1; case Code::Digit2: return KEY_2;
    case Code::Digit3: return KEY_3; case Code::Digit4: return KEY_4; case Code::Digit5: return KEY_5;
    case Code::Digit6: return KEY_6; case Code::Digit7: return KEY_7; case Code::Digit8: return KEY_8;
    case Code::Digit9: return KEY_9;
    case Code::F1: return KEY_F1; case Code::F2: return KEY_F2; case Code::F3: return KEY_F3;
    case Code::F4: return KEY_F4; case Code::F5: return KEY_F5; case Code::F6: return KEY_F6;
    case Code::F7: return KEY_F7; case Code::F8: return KEY_F8; case Code::F9: return KEY_F9;
    case Code::F10: return KEY_F10; case Code::F11: return KEY_F11; case Code::F12: return KEY_F12;
    case Code::F13: return KEY_F13; case Code::F14: return KEY_F14; case Code::F15: return KEY_F15;
    case Code::F16: return KEY_F16; case Code::F17: return KEY_F17; case Code::F18: return KEY_F18;
    case Code::F19: return KEY_F19; case Code::F20: return KEY_F20;
    case Code::Escape: return KEY_ESC; case Code::Enter: return KEY_ENTER; case Code::Space: return KEY_SPACE;
    case Code::Tab: return KEY_TAB; case Code::Backspace: return KEY_BACKSPACE;
    case Code::Delete: return KEY_DELETE; case Code::Insert: return KEY_INSERT;
    case Code::Home: return KEY_HOME; case Code::End: return KEY_END;
    case Code::PageUp: return KEY_PAGEUP; case Code::PageDown: return KEY_PAGEDOWN;
    case Code::ArrowLeft: return KEY_LEFT; case Code::ArrowRight: return KEY_RIGHT;
    case Code::ArrowUp: return KEY_UP; case Code::ArrowDown: return KEY_DOWN;
    case Code::Minus: return KEY_MINUS; case Code::Equal: return KEY_EQUAL; case Code::Comma: return KEY_COMMA;
    case Code::Period: return KEY_DOT; case Code::Slash: return KEY_SLASH;
    case Code::Semicolon: return KEY_SEMICOLON; case Code::Quote: return KEY_APOSTROPHE;
    case Code::BracketLeft: return KEY_LEFTBRACE; case Code::BracketRight: return KEY_RIGHTBRACE;
    case Code::Backslash: return KEY_BACKSLASH; case Code::Backquote: return KEY_GRAVE;
    // clang-format on
    default:
        return -1;
    }
}

// Caps Lock and Num Lock change the state a press arrives with, so every chord is grabbed with
// each combination of them (Num Lock is the second modifier on the servers we meet).
constexpr std::uint16_t NUM_LOCK = XCB_MOD_MASK_2;
constexpr std::array<std::uint16_t, 4> LOCKS = {0, XCB_MOD_MASK_LOCK, NUM_LOCK, XCB_MOD_MASK_LOCK | NUM_LOCK};
// The modifiers that tell chords apart. Anything else in a press's state, such as the locks or
// held mouse buttons, is masked off before the lookup.
constexpr std::uint16_t CHORD_MODS =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr std::uint8_t BAD_ACCESS = 10;

// Key of the id map: an X keycode and the chord's modifiers without lock bits. One entry therefore
// stands for all the lock variants grabbed on the server.
struct Grab {
    std::uint8_t keycode;
    std::uint16_t mask;
    bool operator<(const Grab& o) const { return std::pair(keycode, mask) < std::pair(o.keycode, o.mask); }
};

// Owns the connection it is given and closes it on destruction. The callback runs on the reader
// thread, so it must not destroy the backend: the thread would then be joining itself.
class HotKeys final : public shortcuts::service::Backend {
  public:
    HotKeys(xcb_connection_t* c, xcb_window_t root, base::Fd stop, shortcuts::service::OnPress on_press)
        : c_(c), root_(root), stop_(std::move(stop)), on_press_(std::move(on_press)) {
        // Started in the constructor body, when the members the thread uses are already
        // initialised.
        reader_ = std::thread([this] { read(); });
    }
    ~HotKeys() override {
        {
            // The lock is held only for this block. Keeping it until the join could deadlock,
            // because the reader takes the same mutex in press.
            std::lock_guard lock(mutex_);
            for (const auto& [grab, _] : ids_)
                ungrab(grab);
            ids_.clear();
        }
        xcb_flush(c_);
        // An eventfd takes an 8-byte count; a nonzero one makes it readable, which ends the
        // reader's endless poll.
        const std::uint64_t one = 1;
        (void)!::write(stop_.get(), &one, sizeof one);
        // The reader uses the connection until it returns, so the join has to come before the
        // disconnect.
        reader_.join();
        xcb_disconnect(c_);
    }

    // Grabs every lock variant of the chord or none. The id is stored only after the server has
    // granted them all, and a press that arrives before that finds no id and is dropped.
    // Registering a chord again hands it to the new id, and the old id is then unknown to
    // unregister_chord.
    Expected<Done> register_chord(std::uint32_t id, const shortcuts::parse::Shortcut& chord) override {
        const std::optional<std::uint8_t> keycode = hot_key_code(chord.key());
        if (!keycode)
            return ShortcutError::invalid_accelerator(chord.to_string());
        const Grab grab{*keycode, hot_key_mask(chord.mods())};
        // Checked requests hand their error back here instead of to an error handler, so a
        // chord another client holds is a refusal, not a stop.
        std::array<xcb_void_cookie_t, LOCKS.size()> cookies;
        // All requests go out before any answer is awaited, so the variants do not each cost a
        // separate wait.
        for (std::size_t i = 0; i < LOCKS.size(); ++i)
            cookies[i] = xcb_grab_key_checked(c_, 1, root_, std::uint16_t(grab.mask | LOCKS[i]), grab.keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::optional<ShortcutError> failed;
        // Every cookie is checked even after a failure, so that each error is collected and freed;
        // the first one decides what the caller is told.
        for (xcb_void_cookie_t cookie : cookies)
            if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
                if (!failed)
                    failed = e->error_code == BAD_ACCESS
                                 ? ShortcutError::of(ShortcutError::Kind::AlreadyRegistered)
                                 : ShortcutError::backend("X error " + std::to_string(e->error_code));
                std::free(e);
            }
        if (failed) {
            // The variants that were granted go back, so nothing half-grabbed stays.
            ungrab(grab);
            xcb_flush(c_);
            return *failed;
        }
        std::lock_guard lock(mutex_);
        ids_[grab] = id;
        return Done{};
    }

    // The map is ordered by chord, so finding an id means walking it. An id that was never
    // registered, or was already removed, is reported as unknown.
    Expected<Done> unregister_chord(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        for (auto it = ids_.begin(); it != ids_.end(); ++it)
            if (it->second == id) {
                ungrab(it->first);
                ids_.erase(it);
                // Ungrab requests sit in xcb's buffer until flushed; without this the chord could
                // stay taken from other clients.
                xcb_flush(c_);
                return Done{};
            }
        return ShortcutError::of(ShortcutError::Kind::UnknownRegistration);
    }

  private:
    // Only queues the requests, so callers flush afterwards. Ungrabbing a variant this client does
    // not hold has no effect, which lets a partly failed registration use it too.
    void ungrab(const Grab& g) {
        for (std::uint16_t lock : LOCKS)
            xcb_ungrab_key(c_, g.keycode, root_, std::uint16_t(g.mask | lock));
    }

    // Presses of our chords, until the backend goes; the service posts each to the UI thread.
    void read() {
        const int x_fd = xcb_get_file_descriptor(c_);
        for (;;) {
            // poll sees only what is waiting on the socket, so events xcb has already queued are
            // drained before each wait.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
                if ((ev->response_type & 0x7f) == XCB_KEY_PRESS)
                    press(*reinterpret_cast<const xcb_key_press_event_t*>(ev));
                std::free(ev);
            }
            // A broken connection never recovers, so the thread ends here instead of spinning on a
            // dead socket.
            if (xcb_connection_has_error(c_))
                return;
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            // A signal may interrupt the wait; revents then still hold their initial 0 and the
            // loop simply goes round again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
        }
    }

    void press(const xcb_key_press_event_t& e) {
        std::optional<std::uint32_t> id;
        {
            std::lock_guard lock(mutex_);
            // With Num Lock on, Ctrl+A arrives as keycode 38 with state 0x14 (Control 0x04, Mod2
            // 0x10). Masking leaves 0x04, the value the chord was stored under.
            if (auto it = ids_.find({e.detail, std::uint16_t(e.state & CHORD_MODS)}); it != ids_.end())
                id = it->second;
        }
        // Called after the mutex is released, so a callback that registers or unregisters a chord
        // does not deadlock.
        if (id && on_press_)
            on_press_(*id, std::nullopt);
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    base::Fd stop_;
    shortcuts::service::OnPress on_press_;
    std::mutex mutex_; // the grabs, shared with the reader
    std::map<Grab, std::uint32_t> ids_;
    std::thread reader_;
};

} // namespace

std::optional<std::uint8_t> hot_key_code(Code key) {
    const int code = evdev_code(key);
    if (code < 0)
        return std::nullopt;
    // X keycodes on Linux evdev servers are the evdev code plus 8: KEY_A is 30 and becomes 38. The
    // highest code in the table, KEY_F20 at 190, gives 198 and still fits in a byte.
    return std::uint8_t(code + 8);
}

// Mod1 stands for Alt and Mod4 for Super, the usual X assignment. When Ctrl acts as command, the
// two swap: Shift+command becomes Shift|Control (0x01|0x04 = 0x05), and control becomes Mod4.
std::uint16_t hot_key_mask(keys::Modifiers mods) {
    const bool swap = keys::CTRL_ACTS_AS_COMMAND;
    const bool ctrl_key = swap ? mods.command() : mods.control();
    const bool super_key = swap ? mods.control() : mods.command();
    return std::uint16_t((mods.shift() ? XCB_MOD_MASK_SHIFT : 0) | (ctrl_key ? XCB_MOD_MASK_CONTROL : 0) |
                         (mods.alt() ? XCB_MOD_MASK_1 : 0) | (super_key ? XCB_MOD_MASK_4 : 0));
}

Expected<std::unique_ptr<shortcuts::service::Backend>> make_hot_keys(shortcuts::service::OnPress on_press,
                                                                     bool) {
    if (!native_menu::on_main_thread())
        return ShortcutError::backend("hot keys require the main thread");
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return ShortcutError::backend("hot keys: no X display");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen the display name selected. If the list runs out first, rem is 0 and the
    // check below refuses.
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    base::Fd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!it.rem || !stop.valid()) {
        xcb_disconnect(c);
        return ShortcutError::backend("hot keys: no X screen");
    }
    // From here the backend owns the connection and its destructor disconnects it; the failure
    // paths above have to do so themselves.
    return std::unique_ptr<shortcuts::service::Backend>(
        new HotKeys(c, it.data->root, std::move(stop), std::move(on_press)));
}

} // namespace quarn::platform::x11
