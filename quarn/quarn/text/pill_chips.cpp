/*
 * Works out, line by line, the rounded rectangles behind pills and where their icons go. The
 * marked boxes of a line are gathered first, and their ids tell which pill starts or ends there;
 * the pill's text on that line then sets the span and height. Pills that start on the line are
 * handled first and noted, so the second pass adds only those carried over from an earlier line.
 * Results are appended to the caller's vectors.
 */
#include "quarn/quarn/text/pill_chips.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::pill_chips {

namespace {

constexpr std::uint64_t MARK = text_system::PILL_MARK;

// The part of a line's text that overlaps a pill: leftmost run x, rightmost run end, and the
// tallest ascent and descent.
struct Overlap {
    bool any = false;
    // The infinities let the first matching item set both edges; they mean nothing while any is
    // false.
    float left = INFINITY, right = -INFINITY, ascent = 0.0f, descent = 0.0f;
};

// Ranges are half-open text offsets, so a run that ends exactly where the pill starts does not
// count. An item counts with its full width even if the pill covers just part of it.
Overlap overlap(const Layout& layout, const paragraph::Line& line, std::uint32_t start, std::uint32_t end) {
    Overlap o;
    for (const paragraph::LineItem& it : line.items) {
        if (it.is_box || it.cluster_start >= it.cluster_end)
            continue;
        const paragraph::Run& r = layout.runs()[it.index];
        std::uint32_t s = r.start_of(r.clusters[it.cluster_start]),
                      e = r.end_of(r.clusters[it.cluster_end - 1]);
        if (e <= start || s >= end)
            continue;
        o.any = true;
        o.left = std::min(o.left, it.x);
        o.right = std::max(o.right, it.x + it.width);
        o.ascent = std::max(o.ascent, r.ascent);
        o.descent = std::max(o.descent, std::abs(r.descent));
    }
    return o;
}

} // namespace

std::vector<ChipBox> collect_chip_runs(const Layout& layout, const paragraph::Line& line) {
    std::vector<ChipBox> out;
    for (const paragraph::LineItem& it : line.items) {
        if (!it.is_box)
            continue;
        std::uint64_t id = layout.boxes()[it.index].id;
        if (id & MARK)
            out.push_back({id, it.x, it.width});
    }
    return out;
}

// The low bit is 0 on a start box: pill 3 has 6 below the mark for its start and 7 for its end,
// and dropping the mark and shifting gives 3 back.
std::vector<std::pair<std::uint32_t, ChipBox>> collect_chip_starts(std::span<const ChipBox> boxes) {
    std::vector<std::pair<std::uint32_t, ChipBox>> out;
    for (const ChipBox& b : boxes)
        if (!(b.id & 1))
            out.push_back({static_cast<std::uint32_t>((b.id & ~MARK) >> 1), b});
    return out;
}

void pill_chips(const Layout& layout, std::span<const el_text::Pill> pills, Origin origin,
                color::Color default_fill, std::vector<DecoRect>& out, std::vector<PillIcon>& icons, float a,
                float b) {
    if (pills.empty() || layout.lines().empty())
        return;
    const float m = b * std::max(0.36f * a, 3.0f);
    const float l = b * std::max(0.12f * a, 1.5f);
    const float fallback_ascent = 0.95f * a * b, fallback_descent = 0.25f * a * b;
    // Whole pixels, at least 1: font size 14 at scale 2 gives 2 × 13 = 26.
    const std::uint32_t g = static_cast<std::uint32_t>(std::max(std::round(b * std::round(0.95f * a)), 1.0f));

    for (const paragraph::Line& line : layout.lines()) {
        std::vector<ChipBox> boxes = collect_chip_runs(layout, line);
        const float line_right = line.x + line.width;
        auto end_box = [&](std::uint32_t pill) -> const ChipBox* {
            for (const ChipBox& c : boxes)
                if (c.id == (MARK | (std::uint64_t{pill} << 1) | 1))
                    return &c;
            return nullptr;
        };
        auto chip = [&](const el_text::Pill& pill, float k, float d, float n, float o) {
            DecoRect r;
            r.x = std::round(k + origin.x);
            r.y = std::round(line.baseline + origin.y - n - b);
            r.w = std::round(std::max(d - k, 0.0f));
            // Top and bottom are rounded before subtracting, so both edges fall on whole pixels.
            // Edges at 5.7 and 24.5 give a chip from 6 that is 19 high.
            r.h = std::round(b + o + line.baseline + origin.y) - r.y;
            r.fill = pill.fill.value_or(default_fill);
            r.radius = std::min(5 * b, r.h / 2);
            out.push_back(r);
            return r;
        };
        std::vector<bool> started(pills.size(), false);
        for (const auto& [number, start] : collect_chip_starts(boxes)) {
            if (number >= pills.size())
                continue;
            started[number] = true;
            const el_text::Pill& pill = pills[number];
            Overlap o = overlap(layout, line, pill.start, pill.end);
            const ChipBox* end = end_box(number);
            const float x = start.x, wb = start.width;
            float k, d;
            bool bare = false;
            if (o.any) {
                // The start box touches the text's right edge, so the chip is mirrored: padding
                // goes left of the text and the icon to the right end.
                bare = std::abs(x - o.right) < 1.0f;
                k = bare ? o.left - m : std::max(o.left - wb + l, x + l);
                // An end box touching the text closes the chip l short of the box's far edge.
                // Without any end box, and if not bare, the pill runs on and the chip reaches the
                // line's right edge.
                if (end && std::abs(end->x - o.right) < 1.0f)
                    d = end->x + end->width - l;
                else if (bare)
                    d = x + wb - l;
                else if (end)
                    d = o.right + m;
                else
                    d = line_right;
            } else {
                k = x + l;
                d = end ? end->x + end->width - l : line_right;
            }
            // With no pill text on this line the ascent stays zero, and heights derived from the
            // font size are used.
            bool fallback = o.ascent == 0.0f;
            DecoRect r = chip(pill, k, d, fallback ? fallback_ascent : o.ascent,
                              fallback ? fallback_descent : o.descent);
            if (pill.icon) {
                PillIcon ic;
                ic.source = pill.icon;
                ic.side = g;
                ic.x = bare ? r.x + r.w - m - static_cast<float>(g) : r.x + m;
                ic.y = std::round((r.y + (r.y + r.h) - static_cast<float>(g)) / 2);
                ic.text_color = pill.text_color;
                icons.push_back(ic);
            }
        }
        // Pills carried over from the previous line.
        for (std::size_t i = 0; i < pills.size(); ++i) {
            const el_text::Pill& pill = pills[i];
            // A pill that ends exactly at the line's first offset is not carried over.
            if (started[i] || !(pill.start < line.start && line.start < pill.end))
                continue;
            Overlap o = overlap(layout, line, pill.start, pill.end);
            if (!o.any)
                continue;
            const ChipBox* end = end_box(static_cast<std::uint32_t>(i));
            float k = std::min(o.left, line.x);
            float d;
            if (end && std::abs(end->x - o.right) < 1.0f)
                d = end->x + end->width - l;
            else if (end)
                d = o.right + m;
            else
                d = line_right;
            chip(pill, k, d, o.ascent, o.descent);
        }
    }
}

} // namespace quarn::text::pill_chips
