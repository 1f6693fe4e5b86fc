#pragma once
// The glyph atlas: pages of one-byte coverage that the renderer samples, packed in shelves.
// Glyphs and icons stay where they were put until their page is wiped for reuse; every wipe
// raises the stamp counter, which tells cached glyph runs that their slots may be gone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/dense_table.hpp"
#include "quarn/quarn/render/atlas.hpp"

namespace quarn::text::atlas {

inline constexpr std::uint32_t PAGE_SIDE = render::GLYPH_PAGE;
// The largest side a glyph may have: one pixel of border on each side stays free.
inline constexpr std::uint32_t MAX_SIDE = PAGE_SIDE - 2;
inline constexpr std::size_t MAX_EXTRA_PAGES = 7;

struct AtlasSlot {
    std::uint32_t x = 0; // top-left of the coverage inside its page
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::int32_t left = 0; // pen x to the coverage's left edge
    std::int32_t top = 0;  // baseline up to the coverage's top edge
    std::uint16_t page = 0;
    bool operator==(const AtlasSlot&) const = default;
};

// Everything that changes a glyph's coverage. Floats are kept as their bits.
struct GlyphKey {
    std::uint64_t font_id = 0; // font data identity
    std::uint32_t face_index = 0;
    std::uint32_t glyph = 0;
    std::uint32_t size_bits = 0; // pixel size
    std::uint64_t variation_key = 0;
    std::uint8_t step = 0; // subpixel offset in 1/60 px
    std::uint32_t darkening_bits = 0;
    std::uint8_t render_flags = 0;
    std::uint8_t synthesis = 0;
    bool operator==(const GlyphKey&) const = default;
};

// a + b, held at the largest 32-bit value.
inline std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
    const std::uint64_t s = std::uint64_t{a} + b;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(s);
}

// The key hash in two stages: what the glyphs of one run share, then the glyph and its step, so
// emitting a run hashes its shared fields once. Keys are never chosen by an attacker (font
// identities are counters), so a fast mix of the packed words is enough.
inline std::uint64_t mix_bits(std::uint64_t x) { // the finaliser of splitmix64
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
inline std::uint64_t shared_key_hash(const GlyphKey& k) {
    std::uint64_t h = mix_bits(k.font_id);
    h = mix_bits(h ^ (std::uint64_t{k.face_index} << 16 | std::uint64_t{k.render_flags} << 8 | k.synthesis));
    h = mix_bits(h ^ k.variation_key);
    return mix_bits(h ^ (std::uint64_t{k.size_bits} << 32 | k.darkening_bits));
}
inline std::uint64_t glyph_key_hash(std::uint64_t shared, std::uint32_t glyph, std::uint8_t step) {
    return mix_bits(shared ^ (std::uint64_t{step} << 32 | glyph));
}
struct GlyphKeyHash {
    std::uint64_t operator()(const GlyphKey& k) const {
        return glyph_key_hash(shared_key_hash(k), k.glyph, k.step);
    }
};

struct GlyphEntry {
    GlyphKey key;
    std::optional<AtlasSlot> slot;
};
struct GlyphEntryKey {
    const GlyphKey& operator()(const GlyphEntry& e) const { return e.key; }
};

// Glyph places by key, packed in one array (`base::DenseTable`), so a lookup reads one probe
// run and one entry. Entries go only in bulk (a page wipe). A slot of none: nothing to draw
// (a space).
class GlyphTable : public base::DenseTable<GlyphEntry, GlyphEntryKey, GlyphKeyHash> {
  public:
    using Entry = GlyphEntry;

    // The place of `key`, with its hash when the caller has it already; none when not stored.
    const std::optional<AtlasSlot>* find(const GlyphKey& key, std::uint64_t hash) const {
        const Entry* e = DenseTable::find(key, hash);
        return e ? &e->slot : nullptr;
    }
    const std::optional<AtlasSlot>* find(const GlyphKey& key) const { return find(key, hash(key)); }
    // Stores `slot` under `key`, replacing the one there.
    void put(const GlyphKey& key, std::optional<AtlasSlot> slot) { DenseTable::put({key, slot}); }
};

// An icon at a side in pixels; `source` identifies the icon (its painter chooses how).
struct IconKey {
    std::uint64_t source = 0;
    std::uint32_t side = 0;
    bool operator==(const IconKey&) const = default;
};
struct IconKeyHash {
    std::size_t operator()(const IconKey& k) const;
};

// Packing and use state of one page (its pixels live in the renderer-facing page record).
struct PageState {
    std::uint64_t stamp = 0;    // smaller is older content
    std::uint32_t cursor_x = 1; // shelf cursor
    std::uint32_t shelf_y = 1;
    std::uint32_t shelf_height = 0;
    std::uint32_t area = 0; // glyph pixels drawn from this page this frame (saturating)
    bool used_prev = false;
    bool used_now = false;
    bool full = false; // a placement failed since the last wipe
    bool empty() const { return cursor_x <= 1 && shelf_y <= 1 && shelf_height == 0; }
};

class Atlas {
  public:
    Atlas();

    // Copies a tightly packed w × h coverage buffer (at least w·h bytes) into a page; none when
    // a side is 0 or above MAX_SIDE, or when every page is in use this frame.
    std::optional<AtlasSlot> insert(std::span<const std::uint8_t> coverage, std::uint32_t w, std::uint32_t h,
                                    std::int32_t left, std::int32_t top);
    // Start-of-frame upkeep: shrinks to the working-set budget and starts a new use frame.
    // Bit i of `pinned` protects page i (bit 31 every page from 31 on).
    void begin_frame(std::uint32_t pinned);
    // The GPU copies were lost: every page is uploaded whole next time. Slots stay valid.
    void invalidate();
    // A cached slot was drawn from again this frame.
    void mark_used(const AtlasSlot& slot) {
        if (slot.page >= state_.size())
            return;
        PageState& p = state_[slot.page];
        p.used_now = true;
        p.area = add_sat(p.area, std::uint64_t{slot.w} * slot.h);
    }

    std::size_t page_count() const { return 1 + pages_.overflow.size(); }
    std::size_t extra_pages() const { return pages_.overflow.size(); }
    const PageState& page_state(std::size_t page) const { return state_[page]; }
    // Row-major PAGE_SIDE × PAGE_SIDE coverage of one page.
    std::span<const std::uint8_t> page_pixels(std::size_t page) const { return page_record(page).pixels; }
    const render::GlyphPage& page_record(std::size_t page) const {
        return page == 0 ? pages_.main : pages_.overflow[page - 1];
    }
    // The pages as the renderer uploads them (it clears their dirty rows).
    render::GlyphAtlas& pages() { return pages_; }

    std::uint64_t stamp_counter() const { return stamp_counter_; }
    std::uint64_t evictions() const { return evictions_; }
    std::uint64_t placements() const { return placements_; }

    // Glyph and icon places; none: nothing to draw (a space, a blank icon).
    GlyphTable glyphs;
    std::unordered_map<IconKey, std::optional<AtlasSlot>, IconKeyHash> icons;
    // Kept for the frame pipeline's cache layers; the atlas never reads it.
    std::unordered_map<std::uint64_t, std::uint64_t> layers;

  private:
    render::GlyphPage& page_mut(std::size_t page) {
        return page == 0 ? pages_.main : pages_.overflow[page - 1];
    }
    bool shelf(std::size_t page, std::uint32_t w, std::uint32_t h, std::uint32_t& x, std::uint32_t& y);
    std::optional<std::size_t> make_room();
    void wipe(std::size_t page);
    void add_page();
    void write(std::size_t page, std::span<const std::uint8_t> coverage, std::uint32_t x, std::uint32_t y,
               std::uint32_t w, std::uint32_t h);

    render::GlyphAtlas pages_;
    std::vector<PageState> state_;
    std::uint64_t stamp_counter_ = 1;
    std::uint64_t evictions_ = 0;
    std::uint64_t placements_ = 0;
};

} // namespace quarn::text::atlas
