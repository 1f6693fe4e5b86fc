#pragma once
// The glyph run cache: per laid-out text (and ink levels and render flags), its lines' glyphs
// with their atlas slots, so that drawing the same text again skips walking clusters and
// looking glyphs up. Entries hold the layout weakly, are trimmed at the start of a frame, and
// one spare entry keeps its lists for the next text.

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/text/glyph_cache.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::text::glyph_runs {

inline constexpr std::size_t MAX_ITEMS = 40329; // 2 MiB of items
inline constexpr std::size_t ITEM_BYTES = 52;
inline constexpr std::size_t TRIM_ENTRIES = 4096;
inline constexpr std::size_t KEEP_ENTRIES = 3072;
inline constexpr std::size_t TRIM_BYTES = 8u << 20;
inline constexpr std::size_t KEEP_BYTES = 6u << 20;

// What a glyph's last draw found: nothing yet, its atlas slot, or that it covers no pixels.
enum class GlyphState : std::uint8_t { Unresolved = 0, SlotCached = 1, NoCoverage = 2 };

struct Item {
    std::uint32_t glyph = 0;
    float pen = 0.0f; // within the line
    float dx = 0.0f, dy = 0.0f;
    std::uint32_t text_offset = 0;
    atlas::AtlasSlot slot;
    // The drawn x the step was last worked out for, and its whole-pixel x: a redraw at the same
    // place skips the subpixel arithmetic.
    float last_x = -std::numeric_limits<float>::infinity();
    std::int32_t pixel_x = 0;
    std::uint16_t run = 0;
    std::uint8_t step = 0;
    GlyphState state = GlyphState::Unresolved;
};

struct RunRecord {
    glyph_cache::RunFont font;
    float baseline = 0.0f;
};

struct Key {
    const void* layout = nullptr;
    std::uint64_t ink_hash = 0;
    std::uint8_t flags = 0;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key& k) const {
        return std::hash<const void*>()(k.layout) ^ (k.ink_hash * 0x9E3779B97F4A7C15ull) ^ k.flags;
    }
};

struct Entry {
    std::weak_ptr<const paragraph::Paragraph> layout;
    std::vector<std::uint8_t> ink;
    float scale = 1.0f;
    bool with_offsets = false;
    std::uint64_t atlas_stamp = 0;
    std::uint64_t last_use = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines; // first item 0xFFFFFFFF: not built
    std::vector<Item> items;
    std::vector<RunRecord> runs;

    void reset(std::size_t line_count);
    // 528 + ink + 8 per line entry + 52 per item + 64 per run record, from the capacities.
    std::size_t estimate() const;
};

struct GlyphRuns {
    std::unordered_map<Key, std::unique_ptr<Entry>, KeyHash> entries;
    std::unique_ptr<Entry> spare;
    std::size_t bytes = 0; // estimate over all entries
    std::uint64_t frame = 0;

    // Start of frame: dead layouts' entries go (one kept as the spare), then the oldest beyond
    // 4096 entries or 8 MiB until 3072 and 6 MiB remain.
    void trim();
    // Removes the entries of one layout (before it is re-broken in place).
    void drop(const void* layout);
    void recount();
    bool holds(const void* layout) const;

  private:
    void offer_spare(std::unique_ptr<Entry> e);
    // Removes the entries `dead` picks, offering each to the spare slot.
    template <class Pred>
    void remove_where(Pred&& dead);
};

// FNV-1a 64 of the ink-level bytes.
std::uint64_t ink_hash(const std::vector<std::uint8_t>& ink);

} // namespace quarn::text::glyph_runs
