/*
 * Sizes a text node in one of two ways: a piece of a shared run reads its width off the run's
 * cached layout, and other text gets a layout of its own. Layouts are in scaled pixels, so width
 * limits are multiplied by the scale and results divided by it. Dimensions already known are
 * returned unchanged.
 */
#include "quarn/quarn/text/node_size.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::text::node_size {

namespace {

float line_height(const el_text::TextStyle& style) {
    return style.line_height > 0 ? style.line_height : 1.25f * style.size;
}

} // namespace

Size size_text_node(text_system::TextSystem& system, el_text::TextSpec& spec, Known known,
                    Available available, float scale) {
    if (spec.advance_in && spec.advance_in->text) {
        const el_text::AdvanceIn& a = *spec.advance_in;
        const auto run = system.run_layout(run::RunText{a.text, a.key}, spec.style, scale);
        Size out{known.width.value_or(0.0f), known.height.value_or(0.0f)};
        const auto& pieces = run->pieces;
        // The search needs pieces sorted by offset. A piece's width is the distance to the next
        // piece's x, so the last entry can only serve as an end.
        const auto it = std::lower_bound(pieces.begin(), pieces.end(), a.offset,
                                         [](const run::Piece& p, std::uint64_t o) { return p.offset < o; });
        // A piece no cluster starts in has no x: it takes no room.
        if (it != pieces.end() && it->offset == a.offset && it + 1 != pieces.end() && std::isfinite(it->x) &&
            std::isfinite((it + 1)->x)) {
            if (!known.width)
                out.width = std::max(0.0f, ((it + 1)->x - it->x) / scale);
            if (!known.height)
                out.height =
                    std::ceil(std::max(run->layout->height(), scale * line_height(spec.style))) / scale;
        }
        return out;
    }
    std::optional<float> max_width;
    // Max-content and text that doesn't wrap leave the limit unset; min-content sets it to 0.
    if (spec.wrap) {
        if (known.width)
            max_width = *known.width * scale;
        else if (available.kind == Available::Kind::Definite)
            max_width = available.width * scale;
        else if (available.kind == Available::Kind::MinContent)
            max_width = 0.0f;
    }
    const auto layout = system.layout_for_spec(spec, max_width, text::TextAlign::Start, scale);
    Size out;
    if (known.width) {
        out.width = *known.width;
    } else {
        // 20.0005 pixels give 20 and 20.5 give 21, which at scale 2 is 10.5 points.
        out.width = std::ceil(layout->width() - 0.001f) / scale;
        if (available.kind == Available::Kind::Definite &&
            (spec.truncate || spec.truncate_fade || spec.max_lines > 0))
            out.width = std::min(out.width, available.width);
    }
    if (known.height) {
        out.height = *known.height;
    } else {
        float px = std::ceil(std::max(layout->height(), scale * line_height(spec.style)));
        const auto lines = layout->lines();
        if (spec.max_lines > 0 && lines.size() > spec.max_lines) {
            // The bottom of the last allowed line caps the height, even below the one-line minimum
            // taken above.
            const auto& last = lines[spec.max_lines - 1];
            px = std::min(px, std::ceil(last.top + last.height));
        }
        out.height = px / scale;
    }
    return out;
}

} // namespace quarn::text::node_size
