#pragma once
// SDL's input events as the window layer's neutral records: pointer, buttons, wheel, keys
// (with the X11 key conversion that makes Ctrl the Command key), committed and composed text,
// and the modifier state, which SDL reports only with key events.

#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/quarn/window/event_loop.hpp"

union SDL_Event;

namespace quarn::platform::x11 {

// The window an input event is about and what it became; `modifiers` keeps the state last
// reported so a change is reported once, before the key that made it.
struct Translated {
    window::WindowId window = 0;
    std::vector<window::WindowEvent> events;
};
Translated input_events(const SDL_Event& e, keys::Modifiers& modifiers);

// The steady clock's milliseconds at which an SDL event happened: the X server's time of the
// input event it came from when one was noted, else SDL's stamp, which is when SDL read it.
std::uint64_t event_time_ms(std::uint32_t sdl_timestamp);

// Notes the X server's time (milliseconds) of the input event SDL hands on next, read from the
// window-system event SDL hands on just before it, at steady-clock milliseconds `now_ms`; none
// for an X event that is no button or key.
void note_server_time(std::optional<std::uint32_t> server_ms, std::uint64_t now_ms);

} // namespace quarn::platform::x11
