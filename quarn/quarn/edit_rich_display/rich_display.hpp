#pragma once
// What a rich editor hands to its text element: style spans, strike-throughs, links and
// blocks over the display text. Apart from the model so that the model needs no text system.

#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/text/el_text.hpp"
#include "quarn/quarn/text/span.hpp"

namespace quarn::edit::model {
using RichStyle = text::rich_style::RichStyle;
} // namespace quarn::edit::model

namespace quarn::edit_rich_display {

using edit::TextEdit;
namespace model = edit::model;

struct RichDisplay {
    std::vector<text::span::TextSpan> spans;
    std::vector<text::el_text::Strike> strikes;
    std::vector<text::el_text::Link> links;
    std::vector<model::Block> blocks; // one per display paragraph
};

// `style`'s weight is the base that bold adds to. A secure editor gives nothing.
RichDisplay rich_display(const TextEdit& edit, const text::el_text::TextStyle& style,
                         const model::RichStyle& rich_style);

} // namespace quarn::edit_rich_display
