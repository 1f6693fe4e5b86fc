#pragma once
// Cache layers: an element's subtree drawn once into a texture the renderer keeps, then shown
// as one quad while its content stays the same. The paint pass opens a layer for a cache root
// and either records its subtree or replays the entry it holds; when the layer closes, the
// finisher here hashes what was recorded (relative to the root, so a moved root keeps its
// hash), stores the entry, and rewrites the layer as the composite the renderer resolves to
// its texture: with the recorded instances still inside while the texture must be drawn
// again, cut back to the composite alone once the renderer holds that content.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::cache_layer {

using render::F4;
using render::Instance;

// A layer side past this (device px, after padding) is drawn without caching.
inline constexpr float MAX_SIDE = 4096.0f;

// The layer the paint pass closes.
struct CacheLayer {
    std::uint64_t node = 0; // the root's index in the node list
    std::uint64_t key = 0;  // the root's node id
    float origin[2] = {0, 0};
    float size[2] = {0, 0};
    double time = 0;       // the frame's runtime time
    std::uint64_t tag = 0; // the content key mixed with the pass's keys; stored unchanged
    std::uint64_t start_count = 0;
    std::uint64_t cached_count = 0; // a replayed layer: the entry's count
    float scale = 1;                // this frame's raster scale
    float record_scale = 1;
    float seen_scale = 1;
    bool replayed = false;
    std::uint8_t srgb = 0;             // the frame encodes to sRGB
    std::uint8_t glyph_mode = 0;       // how glyphs are rasterised
    std::optional<std::uint64_t> head; // the root's own content value
};

struct CacheEntry {
    std::uint64_t key = 0;
    std::uint64_t content_hash = 0; // never 0
    double time = 0;
    F4 bounds; // padded content, min/max, relative to the origin
    std::uint64_t cached_count = 0;
    std::uint64_t epoch = 0; // the node generation it was recorded in
    std::uint64_t tag = 0;
    float raster_scale = 1;
    float seen_scale = 1;
    std::uint8_t refresh = 0;  // set to record again
    std::uint8_t replayed = 0; // the last pass showed it from the texture without recording
};

// Node ids spread by one multiply and rotate.
struct EntryHash {
    std::size_t operator()(std::uint64_t k) const;
};
// SipHash-1-3 under random keys of the runtime's own, as the runtime's other id maps.
struct RenderedHash {
    std::uint64_t k0 = 0, k1 = 0;
    std::size_t operator()(std::uint64_t k) const;
};

// The runtime's two cache maps: its entries, and the content hash of the texture the renderer
// holds for each key.
struct CacheMaps {
    CacheMaps();
    std::unordered_map<std::uint64_t, CacheEntry, EntryHash> entries;
    std::unordered_map<std::uint64_t, std::uint64_t, RenderedHash> rendered;

    // The renderer drew `key`'s content of `hash` into its texture.
    void note_rendered(std::uint64_t key, std::uint64_t hash) { rendered[key] = hash; }
    void forget(std::uint64_t key);
    // Keeps the keys `contains` still names; with no cache root left, nothing.
    template <class Contains>
    void evict(bool any_root, const Contains& contains) {
        if (!any_root) {
            entries.clear();
            rendered.clear();
            return;
        }
        std::erase_if(entries, [&](const auto& e) { return !contains(e.first); });
        std::erase_if(rendered, [&](const auto& e) { return !contains(e.first); });
    }
};

// One 64-bit word folded into a running hash (rotate, xor, multiply).
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    return ((h << 5 | h >> 59) ^ w) * 0x517cc1b727220a95ULL;
}

// The hash of the layer's content: the instances after `begin`, rectangles and clips counted to
// 1/64 px from the root's origin, with the layer's own settings; never 0.
std::uint64_t content_hash(std::span<const Instance> list, std::size_t begin, const CacheLayer& layer);
// Where the content reaches (min/max device px), starting with the root's own rect: every
// instance after `begin` grown by its spread, cut by its clip, through the nested turns.
F4 content_bounds(std::span<const Instance> list, std::size_t begin, const CacheLayer& layer);

// Rewrites the layer's begin record as the composite of `key` at `rect` (x, y, width, height)
// showing content `hash`, and appends its scope end; the z list (when kept) is padded.
void push_composite(std::vector<Instance>& list, std::vector<std::uint32_t>* z, std::size_t begin, F4 rect,
                    std::uint64_t key, std::uint64_t hash);

// Closes the cache layer opened at `begin` (the slot list was `slot_mark` long then); `count`
// is the pass's running instance count, raised for a replayed layer.
struct Lists {
    std::vector<Instance>& instances;
    std::vector<render::PaintSlot>& slots;
    std::vector<std::uint32_t>* z = nullptr; // when the runtime keeps one
};
void finish(CacheMaps& maps, Lists lists, const CacheLayer& layer, std::size_t begin, std::size_t slot_mark,
            std::uint64_t& count, std::uint64_t node_generation);

// The key and content hash a composite record carries, as the renderer reads them back.
std::uint64_t composite_key(const Instance& composite);
std::uint64_t composite_hash(const Instance& composite);

// The composites of a finished frame, in order: where each stands and how many instances it
// holds for the renderer to draw into its texture (0 when the texture is shown as it is).
struct Composite {
    std::size_t at = 0;
    std::size_t inside = 0;
};
std::vector<Composite> composites(std::span<const Instance> list);

} // namespace quarn::runtime::cache_layer
