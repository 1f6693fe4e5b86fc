/*
 * Replays a laid-out text from stored glyph items, so a redraw can append quads without resolving
 * each glyph again. glyphs_in_band_cached finds or makes an entry by layout address, ink hash and
 * render flags, builds each line the first time it falls in the band, and calls emit_glyph only
 * for items with no result for the current step. trim raises the frame counter that last_use is
 * measured against. Changes to entries must be matched in the bytes total, because trim evicts by
 * it.
 */
#include "quarn/quarn/text/glyph_runs.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::glyph_runs {

namespace {
constexpr std::uint32_t UNBUILT = 0xFFFFFFFFu;
} // namespace

// Two ink lists can share a hash, so the drawing code also compares the stored bytes.
std::uint64_t ink_hash(const std::vector<std::uint8_t>& ink) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : ink) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Clearing keeps the lists' capacity, so a reused spare entry needs fewer allocations.
void Entry::reset(std::size_t line_count) {
    lines.assign(line_count, {UNBUILT, 0});
    items.clear();
    runs.clear();
}

std::size_t Entry::estimate() const {
    std::size_t coords = 0;
    for (const RunRecord& r : runs)
        coords += r.font.coords.capacity();
    return 528 + ink.capacity() + 8 * lines.capacity() + ITEM_BYTES * items.capacity() +
           64 * runs.capacity() + 2 * coords;
}

// Takes ownership either way: an entry that isn't kept is destroyed on return. 40329 items
// (2097108 bytes) pass the size test, 40330 don't.
void GlyphRuns::offer_spare(std::unique_ptr<Entry> e) {
    if (e->items.capacity() * ITEM_BYTES > 2097152)
        return;
    if (!spare || spare->items.capacity() < e->items.capacity())
        spare = std::move(e);
}

void GlyphRuns::recount() {
    bytes = 0;
    for (const auto& [k, e] : entries)
        bytes += e->estimate();
}

bool GlyphRuns::holds(const void* layout) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& e) { return e.first.layout == layout; });
}

// The entry is moved out before its node is erased, so the recount waits until the loop has left
// no null pointers in the map.
template <class Pred>
void GlyphRuns::remove_where(Pred&& dead) {
    bool removed = false;
    for (auto it = entries.begin(); it != entries.end();) {
        if (dead(*it)) {
            offer_spare(std::move(it->second));
            it = entries.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        recount();
}

void GlyphRuns::drop(const void* layout) {
    remove_where([&](const auto& e) { return e.first.layout == layout; });
}

void GlyphRuns::trim() {
    ++frame;
    // Freed before expired entries can fill the slot again, so an unclaimed spare lasts until the
    // next trim at most.
    spare.reset();
    remove_where([](const auto& e) { return e.second->layout.expired(); });
    if (entries.size() <= TRIM_ENTRIES && bytes <= TRIM_BYTES)
        return;
    // Eviction goes by last use, an order the map can't give. It continues below the trigger: 4097
    // small entries lose their oldest 1025, leaving 3072.
    std::vector<std::pair<std::uint64_t, Key>> order;
    order.reserve(entries.size());
    for (const auto& [k, e] : entries)
        order.push_back({e->last_use, k});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [use, key] : order) {
        if (bytes <= KEEP_BYTES && entries.size() <= KEEP_ENTRIES)
            break;
        auto it = entries.find(key);
        bytes -= std::min(bytes, it->second->estimate());
        entries.erase(it);
    }
}

} // namespace quarn::text::glyph_runs

namespace quarn::text::text_system {

glyph_runs::GlyphRuns& TextSystem::glyph_runs() {
    if (!glyph_runs_)
        glyph_runs_ = std::make_unique<glyph_runs::GlyphRuns>();
    return *glyph_runs_;
}

void TextSystem::trim_glyph_runs() { glyph_runs().trim(); }

void TextSystem::drop_glyph_runs(const Layout& layout) {
    if (glyph_runs_)
        glyph_runs_->drop(&layout);
}

} // namespace quarn::text::text_system

namespace quarn::text::emit {

void glyphs_in_band_cached(TextSystem& ts, const std::shared_ptr<const Layout>& layout, Origin origin,
                           bool with_offsets, std::vector<GlyphQuad>& out, float scale, float band_top,
                           float band_bottom) {
    using namespace glyph_runs;
    if (!layout)
        return;
    GlyphRuns& cache = ts.glyph_runs();
    glyph_cache::GlyphCache& glyphs = ts.glyphs();
    const std::vector<std::uint8_t>& ink = glyphs.ink_levels();
    const Key key{layout.get(), ink_hash(ink), glyphs.render_flags()};
    const std::uint64_t stamp = glyphs.atlas().stamp_counter();
    const auto lines = layout->lines();

    auto found = cache.entries.find(key);
    Entry* e = nullptr;
    std::size_t before = 0;
    // An address can be reused after a layout dies, so a key match counts only if the weak pointer
    // still locks to this layout.
    if (found == cache.entries.end() || found->second->layout.lock() != layout) {
        std::unique_ptr<Entry> fresh = cache.spare ? std::move(cache.spare) : std::make_unique<Entry>();
        if (found != cache.entries.end()) {
            before = found->second->estimate();
            found->second = std::move(fresh); // a new layout at a dead one's address
            e = found->second.get();
        } else {
            e = cache.entries.emplace(key, std::move(fresh)).first->second.get();
        }
        e->layout = layout;
        e->ink = ink;
        e->atlas_stamp = stamp;
        e->scale = scale;
        e->with_offsets = with_offsets;
        e->reset(lines.size());
    } else {
        e = found->second.get();
        before = e->estimate();
        // Scale and offsets aren't in the key, so an entry holds one form at a time. In the same
        // form it starts over only when lines built by earlier draws have passed MAX_ITEMS.
        if (e->scale == scale && e->with_offsets == with_offsets && e->ink == ink) {
            if (e->items.size() > MAX_ITEMS)
                e->reset(lines.size());
        } else if (e->last_use + 1 < cache.frame) {
            // An entry last drawn in frame 5 can change form from frame 7. In frames 5 and 6
            // another form is drawn uncached, so two views of one text don't keep clearing each
            // other's items.
            e->scale = scale;
            e->with_offsets = with_offsets;
            e->ink = ink;
            e->reset(lines.size());
        } else {
            // In use this frame or the last in another form: draw without it.
            glyphs_in_band(ts, *layout, origin, with_offsets, out, scale, band_top, band_bottom);
            return;
        }
    }
    e->last_use = cache.frame;
    if (e->lines.size() != lines.size())
        e->reset(lines.size());

    for (std::size_t li = first_line_in_band(*layout, band_top); li < lines.size(); ++li) {
        const paragraph::Line& line = lines[li];
        if (line.top > band_bottom)
            break;
        auto& range = e->lines[li];
        if (range.first == UNBUILT) {
            // Ranges are indices because items may reallocate as lines are added. A line without
            // glyphs gets equal ends and still counts as built.
            range.first = static_cast<std::uint32_t>(e->items.size());
            std::uint32_t last_run = UINT32_MAX;
            for_each_line_glyph(
                *layout, line,
                [&](std::uint32_t run, const paragraph::Glyph& g, float pen, std::uint32_t offset) {
                    // The record carries this line's baseline, so a run spanning two lines gets
                    // two records.
                    if (run != last_run) {
                        e->runs.push_back({glyph_cache::run_font(layout->runs()[run]), line.baseline});
                        last_run = run;
                    }
                    Item it;
                    it.glyph = g.id;
                    it.pen = pen;
                    it.dx = g.x;
                    it.dy = g.y;
                    it.text_offset = with_offsets ? offset : 0;
                    it.run = static_cast<std::uint16_t>(e->runs.size() - 1);
                    e->items.push_back(it);
                });
            range.second = static_cast<std::uint32_t>(e->items.size());
        }
        // A changed stamp voids the slots of the whole entry, not just this line. The stamp was
        // read once for the call, so this pass runs at most once per draw.
        if (e->atlas_stamp != stamp) {
            for (Item& it : e->items)
                it.state = GlyphState::Unresolved;
            e->atlas_stamp = stamp;
        }
        std::uint32_t placed_run = UINT32_MAX;
        LinePlacement place(origin, scale, 0.0f);
        for (std::uint32_t i = range.first; i < range.second; ++i) {
            Item& it = e->items[i];
            const RunRecord& rr = e->runs[it.run];
            if (it.run != placed_run) {
                placed_run = it.run;
                place = LinePlacement(origin, scale, rr.baseline);
            }
            const float x = place.x(it.pen, it.dx);
            const float y = place.y(it.dy);
            glyph_cache::Subpixel sp{it.pixel_x, it.step};
            // An unchanged x can reuse pixel_x and step because the entry is held to one scale.
            if (x != it.last_x || it.state == GlyphState::Unresolved)
                sp = glyph_cache::subpixel(rr.font.size * scale, x);
            // A move that keeps the step reuses the slot at a new pixel_x. y isn't tested, since
            // the quad rounds it to a whole pixel. The slot is marked here because this path skips
            // emit_glyph.
            if (it.state == GlyphState::SlotCached && it.step == sp.step) {
                glyphs.atlas().mark_used(it.slot);
                it.last_x = x;
                it.pixel_x = sp.pixel_x;
                glyph_cache::push_atlas_quad(out, it.slot, sp.pixel_x, y, it.text_offset, rr.font.brush);
                continue;
            }
            if (it.state == GlyphState::NoCoverage && it.step == sp.step) {
                it.last_x = x;
                it.pixel_x = sp.pixel_x;
                continue;
            }
            // emit_glyph gets the quad list and does its own appending. sp is fresh here: an
            // unchanged x with a known state has already taken a path above.
            const glyph_cache::EmitOutcome o =
                ts.emit_glyph(rr.font, it.glyph, x, y, it.text_offset, scale, out);
            if (o.kind == glyph_cache::EmitKind::Placed) {
                it.slot = o.slot;
                it.step = o.step;
                it.state = GlyphState::SlotCached;
                it.last_x = x;
                it.pixel_x = sp.pixel_x;
            } else if (o.kind == glyph_cache::EmitKind::Blank) {
                it.step = o.step;
                it.state = GlyphState::NoCoverage;
                it.last_x = x;
                it.pixel_x = sp.pixel_x;
            } else {
                // Nothing is kept to replay, so the next draw asks emit_glyph again.
                it.state = GlyphState::Unresolved;
            }
        }
    }
    // Only this entry's change is applied: a new one adds its whole estimate, a replaced one the
    // difference from the entry it displaced.
    const std::size_t after = e->estimate();
    cache.bytes = after >= before ? cache.bytes + (after - before)
                                  : cache.bytes - std::min(cache.bytes, before - after);
}

} // namespace quarn::text::emit
