#include "quarn/quarn/render/damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quarn/quarn/render/backdrop.hpp"
#include "quarn/quarn/render/layers.hpp"
#include "quarn/quarn/render/num.hpp"

namespace quarn::render::damage {

namespace {

using FBox = layers::Box;

constexpr FBox NOTHING{INFINITY, INFINITY, -INFINITY, -INFINITY};

FBox cut(FBox a, FBox b) {
    return {num::max(a.x0, b.x0), num::max(a.y0, b.y0), num::min(a.x1, b.x1), num::min(a.y1, b.y1)};
}

FBox grown(FBox b, float m) { return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m}; }

void add(FBox& into, FBox b) {
    if (b.empty())
        return;
    into = {num::min(into.x0, b.x0), num::min(into.y0, b.y0), num::max(into.x1, b.x1),
            num::max(into.y1, b.y1)};
}

// A clip rectangle as a box; one with a NaN edge cuts nothing (what it hides is not known).
FBox clip_box(F4 c) {
    if (c.x != c.x || c.y != c.y || c.z != c.z || c.w != c.w)
        return {-INFINITY, -INFINITY, INFINITY, INFINITY};
    return {c.x, c.y, c.z, c.w};
}

FBox rect_box(F4 r) { return {r.x, r.y, r.x + r.z, r.y + r.w}; }

// The quad the uber program's vertex stage draws for a record (before its clip), as it grows
// the record's rect by the kind's margin; nothing for records that are not shaded.
FBox quad(const Instance& in) {
    const float k = in.params.y;
    if (k > 12.5f && k < 13.5f)
        return grown(rect_box(in.rect), 1); // a backdrop blur's panel, drawn by its own pass
    if (k > 11.5f || (k > 8.5f && k < 9.5f))
        return NOTHING;
    const float z = num::max(in.params.z, 0.0f);
    float margin = 1 + 2 * z;
    if (k > 0.5f && k < 1.5f)
        margin = 1 + 3 * z;
    else if (k > 1.5f && k < 2.5f)
        margin = 0;
    else if ((k > 2.5f && k < 3.5f) || (k > 4.5f && k < 10.5f))
        margin = 1;
    const FBox q = grown(rect_box(in.rect), margin);
    if (k > 1.5f && k < 2.5f && in.params.x != 0.0f)
        return layers::turned(q, in.params.x, in.rect.x + in.rect.z * 0.5f, in.rect.y + in.rect.w * 0.5f);
    return q;
}

// A layer as it carries what is drawn inside it out to its parent.
struct Open {
    int32_t record = -1;
    float spread = 0; // a blur's reach
    bool turned = false;
    float angle = 0, px = 0, py = 0;
    FBox clip;
    FBox extent = NOTHING; // everything it holds, on the target
};

Open open_layer(const Instance& in, int32_t record) {
    Open o;
    o.record = record;
    const float blur = num::clamp(in.params.z, 0.0f, 64.0f);
    if (blur > 0) {
        // The taps reach 3 × blur; a reduced blur adds its area average and the enlarging
        // filter, a reduced texel each.
        const float factor = num::clamp(blur / 3, 1.0f, 8.0f);
        o.spread = std::ceil(3 * blur + 3 * factor) + 2;
    }
    o.angle = in.border.y;
    o.turned = o.angle != 0.0f && std::isfinite(o.angle);
    o.px = in.border.z;
    o.py = in.border.w;
    o.clip = clip_box(in.clip);
    return o;
}

FBox through(FBox b, const Open& o) {
    if (b.empty())
        return b;
    if (o.spread > 0)
        b = grown(b, o.spread);
    if (o.turned)
        b = layers::turned(b, o.angle, o.px, o.py);
    return cut(b, o.clip);
}

// Out through every open layer, innermost first.
FBox carried(FBox b, std::span<const Open> open) {
    for (size_t k = open.size(); k-- > 0;)
        b = through(b, open[k]);
    return b;
}

// Whole pixels of the target the box touches, with a pixel to spare for rounding.
Box pixels(FBox b, uint32_t width, uint32_t height) {
    if (!(b.x1 > b.x0 && b.y1 > b.y0)) // NaN too
        return {};
    const auto at = [](float v, uint32_t side) { return int32_t(num::clamp(v, 0.0f, float(side))); };
    return {at(std::floor(b.x0) - 1, width), at(std::floor(b.y0) - 1, height), at(std::ceil(b.x1) + 1, width),
            at(std::ceil(b.y1) + 1, height)};
}

uint64_t hash(const Instance& in) {
    uint64_t words[16];
    std::memcpy(words, &in, sizeof words);
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t w : words) {
        h ^= w;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    }
    return h;
}

bool same(const Instance& a, const Instance& b) { return std::memcmp(&a, &b, sizeof(Instance)) == 0; }

// Atlas rows a record samples: its texel origin's row through its last row, with the row below
// for filtering; none for records without texels of their own.
bool reads(const Instance& in, const Written& written) {
    const float k = in.params.y;
    const std::vector<Rows>* pages = nullptr;
    float page = 0, top = in.uv.y, rows = 0;
    if (k > 1.5f && k < 2.5f) {
        pages = &written.glyph;
        page = in.params.z;
        rows = in.uv.z > 0 ? in.uv.w : in.rect.w;
    } else if (k > 6.5f && k < 7.5f) {
        pages = &written.image;
        page = in.params.x;
        rows = in.uv.w;
    } else {
        return false;
    }
    const uint32_t p = num::round_u32(page);
    if (p >= pages->size())
        return false; // a page the frame doesn't have draws from no texels that changed
    const Rows r = (*pages)[p];
    if (r.begin >= r.end)
        return false;
    const float first = std::floor(top) - 1, last = std::ceil(top + num::max(rows, 0.0f)) + 1;
    if (!(first == first && last == last))
        return true;
    return !(last < float(r.begin) || first >= float(r.end));
}

} // namespace

Box unite(Box a, Box b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box intersect(Box a, Box b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool overlaps(Box a, Box b) { return !intersect(a, b).empty(); }

Reach reach(std::span<const Instance> list, uint32_t width, uint32_t height) {
    Reach r;
    r.width = width;
    r.height = height;
    r.boxes.resize(list.size());
    r.scope.assign(list.size(), -1);
    r.blurs.assign(list.size(), false);
    std::vector<Open> open;
    std::vector<FBox> layer_boxes(list.size(), NOTHING);
    const auto close = [&](int32_t end) {
        Open o = open.back();
        open.pop_back();
        const Box b = pixels(o.extent, width, height);
        r.boxes[size_t(o.record)] = b;
        if (end >= 0) {
            r.boxes[size_t(end)] = b;
            r.scope[size_t(end)] = o.record;
        }
        if (!open.empty())
            add(open.back().extent, o.extent);
    };
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Instance& in = list[i];
        const float k = in.params.y;
        r.scope[i] = open.empty() ? -1 : open.back().record;
        if (in.kind() == LAYER) {
            Open o = open_layer(in, int32_t(i));
            r.blurs[i] = o.spread > 0;
            open.push_back(o);
            // The layer's own rect is where it is painted, inside itself.
            add(open.back().extent, carried(cut(rect_box(in.rect), clip_box(in.clip)), open));
            continue;
        }
        if (in.kind() == ScopeEnd) {
            if (!open.empty())
                close(int32_t(i));
            continue;
        }
        const FBox b = carried(cut(quad(in), clip_box(in.clip)), open);
        r.boxes[i] = pixels(b, width, height);
        if (!open.empty())
            add(open.back().extent, b);
        if (k > 12.5f && k < 13.5f)
            if (const auto plan = backdrop::plan(in, width, height))
                r.backdrops.push_back(
                    pixels(carried({plan->region.x, plan->region.y, plan->region.z, plan->region.w}, open),
                           width, height));
    }
    while (!open.empty())
        close(-1);
    return r;
}

std::vector<Box> changed(std::span<const Instance> before, const Reach& before_reach,
                         std::span<const Instance> after, const Reach& after_reach, const Written& written,
                         std::vector<int32_t>* kept) {
    const size_t n = before.size(), m = after.size();
    const Box whole{0, 0, int32_t(after_reach.width), int32_t(after_reach.height)};
    if (before_reach.boxes.size() != n || after_reach.boxes.size() != m ||
        before_reach.width != after_reach.width || before_reach.height != after_reach.height) {
        if (kept)
            kept->assign(m, -1);
        return {whole};
    }
    // The new record each old one is kept as, and back.
    std::vector<int32_t> kept_as(n, -1), kept_from(m, -1);
    const auto keep = [&](size_t i, size_t j) {
        kept_as[i] = int32_t(j);
        kept_from[j] = int32_t(i);
    };
    size_t head = 0;
    while (head < n && head < m && same(before[head], after[head])) {
        keep(head, head);
        ++head;
    }
    size_t tail = 0;
    while (tail < n - head && tail < m - head && same(before[n - 1 - tail], after[m - 1 - tail])) {
        keep(n - 1 - tail, m - 1 - tail);
        ++tail;
    }
    const size_t old_end = n - tail, new_end = m - tail;
    if (old_end - head == new_end - head) {
        // As many records between the kept ends: changed in place, record by record.
        for (size_t i = head; i < old_end; ++i)
            if (same(before[i], after[i]))
                keep(i, i);
    } else {
        // Records came or went: walk both lists, and past a difference look a little way
        // ahead in each for the nearest place where a few records agree again.
        std::vector<uint64_t> ho(old_end - head), hn(new_end - head);
        for (size_t i = head; i < old_end; ++i)
            ho[i - head] = hash(before[i]);
        for (size_t j = head; j < new_end; ++j)
            hn[j - head] = hash(after[j]);
        const auto eq = [&](size_t i, size_t j) {
            return ho[i - head] == hn[j - head] && same(before[i], after[j]);
        };
        const auto agree = [&](size_t i, size_t j) {
            for (size_t d = 0; d < 3 && i + d < old_end && j + d < new_end; ++d)
                if (!eq(i + d, j + d))
                    return false;
            return true;
        };
        constexpr size_t AHEAD = 128;
        size_t i = head, j = head;
        while (i < old_end && j < new_end) {
            if (eq(i, j)) {
                keep(i++, j++);
                continue;
            }
            bool found = false;
            for (size_t d = 1; d <= AHEAD && !found; ++d) {
                if (j + d < new_end && agree(i, j + d)) {
                    j += d;
                    found = true;
                } else if (i + d < old_end && agree(i + d, j)) {
                    i += d;
                    found = true;
                }
            }
            if (!found) {
                ++i;
                ++j;
            }
        }
    }
    // A record kept inside another layer than before is not kept: its layer decides how it is
    // drawn. Layers come before what they hold, so one pass in order settles it.
    for (size_t j = 0; j < m; ++j) {
        const int32_t i = kept_from[j];
        if (i < 0)
            continue;
        const int32_t sj = after_reach.scope[j], si = before_reach.scope[size_t(i)];
        const bool same_layer = (sj < 0 && si < 0) || (sj >= 0 && si >= 0 && kept_from[size_t(sj)] == si);
        if (!same_layer) {
            kept_from[j] = -1;
            kept_as[size_t(i)] = -1;
        }
    }

    std::vector<Box> out;
    // A blurred layer with a change anywhere inside is redrawn whole, in both frames: its
    // target may have moved, and the reduced blur's grid with it.
    std::vector<bool> old_whole(n, false), new_whole(m, false);
    const auto mark = [&](const Reach& r, std::vector<bool>& whole_layer, size_t at) {
        for (int32_t s = r.scope[at]; s >= 0 && !whole_layer[size_t(s)]; s = r.scope[size_t(s)])
            if (r.blurs[size_t(s)])
                whole_layer[size_t(s)] = true;
    };
    for (size_t i = 0; i < n; ++i)
        if (kept_as[i] < 0) {
            out.push_back(before_reach.boxes[i]);
            mark(before_reach, old_whole, i);
        }
    for (size_t j = 0; j < m; ++j)
        if (kept_from[j] < 0 || reads(after[j], written)) {
            out.push_back(after_reach.boxes[j]);
            mark(after_reach, new_whole, j);
        }
    for (size_t i = 0; i < n; ++i)
        if (old_whole[i]) {
            out.push_back(before_reach.boxes[i]);
            if (kept_as[i] >= 0)
                out.push_back(after_reach.boxes[size_t(kept_as[i])]);
        }
    for (size_t j = 0; j < m; ++j)
        if (new_whole[j]) {
            out.push_back(after_reach.boxes[j]);
            if (kept_from[j] >= 0)
                out.push_back(before_reach.boxes[size_t(kept_from[j])]);
        }
    std::erase_if(out, [](const Box& b) { return b.empty(); });
    if (kept)
        *kept = std::move(kept_from);
    return out;
}

namespace {

Box near(Box b, int32_t d) { return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d}; }

bool contains(Box outer, Box inner) {
    return inner.empty() ||
           (outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1);
}

// Boxes this close (pixels) or overlapping are drawn as one.
constexpr int32_t NEAR = 16;

// Merges overlapping boxes until none overlap; true when any merged.
bool merge_overlapping(std::vector<Box>& boxes) {
    bool any = false;
    for (bool again = true; again;) {
        again = false;
        for (size_t a = 0; a < boxes.size() && !again; ++a)
            for (size_t b = a + 1; b < boxes.size() && !again; ++b)
                if (overlaps(boxes[a], boxes[b])) {
                    boxes[a] = unite(boxes[a], boxes[b]);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(b));
                    again = any = true;
                }
    }
    return any;
}

// Merges the two boxes whose union adds the fewest pixels.
void merge_cheapest(std::vector<Box>& boxes) {
    size_t best_a = 0, best_b = 1;
    int64_t best = INT64_MAX;
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const int64_t growth = unite(boxes[a], boxes[b]).area() - boxes[a].area() - boxes[b].area();
            if (growth < best) {
                best = growth;
                best_a = a;
                best_b = b;
            }
        }
    boxes[best_a] = unite(boxes[best_a], boxes[best_b]);
    boxes.erase(boxes.begin() + std::ptrdiff_t(best_b));
}

} // namespace

std::vector<Box> settle(std::vector<Box> boxes, std::span<const Box> backdrops, uint32_t width,
                        uint32_t height, std::size_t most) {
    most = std::max<std::size_t>(most, 1);
    const Box target{0, 0, int32_t(width), int32_t(height)};
    // Gathered into a few boxes as they come: thousands of records may have moved.
    constexpr std::size_t GATHER = 16;
    std::vector<Box> out;
    for (Box b : boxes) {
        b = intersect(b, target);
        if (b.empty())
            continue;
        bool merged = false;
        for (Box& o : out)
            if (overlaps(near(o, NEAR), b)) {
                o = unite(o, b);
                merged = true;
                break;
            }
        if (!merged)
            out.push_back(b);
        if (out.size() > GATHER)
            merge_cheapest(out);
    }
    for (bool again = true; again;) {
        again = false;
        merge_overlapping(out);
        for (Box region : backdrops) {
            region = intersect(region, target);
            if (region.empty())
                continue;
            for (Box& o : out)
                if (overlaps(o, region) && !contains(o, region)) {
                    o = unite(o, region);
                    again = true;
                }
        }
        if (!again && out.size() > most) {
            merge_cheapest(out);
            again = true;
        }
    }
    // Pieces that fill most of what they span are drawn as one: a pass over every record costs
    // more than the few pixels between them.
    int64_t area = 0;
    Box bound;
    for (const Box& o : out) {
        area += o.area();
        bound = unite(bound, o);
    }
    if (out.size() > 1 && bound.area() * 4 <= area * 5)
        out = {bound};
    return out;
}

} // namespace quarn::render::damage
