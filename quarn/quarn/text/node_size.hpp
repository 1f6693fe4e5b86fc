#pragma once
// The size of a text node in the runtime's layout pass: the layout engine's leaf measure for a
// node that shows a text record, in points.

#include <optional>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::node_size {

// What the layout engine offers as the width: a definite width (points), the min-content probe
// or max-content sizing.
struct Available {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float width = 0.0f;
};

// Dimensions the layout engine already knows (points).
struct Known {
    std::optional<float> width;
    std::optional<float> height;
};

using Size = geometry::Size;

// A piece of a shared run text is as wide as its grapheme and one line tall. Other text is laid
// out at the scale, wrapping text to the known or offered width; the width rounds up to whole
// pixels (a 0.001-pixel overshoot is forgiven) and stays within a definite offer when the text
// truncates or has a line limit; the height is at least one line and, under a line limit, at
// most that many lines.
Size size_text_node(text_system::TextSystem& system, el_text::TextSpec& spec, Known known,
                    Available available, float scale);

} // namespace quarn::text::node_size
