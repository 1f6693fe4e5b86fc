#pragma once
// What a window's key path asks of the playground it carries. The runtime asks in a fixed
// order (the toggle chord, keys forwarded to the program, a slot's keys, the filter field, the
// navigator and side column, Escape); what each answer is belongs to the playground.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/playground_controls/focus_area.hpp"

namespace quarn::runtime::cx {

// A type-erased state: the data and its interface table.
struct StateRef {
    void* data = nullptr;
    const el::StateVTable* vt = nullptr;

    template <class T>
    static StateRef of(T& state) {
        return {&state, el::state_vtable<T>()};
    }
};

// What the runtime does with a key the navigator or the side column looked at.
struct KeyStep {
    enum class Kind : std::uint8_t {
        Pass,        // not the playground's: the key goes on
        Consumed,    // taken (any request is already on the context)
        FocusSide,   // focus the side column's first focusable element
        ClearFocus,  // back to the navigator
        FocusFilter, // focus "playground-filter"
        CycleSide,   // the next (+1) or previous (-1) focusable element of the side column
    };
    Kind kind = Kind::Pass;
    int step = 0;
};

class KeyRoute {
  public:
    virtual ~KeyRoute() = default;

    virtual bool open() const = 0;
    // The toggle chord is set, the window isn't driven by the program, and the key matches it.
    virtual bool toggle_chord(const quarn::keys::KeyEvent& event) const = 0;
    // A live story with a state of its own is shown: the window's key callback hears nothing.
    virtual bool story_state_shown() const = 0;
    // The program asked to hear keys for what is shown: its key callback is offered them first.
    virtual bool forwards_keys(StateRef app) const = 0;
    // The state the window's key callback runs against; none while a live story is shown.
    virtual std::optional<StateRef> input_state(StateRef app) const = 0;
    // Which pane holds keyboard focus, told before the playground looks at a key and after
    // focus moved; `area` answers what was told last.
    virtual void focus_area(playground_controls::FocusArea area) = 0;
    virtual playground_controls::FocusArea area() const = 0;
    // The focused element's key path; true when it differs from the one told before.
    virtual bool focus_label(std::optional<std::string> key) = 0;
    // A key of a focused "playground-slot-" element, offered to the shown entry; true when taken.
    virtual bool story_key(const quarn::keys::KeyEvent& event, el_tx::Tx& tx) = 0;
    virtual bool filter_has_text() const = 0;
    virtual void clear_filter() = 0;
    // Down (the first entry row) or Enter (the first visible row) in the filter field: queues
    // the selection when there is one.
    virtual void filter_pick(bool enter, el_tx::Tx& tx) = 0;
    // The navigator's and the side column's keys. Requests go on `tx`; a repeat queues no
    // replay or trigger (holding a key doesn't replay on every repeat).
    virtual KeyStep navigate(const quarn::keys::KeyEvent& event, playground_controls::FocusArea area,
                             bool repeat, el_tx::Tx& tx) = 0;
};

// A stage element's key: "playground-stage-", an optional "+", and decimal digits whose value
// fits in 32 bits.
inline bool is_stage(std::string_view key) {
    constexpr std::string_view PREFIX = "playground-stage-";
    if (!key.starts_with(PREFIX))
        return false;
    std::string_view number = key.substr(PREFIX.size());
    if (number.starts_with('+'))
        number.remove_prefix(1);
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc{} && end == number.data() + number.size();
}

} // namespace quarn::runtime::cx
