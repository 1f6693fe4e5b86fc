#pragma once
// Text that doesn't fit: one line elided at its end, start or middle to a width, or at most
// `max_lines` lines ending in "…". Each search lays out O(log n) candidate texts (n graphemes)
// through the layout cache; a secure text's candidates bypass it and are wiped.

#include <optional>

#include "quarn/quarn/runtime/text_layout/elision.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::text_layout {

using text::el_text::TextSpec;
using text::text_system::LayoutRc;
using text::text_system::TextSystem;

struct Elided {
    LayoutRc layout;
    Elision elision;
};

// The longest single-line elision of `spec` no wider than `width` + 0.5 pixels; a text that
// never fits is "…" alone.
Elided truncated(TextSystem& system, const TextSpec& spec, float scale, float width);

// When `full` (the spec laid out at `width` pixels) has more than `max_lines` lines or its last
// line ends below `height` + 0.5 pixels: the longest head of the text that, followed by "…",
// fits both. None when nothing needs cutting or `max_lines` is 0.
std::optional<Elided> elide_to_width(TextSystem& system, const TextSpec& spec,
                                     const text::paragraph::Paragraph& full, float scale, float width,
                                     float height);

// A text node's layout as the runtime keeps it: built at `width` points (wrapping when the
// spec wraps), truncated when it must fit one line and doesn't, else cut to its line limit.
struct NodeText {
    LayoutRc layout;
    std::optional<Elision> elision;
};
NodeText lay_out_node_text(TextSystem& system, TextSpec& spec, float width, float height, float scale);

} // namespace quarn::runtime::text_layout
