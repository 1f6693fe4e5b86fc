#pragma once
// The text input an element made by `text_input` carries: a copy of the caller's edit state
// taken when the view was built, and the input's own display settings and callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::el {

using color::Color;

// How a pill label draws: an icon, a fill and a text colour, each optional.
struct PillLook {
    const text::icon::Icon* icon = nullptr;
    std::optional<Color> fill;
    std::optional<Color> text;
};
using PillStyleFn = std::function<std::optional<PillLook>(std::string_view label)>;
using PillFillFn = std::function<std::optional<Color>(std::string_view label)>;

struct BoundInput {
    edit::TextEdit edit;
    std::string placeholder;
    // Ranges in the edit state's model text; mapped into the display by sync_input_rich.
    std::vector<text::span::TextSpan> extra_spans;
    text::el_text::RichStyle rich_style;
    Color placeholder_color{1, 1, 1, 0.4f};
    Color text_color{1, 1, 1, 1};
    Color selection_color{1, 1, 1, 0.2f};
    // Callback slots. The first two style pills; the third reads the edit state out of the
    // state that receives input.
    std::shared_ptr<const PillStyleFn> pill_style;
    std::shared_ptr<const PillFillFn> pill_fill;
    AnyHandler state_accessor;
    AnyHandler on_key; // the input's own keys, offered before its editor takes them
    AnyHandler on_submit;
    AnyHandler on_change;
    AnyHandler on_paste;
    AnyHandler slot7;
    std::uint8_t animate_edit_layout = 0;
    std::uint8_t single_line = 0;
    std::uint8_t mode = 2;
};

} // namespace quarn::el
