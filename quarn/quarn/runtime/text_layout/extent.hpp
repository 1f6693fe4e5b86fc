#pragma once
// Where a laid-out text sits inside its node.

#include "quarn/quarn/text/el_text.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::text_layout {

// A node's box and the insets of its content, in points.
struct NodeBox {
    float x = 0, y = 0, width = 0, height = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The drawn text's rectangle (points) and the content origin it is drawn from.
struct TextExtent {
    float x = 0, y = 0, width = 0, height = 0;
    float content_x = 0, content_y = 0;
    bool operator==(const TextExtent&) const = default;
};

// Text that doesn't wrap is aligned within the content box; the height is at least one line
// and at most the content box.
TextExtent text_extent(const NodeBox& box, const text::el_text::TextSpec& spec,
                       const text::paragraph::Paragraph& layout, float scale);

} // namespace quarn::runtime::text_layout
