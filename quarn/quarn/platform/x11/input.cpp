/*
 * Turns SDL's pointer, key and text events into window records and dates them on the steady clock.
 * input_events picks a case by event type, and at starts each record with its kind and a time from
 * event_time_ms. note_server_time and event_time_ms meet only in the per-thread t_server, so both
 * must run on the same thread, the note first; the next dating call uses it up. A key takes the
 * longest path: a changed modifier state goes out first, then the SDL keycode is put in an X11Key,
 * which neutral_key converts.
 */
#include "quarn/quarn/platform/x11/input.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <SDL.h>

#include "quarn/quarn/keys/x11_keys.hpp"

namespace quarn::platform::x11 {

namespace {

using window::WindowEvent;
using K = WindowEvent::Kind;
using keys::LogicalKey;
using keys::NamedKey;

// Keys told by name rather than by text. None sends the caller on to treat the key as a character.
// Left and right Shift, Ctrl and GUI fold into one name each, but right Alt is AltGraph, apart
// from left Alt.
std::optional<NamedKey> named(SDL_Keycode k) {
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return NamedKey::Enter;
    case SDLK_TAB:
        return NamedKey::Tab;
    case SDLK_DOWN:
        return NamedKey::ArrowDown;
    case SDLK_LEFT:
        return NamedKey::ArrowLeft;
    case SDLK_RIGHT:
        return NamedKey::ArrowRight;
    case SDLK_UP:
        return NamedKey::ArrowUp;
    case SDLK_END:
        return NamedKey::End;
    case SDLK_HOME:
        return NamedKey::Home;
    case SDLK_PAGEDOWN:
        return NamedKey::PageDown;
    case SDLK_PAGEUP:
        return NamedKey::PageUp;
    case SDLK_BACKSPACE:
        return NamedKey::Backspace;
    case SDLK_DELETE:
        return NamedKey::Delete;
    case SDLK_INSERT:
        return NamedKey::Insert;
    case SDLK_APPLICATION:
        return NamedKey::ContextMenu;
    case SDLK_ESCAPE:
        return NamedKey::Escape;
    case SDLK_CAPSLOCK:
        return NamedKey::CapsLock;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return NamedKey::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return NamedKey::Control;
    case SDLK_LALT:
        return NamedKey::Alt;
    case SDLK_RALT:
        return NamedKey::AltGraph;
    case SDLK_LGUI:
    case SDLK_RGUI:
        return NamedKey::Super;
    case SDLK_NUMLOCKCLEAR:
        return NamedKey::NumLock;
    case SDLK_SCROLLLOCK:
        return NamedKey::ScrollLock;
    case SDLK_PRINTSCREEN:
        return NamedKey::PrintScreen;
    case SDLK_PAUSE:
        return NamedKey::Pause;
    default:
        break;
    }
    // The arithmetic needs both enums to number these keys in one unbroken run: SDLK_F5 is SDLK_F1
    // + 4, so it lands four past NamedKey::F1. F13 to F24 need their own range because SDL's codes
    // for them do not follow on from F12.
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return NamedKey(int(NamedKey::F1) + (k - SDLK_F1));
    if (k >= SDLK_F13 && k <= SDLK_F24)
        return NamedKey(int(NamedKey::F13) + (k - SDLK_F13));
    return std::nullopt;
}

// The UTF-8 of a printable keycode (SDL's keycodes are the key's unmodified character).
LogicalKey character(SDL_Keycode k) {
    // SDL sets the mask bit on keys that have no character, such as the arrows; those, zero, and
    // values past Unicode's last code point (0x10FFFF) have no UTF-8 to give.
    if (k <= 0 || k >= 0x110000 || (k & SDLK_SCANCODE_MASK))
        return LogicalKey::unidentified();
    // Four bytes at most are written below, so the zeroed fifth always ends the string. For
    // example é, 0xE9, takes the two-byte branch: 0xC0 | 3 is 0xC3, and 0x80 | 0x29 is 0xA9.
    char buf[5] = {};
    const auto c = static_cast<std::uint32_t>(k);
    if (c < 0x80) {
        buf[0] = char(c);
    } else if (c < 0x800) {
        buf[0] = char(0xC0 | (c >> 6));
        buf[1] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        buf[0] = char(0xE0 | (c >> 12));
        buf[1] = char(0x80 | ((c >> 6) & 0x3F));
        buf[2] = char(0x80 | (c & 0x3F));
    } else {
        buf[0] = char(0xF0 | (c >> 18));
        buf[1] = char(0x80 | ((c >> 12) & 0x3F));
        buf[2] = char(0x80 | ((c >> 6) & 0x3F));
        buf[3] = char(0x80 | (c & 0x3F));
    }
    return LogicalKey::character(buf);
}

// Each KMOD mask covers the left and the right key, so either one sets the flag. The order of the
// braces matters: Shift, Ctrl, Alt, GUI.
keys::Modifiers modifiers_of(Uint16 mod) {
    return keys::neutral_modifiers(
        {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0});
}

// The stamp is SDL's own. event_time_ms puts it on the steady clock, or sets it aside for a noted
// server time.
WindowEvent at(K kind, std::uint32_t stamp) {
    WindowEvent e(kind);
    e.time_ms = event_time_ms(stamp);
    return e;
}

} // namespace

namespace {

// The server's clock as the steady clock's: the smallest gap seen between an event's server
// time and when it was read (the one with the least delay in it), and the time of the input
// event SDL hands on next.
struct ServerClock {
    // Steady-clock milliseconds minus server milliseconds; empty until the first server time is
    // noted.
    std::optional<std::int64_t> offset;
    std::optional<std::uint32_t> pending;
};
// One clock per thread, so no lock is needed, but a time noted on one thread is not seen on
// another.
thread_local ServerClock t_server;

} // namespace

// Passing none clears the pending time, so an older one cannot date the wrong event, and leaves
// the learned offset alone. Example: server time 5000 read at 105020 gives an offset of 100020,
// and 6000 read at 106005 lowers it to 100005. Then 7000 read at 107030 has a gap of 100030, so
// the offset stays and the event is dated 107005, without its 25 ms of extra delay.
void note_server_time(std::optional<std::uint32_t> server_ms, std::uint64_t now_ms) {
    t_server.pending = server_ms;
    if (!server_ms)
        return;
    const std::int64_t gap = std::int64_t(now_ms) - std::int64_t(*server_ms);
    std::optional<std::int64_t>& offset = t_server.offset;
    // A gap far above the smallest means the server's clock restarted or wrapped: start over.
    if (!offset || gap < *offset || gap > *offset + 10'000)
        offset = gap;
}

// Tries the noted server time first and falls back to SDL's stamp when there is none or its result
// is out of range.
std::uint64_t event_time_ms(std::uint32_t sdl_timestamp) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto now_ms = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // The exchange empties the note whether or not it proves usable, so it dates one call at most.
    if (const auto server = std::exchange(t_server.pending, std::nullopt); server && t_server.offset) {
        const std::int64_t at = std::int64_t(*server) + *t_server.offset;
        // An event cannot lie in the future; an estimate past now, or not above zero, is dropped
        // for SDL's stamp.
        if (at > 0 && std::uint64_t(at) <= now_ms)
            return std::uint64_t(at);
    }
    // The age is taken in 32-bit unsigned arithmetic, so it survives the stamp's wrap: a tick
    // count whose low bits are 5 and a stamp of 0xFFFFFFFB give an age of 10 ms.
    const std::uint64_t ticks = SDL_GetTicks64();
    // SDL stamps with the low 32 bits of its own tick count.
    const std::uint32_t age = std::uint32_t(ticks) - sdl_timestamp;
    // An age as large as the clock itself would take the unsigned result to zero or below, so now
    // is used.
    return age < now_ms ? now_ms - age : now_ms;
}

// An event with no case here comes back with window 0 and no records. The caller must pass the
// same `modifiers` object each time, since the comparison with it decides whether a change is
// reported.
Translated input_events(const SDL_Event& e, keys::Modifiers& modifiers) {
    Translated out;
    switch (e.type) {
    case SDL_MOUSEMOTION: {
        out.window = e.motion.windowID;
        WindowEvent w = at(K::PointerMoved, e.motion.timestamp);
        w.x = float(e.motion.x);
        w.y = float(e.motion.y);
        out.events.push_back(std::move(w));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        out.window = e.button.windowID;
        WindowEvent w = at(K::Button, e.button.timestamp);
        w.button = e.button.button;
        w.pressed = e.type == SDL_MOUSEBUTTONDOWN;
        w.x = float(e.button.x);
        w.y = float(e.button.y);
        out.events.push_back(std::move(w));
        break;
    }
    case SDL_MOUSEWHEEL: {
        out.window = e.wheel.windowID;
        WindowEvent w = at(K::Wheel, e.wheel.timestamp);
        // With flipped (natural) scrolling SDL delivers the amounts negated; multiplying by -1
        // gives both settings the same sign convention.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        w.dx = e.wheel.preciseX * flip;
        w.dy = e.wheel.preciseY * flip;
        out.events.push_back(std::move(w));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        out.window = e.key.windowID;
        const auto mods = modifiers_of(e.key.keysym.mod);
        // Compared after the conversion, and stored before the key's record is built, so
        // auto-repeat under the same modifiers adds no further change records.
        if (mods != modifiers) {
            modifiers = mods;
            WindowEvent m = at(K::ModifiersChanged, e.key.timestamp);
            m.modifiers = mods;
            out.events.push_back(std::move(m));
        }
        keys::X11Key k;
        const SDL_Keycode code = e.key.keysym.sym;
        // Ctrl or GUI marks a shortcut, which may bring no text input. Its logical key is
        // therefore not forced to unidentified, and neutral_key gets it at its default along with
        // the characters below.
        const bool chord = (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
        if (auto n = named(code))
            k.logical = LogicalKey::named(*n);
        else if (!chord)
            k.logical = LogicalKey::unidentified(); // its text comes as text input
        // SDL's keycode ignores Shift, so Shift+A yields "a" in both fields. Keys without a
        // character, such as the arrows, yield unidentified.
        k.keysym = character(code);
        k.unmodified = character(code);
        // This is SDL's number for the physical key, not the X keycode.
        k.scancode = std::uint16_t(e.key.keysym.scancode);
        k.pressed = e.type == SDL_KEYDOWN;
        k.repeat = e.key.repeat != 0;
        k.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        k.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        k.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        k.super = (e.key.keysym.mod & KMOD_GUI) != 0;
        WindowEvent w = at(K::Key, e.key.timestamp);
        w.key = std::make_shared<const keys::KeyInput>(keys::neutral_key(std::move(k)));
        w.modifiers = mods;
        out.events.push_back(std::move(w));
        break;
    }
    case SDL_TEXTINPUT: {
        out.window = e.text.windowID;
        WindowEvent w = at(K::Text, e.text.timestamp);
        w.text.assign(e.text.text);
        out.events.push_back(std::move(w));
        break;
    }
    case SDL_TEXTEDITING: {
        out.window = e.edit.windowID;
        WindowEvent w = at(K::Composition, e.edit.timestamp);
        w.text.assign(e.edit.text);
        // The input method's caret range comes in characters; the runtime counts bytes.
        const std::string_view composed(e.edit.text);
        const auto byte_of = [&](std::int32_t chars) {
            std::size_t i = 0;
            for (; i < composed.size() && chars > 0; ++i)
                if ((static_cast<unsigned char>(composed[i]) & 0xc0) != 0x80 && i > 0)
                    --chars;
            while (i < composed.size() && (static_cast<unsigned char>(composed[i]) & 0xc0) == 0x80)
                ++i;
            return static_cast<std::int32_t>(chars > 0 ? composed.size() : i);
        };
        // A negative start or length means there is no range to give: `pressed`, `a` and `b` then
        // keep their defaults, and `pressed` tells the two cases apart.
        if (e.edit.start >= 0 && e.edit.length >= 0) {
            w.pressed = true;
            w.a = byte_of(e.edit.start);
            w.b = byte_of(e.edit.start + e.edit.length);
        }
        out.events.push_back(std::move(w));
        break;
    }
    case SDL_WINDOWEVENT:
        // Of the window events only the pointer's leaving is input; the others return an empty
        // result.
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
            out.window = e.window.windowID;
            out.events.push_back(at(K::PointerLeft, e.window.timestamp));
        }
        break;
    default:
        break;
    }
    return out;
}

} // namespace quarn::platform::x11
