#pragma once
// Making a cached subtree out of a built element, the placeholder that stands for it, and
// the test that lets an unchanged subtree take its nodes over from the previous frame.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn::memo {

// The shared `Built` of an element and the key it carried. Its children move into a body
// (or a body it already holds is kept); text layout keys are primed for `scale`.
std::pair<base::Rc<el::Built>, std::optional<std::string>> new_built(el::El element, float scale);

// A cheap element standing for the cached subtree: a copy of the root with the given key,
// no children of its own, and the shared body.
el::El make_placeholder(const base::Rc<el::Built>& built, std::string_view key, bool keyed);
inline el::El placeholder(const base::Rc<el::Built>& built, std::optional<std::string_view> key) {
    // Inline, so the key reaches the call in registers rather than through the stack.
    return make_placeholder(built, key.value_or(std::string_view()), key.has_value());
}

// An element whose subtree can be taken over from the previous frame's nodes: nothing in it
// measures itself, takes input, animates its own size or depends on where it lands.
bool inert(const el::El& e);

// Computes the text layout keys of the subtree's plain texts for `scale`.
void prime_text_keys(el::El& e, float scale);

// Whether any child subtree holds a bound input with keyboard focus.
bool has_focused_input(const el::El& e);

} // namespace quarn::memo
