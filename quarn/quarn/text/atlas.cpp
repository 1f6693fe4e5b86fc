/*
 * Packs coverage bitmaps into square pages and decides which page to reuse when none has room. An
 * insert tries the existing pages, then asks for a wiped or added one, and copies the pixels in
 * with a border. Packing states and pixel pages are parallel lists under one page index, so they
 * must grow and shrink together. Use marks set while a frame is built steer which page is given
 * up, and the start-of-frame step ages those marks and brings the page count back towards a
 * budget.
 */
#include "quarn/quarn/text/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/check.hpp"
#include "base/hash.hpp"

namespace quarn::text::atlas {

namespace {

// The shelf rule keeps column and row PAGE_SIDE − 1 free.
constexpr std::uint32_t LIMIT = PAGE_SIDE - 1;

// Holding at the maximum keeps a stamp from wrapping to 0, which would make the newest content
// look the oldest.
std::uint64_t inc_sat(std::uint64_t v) { return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1; }

// The clamp also keeps the shift below the mask's 32 bits, where a larger one would be undefined.
bool pinned_bit(std::uint32_t pinned, std::size_t page) {
    return (pinned >> std::min<std::size_t>(page, 31)) & 1;
}

} // namespace

std::size_t IconKeyHash::operator()(const IconKey& k) const {
    base::SipHasher h;
    h.write_u64(k.source);
    h.write_u32(k.side);
    return static_cast<std::size_t>(h.finish());
}

Atlas::Atlas() {
    state_.resize(1);
    state_[0].stamp = stamp_counter_;
}

// On an empty page a 10 × 12 glyph lands at (1, 1) and moves the cursor to 1 + 10 + 1 = 12. Once
// the row runs out, the next shelf opens at y = 1 + 12 + 1 = 14, below the tallest glyph and a
// free row.
bool Atlas::shelf(std::size_t page, std::uint32_t w, std::uint32_t h, std::uint32_t& x, std::uint32_t& y) {
    PageState& p = state_[page];
    if (p.cursor_x + w > LIMIT) {
        p.shelf_y = p.shelf_y + p.shelf_height + 1;
        p.cursor_x = 1;
        p.shelf_height = 0;
    }
    // Full means only that this height did not fit below; a lower glyph may still be placed later.
    if (p.shelf_y + h > LIMIT) {
        p.full = true;
        return false;
    }
    x = p.cursor_x;
    y = p.shelf_y;
    p.cursor_x += w + 1;
    p.shelf_height = std::max(p.shelf_height, h);
    return true;
}

std::optional<AtlasSlot> Atlas::insert(std::span<const std::uint8_t> coverage, std::uint32_t w,
                                       std::uint32_t h, std::int32_t left, std::int32_t top) {
    if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE)
        return std::nullopt;
    KESTRIN_ASSERT(coverage.size() >= std::size_t{w} * h, "coverage must hold w * h bytes");
    std::uint32_t x = 0, y = 0;
    std::optional<std::size_t> page;
    for (std::size_t i = 0; i < page_count() && !page; ++i)
        if (!state_[i].full && shelf(i, w, h, x, y))
            page = i;
    // Pages marked full get a second try, since a small glyph can fit where a taller one failed.
    for (std::size_t i = 0; i < page_count() && !page; ++i)
        if (shelf(i, w, h, x, y))
            page = i;
    if (!page) {
        page = make_room();
        if (!page || !shelf(*page, w, h, x, y))
            return std::nullopt;
    }
    write(*page, coverage, x, y, w, h);
    return AtlasSlot{x, y, w, h, left, top, static_cast<std::uint16_t>(*page)};
}

// Gives up the least recently needed content first, and adds pages only between those steps. A
// page used this frame is never chosen, so when all are in use and the limit is reached the result
// is none.
std::optional<std::size_t> Atlas::make_room() {
    // The oldest page with content, among pages whose use `ok` allows.
    auto oldest = [&](auto ok) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < page_count(); ++i) {
            const PageState& p = state_[i];
            if (p.empty() || !ok(p))
                continue;
            if (!best || p.stamp < state_[*best].stamp)
                best = i;
        }
        return best;
    };
    if (auto idle = oldest([](const PageState& p) { return !p.used_now && !p.used_prev; })) {
        wipe(*idle);
        return idle;
    }
    // With page 0 alone, a second page comes before wiping content that the previous frame drew.
    if (extra_pages() == 0) {
        add_page();
        return 1;
    }
    if (auto stale = oldest([](const PageState& p) { return !p.used_now; })) {
        wipe(*stale);
        return stale;
    }
    if (extra_pages() < MAX_EXTRA_PAGES) {
        add_page();
        return page_count() - 1;
    }
    return std::nullopt;
}

void Atlas::add_page() {
    stamp_counter_ = inc_sat(stamp_counter_);
    pages_.overflow.emplace_back();
    PageState p;
    p.stamp = stamp_counter_;
    state_.push_back(p);
}

void Atlas::wipe(std::size_t page) {
    // Entries must go with their pixels, or a lookup would return a slot that later glyphs
    // overwrite. Entries without a slot take no room on a page and stay.
    glyphs.erase_if([&](const GlyphTable::Entry& e) { return e.slot && e.slot->page == page; });
    std::erase_if(icons, [&](const auto& e) { return e.second && e.second->page == page; });
    stamp_counter_ = inc_sat(stamp_counter_);
    evictions_ = inc_sat(evictions_);
    // A fresh state reopens the whole page for packing, and the new stamp makes it the youngest.
    PageState p;
    p.stamp = stamp_counter_;
    state_[page] = p;
    // All of it goes up again: the renderer takes rows written into a page that wasn't wiped
    // for new glyphs in free space, which no record drawn before reads.
    render::GlyphPage& rec = page_mut(page);
    rec.dirty = true;
    rec.dirty_begin = 0;
    rec.dirty_end = PAGE_SIDE;
}

void Atlas::write(std::size_t page, std::span<const std::uint8_t> coverage, std::uint32_t x, std::uint32_t y,
                  std::uint32_t w, std::uint32_t h) {
    render::GlyphPage& rec = page_mut(page);
    std::uint8_t* px = rec.pixels.data();
    // A zero border of one pixel around every glyph: pages are reused without clearing.
    std::memset(px + std::size_t{y - 1} * PAGE_SIDE + (x - 1), 0, w + 2);
    for (std::uint32_t r = 0; r < h; ++r) {
        std::uint8_t* row = px + std::size_t{y + r} * PAGE_SIDE;
        row[x - 1] = 0;
        std::memcpy(row + x, coverage.data() + std::size_t{r} * w, w);
        row[x + w] = 0;
    }
    std::memset(px + std::size_t{y + h} * PAGE_SIDE + (x - 1), 0, w + 2);
    // Dirty rows are a half-open range that includes both border rows: y = 1 and h = 10 give 0 to
    // 12. Widening the range keeps earlier writes that are still to be uploaded.
    if (rec.dirty) {
        rec.dirty_begin = std::min(rec.dirty_begin, y - 1);
        rec.dirty_end = std::max(rec.dirty_end, y + h + 1);
    } else {
        rec.dirty = true;
        rec.dirty_begin = y - 1;
        rec.dirty_end = y + h + 1;
    }
    placements_ = inc_sat(placements_);
    PageState& p = state_[page];
    p.used_now = true;
    p.area = add_sat(p.area, std::uint64_t{w} * h);
}

void Atlas::begin_frame(std::uint32_t pinned) {
    std::uint64_t used_area = 0;
    for (const PageState& p : state_)
        used_area += p.area;
    // The area drawn last frame sets the budget: 2 pages, plus one for each 2^21 pixels, up to 8.
    // An area of 5,000,000 gives 2 + 2 = 4.
    const std::size_t budget = 2 + static_cast<std::size_t>(std::min<std::uint64_t>(used_area >> 21, 6));
    const auto full_pages = static_cast<std::size_t>(
        std::count_if(state_.begin(), state_.end(), [](const PageState& p) { return p.full; }));
    if (extra_pages() >= budget || full_pages >= budget) {
        std::optional<std::size_t> oldest_full;
        // Within the budget at most one page is wiped per call, the oldest full one that is not
        // pinned.
        for (std::size_t i = 0; i < std::min(budget, page_count()); ++i)
            if (state_[i].full && !pinned_bit(pinned, i) &&
                (!oldest_full || state_[i].stamp < state_[*oldest_full].stamp))
                oldest_full = i;
        if (oldest_full)
            wipe(*oldest_full);
        if (extra_pages() >= budget)
            for (std::size_t i = budget; i < page_count(); ++i)
                if (!state_[i].empty() && !pinned_bit(pinned, i))
                    wipe(i);
        // Only the last page can go, because slots refer to pages by index. With a budget of 4 and
        // 6 unpinned pages, pages 4 and 5 are wiped above and removed here; a pinned last page
        // stops the loop.
        while (extra_pages() >= budget && !pinned_bit(pinned, page_count() - 1) && state_.back().empty()) {
            pages_.overflow.pop_back();
            state_.pop_back();
        }
    }
    // This must follow the budget step, which reads the areas being reset here.
    for (PageState& p : state_) {
        p.used_prev = p.used_now;
        p.used_now = false;
        p.area = 0;
    }
    // Marking pinned pages as used keeps make_room from wiping them during this frame.
    for (std::size_t i = 0; i < page_count(); ++i)
        if (pinned_bit(pinned, i))
            state_[i].used_now = true;
}

void Atlas::invalidate() {
    for (std::size_t i = 0; i < page_count(); ++i) {
        render::GlyphPage& rec = page_mut(i);
        rec.dirty = true;
        rec.dirty_begin = 0;
        rec.dirty_end = PAGE_SIDE;
    }
    layers.clear();
}

} // namespace quarn::text::atlas
