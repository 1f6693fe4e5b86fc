#pragma once
// The playground drawn: with it closed, the program's own view (with a bar that opens it when
// the program asks for one); open, the navigator, the stage showing the selected entry, the side
// column with its title, controls, variants, triggers and key hint, and the two edges that size
// the outer columns. The view only reads; its handlers queue requests for the next update, and
// the edges change the widths the playground keeps.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/playground/live/playground.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"
#include "quarn/quarn/text/icon.hpp"

namespace quarn::playground {

using Tokens = std::array<color::Color, 16>;

namespace view {

// The label a key character shows on its cap: "Space", an upper-case letter, else itself.
std::string cap(std::string_view key);
// A 20-pt key cap keyed "cap" with `label` on token 6.
el::El keycap(const Tokens& t, std::string_view label);
// A 24-pt square button with an icon that queues `request` when clicked.
el::El icon_button(const Tokens& t, std::string_view key, const text::icon::Icon& icon,
                   std::string_view label, bool active, bool app_dark, const Request& request);
// The chord as its menu shows it: "Ctrl+Shift+P" (the caps keep a "+" between them here, so
// that words stay words).
std::string keycaps(const shortcuts::parse::Shortcut& chord);
// "1 story", "{} stories", or nothing for none.
std::string count_text(std::size_t entries);
// The side column's key hint for the focus area, parts joined with " · "; the navigator's
// mentions Tab only when the side column has something to reach.
std::string hint(const Playground& p, playground_controls::FocusArea area, bool has_controls);

} // namespace view

namespace list {

// How many variants get a button: the number keys 1 to 9 reach as many.
inline constexpr std::size_t MAX_VARIANT_BUTTONS = 9;

// The side column's trigger buttons, one per trigger in order, keyed "playground-trigger-" and
// the key: its key cap, then its description. A click sends what pressing the key sends ("r"
// restarts what is shown). `highlight` marks the focused button; `t` gives the colours.
std::vector<el::El> trigger_buttons(std::span<const Trigger> triggers, color::Color highlight,
                                    const Tokens& t);
// Buttons for the first nine variants, keyed "playground-variant-" and the index, with the
// caps 1 to 9; a click selects the variant. The selected one is filled (token 7 in the dark
// appearance, else 6); a selection past the ninth fills none.
std::vector<el::El> variant_buttons(std::span<const std::string> names, std::size_t selected, bool dark,
                                    color::Color highlight, const Tokens& t);

// The program's view of one of its states: the window's own state, or a scene's copy of it.
using AppView = std::function<el::El(runtime::cx::StateRef, runtime::cx::Cx&)>;

// The window's tree for a frame `w` by `h` points. `p` outlives the handlers it gives out.
el::El view(Playground& p, runtime::cx::StateRef app, const AppView& app_view, runtime::cx::Cx& cx, float w,
            float h);

} // namespace list

} // namespace quarn::playground
