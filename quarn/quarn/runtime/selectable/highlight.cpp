/*
 * Turns the line pieces of a selection into rounded rectangles appended to the frame's instance
 * list. push_selection looks back through recent instances for one of the same colour to extend,
 * then for a piece of another selection to join up with, and otherwise adds a plain box. List
 * order matters, since later instances count as painted on top. In these rectangles z is the width
 * and w the height.
 */
#include "quarn/quarn/runtime/selectable/highlight.hpp"

#include <algorithm>
#include <optional>

namespace quarn::runtime::selectable {

using render::F4;
using render::Instance;

namespace {

constexpr std::size_t SEARCH_DEPTH = 256;

Instance box_instance(F4 rect, const HighlightStyle& style) {
    float r = 2.0f * style.pixel_scale * style.scale;
    Instance in{};
    in.rect = rect;
    in.radii = {r, r, r, r};
    in.fill = style.fill;
    in.border = {};
    in.params = {0, 0, 0, 1};
    in.uv = {};
    in.clip = style.clip;
    in.fade = render::pack_fade(style.fades, style.clip, style.clip);
    return in;
}

F4 screen_box(const LineBox& b, const HighlightStyle& style) {
    float s = style.scale;
    return {style.origin.x + s * static_cast<float>(b.x0), style.origin.y + s * static_cast<float>(b.y0),
            s * static_cast<float>(b.x1 - b.x0), s * static_cast<float>(b.y1 - b.y0)};
}

// The height two rectangles share, negative when they are apart: y 0 and y 5, both 20 high, share
// 15.
float overlap(const F4& a, const F4& b) { return std::min(a.y + a.w, b.y + b.w) - std::max(a.y, b.y); }

bool other_colour(const Instance& in, const F4& fill) {
    return in.kind() == render::RoundedRect && in.fill != fill && in.fill.w > 0;
}

} // namespace

void push_selection(std::vector<Instance>& instances, std::span<const LineBox> boxes,
                    const HighlightStyle& style) {
    const float r = 2.0f * style.pixel_scale * style.scale;
    const float reach = 40.0f * style.pixel_scale * style.scale;
    for (const auto& line : boxes) {
        F4 box = screen_box(line, style);
        const std::size_t floor = instances.size() > SEARCH_DEPTH ? instances.size() - SEARCH_DEPTH : 0;

        std::optional<std::size_t> target;
        for (std::size_t i = instances.size(); i-- > floor;) {
            const Instance& t = instances[i];
            // A target may end up to 1 pixel past the box's left edge or up to `reach` before it:
            // one ending at 110 is 20 short of a box at 130. Heights of 20 and 16 must share more
            // than 9.6.
            float gap = box.x - (t.rect.x + t.rect.z);
            if (t.kind() == render::RoundedRect && t.fill == style.fill && t.clip == style.clip &&
                t.radii == F4{r, r, r, r} && gap >= -1.0f && gap <= reach &&
                overlap(t.rect, box) > 0.6f * std::min(t.rect.w, box.w)) {
                target = i;
                break;
            }
        }

        if (target) {
            // Position is not compared: one visible rectangle of another colour anywhere after the
            // target is enough to rule out growing it.
            bool covered =
                std::any_of(instances.begin() + static_cast<std::ptrdiff_t>(*target) + 1, instances.end(),
                            [&](const Instance& in) { return other_colour(in, style.fill); });
            F4 t = instances[*target].rect;
            float top = std::min(t.y, box.y);
            float height = std::max(t.y + t.w, box.y + box.w) - top;
            if (!covered) {
                // Growing in place keeps one instance per line.
                Instance& grown = instances[*target];
                grown.rect.y = top;
                grown.rect.w = height;
                // The width runs from the target's own left edge and so fills the gap: a target
                // from 10 to 110 and a box from 130 to 180 make it 170 wide.
                grown.rect.z = std::max(t.x, box.x + box.z) - t.x;
                continue;
            }
            // Another colour was painted over the target since: a new piece from its edge.
            float x = std::min(t.x + t.z, box.x);
            instances.push_back(box_instance({x, top, box.x + box.z - x, height}, style));
            continue;
        }

        // A piece of another selection just left of this one: start where it starts, so the
        // two leave no seam.
        for (std::size_t i = instances.size(); i-- > floor;) {
            const Instance& o = instances[i];
            // The height limit leaves out much taller rectangles: for a box 20 high, up to 36
            // passes. A piece from 100 to 140 then makes a box from 130 to 200 start at 100.
            if (other_colour(o, style.fill) && o.rect.x >= box.x - reach && o.rect.x < box.x &&
                o.rect.x + o.rect.z > box.x && o.rect.w <= 1.8f * box.w &&
                overlap(o.rect, box) > 0.6f * box.w) {
                float top = std::min(o.rect.y, box.y);
                float bottom = std::max(o.rect.y + o.rect.w, box.y + box.w);
                box = {o.rect.x, top, box.x + box.z - o.rect.x, bottom - top};
                break;
            }
        }
        instances.push_back(box_instance(box, style));
    }
}

void push_field_selection(std::vector<Instance>& instances, std::span<const LineBox> boxes,
                          const HighlightStyle& style) {
    for (const auto& line : boxes)
        instances.push_back(box_instance(screen_box(line, style), style));
}

} // namespace quarn::runtime::selectable
