/*
 * Turns an icon and a pixel side into a textured quad. The coverage is rasterised on first use and
 * put in the atlas under a key of body hash, view width and side, where later calls find it. An
 * icon that comes out blank is remembered as an empty entry, so it is not rasterised again.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/hash.hpp"
#include "quarn/quarn/text/svg_icon.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::text_system {

std::optional<glyph_cache::GlyphQuad> TextSystem::icon_quad(const icon::Icon* icon, std::uint32_t side,
                                                            float x, float y) {
    if (!icon || side == 0)
        return std::nullopt;
    // Equal icons share a slot whatever record holds them.
    std::uint64_t source = base::fnv1a64(icon->body);
    // The same body in a wider view box gives other pixels, so the width takes part in the key.
    source = (source ^ std::bit_cast<std::uint32_t>(icon->view_width)) * 0x100000001b3ull;
    atlas::Atlas& a = atlas();
    const atlas::IconKey key{source, side};
    std::optional<atlas::AtlasSlot> slot;
    if (auto found = a.icons.find(key); found != a.icons.end()) {
        if (!found->second)
            return std::nullopt;
        slot = found->second;
        a.mark_used(*slot);
    } else {
        std::vector<std::uint8_t> coverage = svg_icon::icon_coverage(*icon, side);
        bool blank = std::all_of(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c == 0; });
        if (blank) {
            a.icons.emplace(key, std::nullopt);
            return std::nullopt;
        }
        slot = a.insert(coverage, side, side, 0, 0);
        if (!slot)
            return std::nullopt; // not cached: the next frame tries again
        a.icons.emplace(key, slot);
    }
    glyph_cache::GlyphQuad q;
    q.x = std::round(x);
    q.y = std::round(y);
    q.w = static_cast<float>(slot->w);
    q.h = static_cast<float>(slot->h);
    q.u = static_cast<float>(slot->x);
    // Pages are stacked in v: y 10 on page 2 gives 10 + 2 * PAGE_SIDE.
    q.v = static_cast<float>(slot->y + std::uint32_t{slot->page} * atlas::PAGE_SIDE);
    return q;
}

} // namespace quarn::text::text_system
