/*
 * Closes a cache layer by turning its opening instance into a composite that names a kept texture
 * by key and content hash. finish() takes one of several ways: a replayed layer reuses its stored
 * entry, an empty or oversized one is forgotten, and a recorded one is hashed, measured and
 * stored. When the hash equals the one in `rendered`, the recorded instances are dropped and only
 * the composite pair stays. composites() later finds these pairs in the list and tells how many
 * instances lie inside. `rendered` is only compared and erased here, not filled.
 */
#include "quarn/quarn/runtime/paint/cache_layer.hpp"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

#include "base/check.hpp"
#include "base/hash.hpp"
#include "quarn/quarn/runtime/paint/turn.hpp"

namespace quarn::runtime::cache_layer {

namespace {

// Two random words from the kernel; the standard library's device when it has none to give.
std::array<std::uint64_t, 2> random_keys() {
    std::array<std::uint64_t, 2> k{};
    auto* bytes = reinterpret_cast<unsigned char*>(k.data());
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on from `got`; a failure
    // leaves it short and both words are then drawn anew from the device.
    while (got < sizeof k) {
        const ssize_t n = getrandom(bytes + got, sizeof k - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof k) {
        std::random_device device;
        k[0] = (std::uint64_t{device()} << 32) ^ device();
        k[1] = (std::uint64_t{device()} << 32) ^ device();
    }
    return k;
}

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t pair(float a, float b) { return bits(a) | bits(b) << 32; }

// Device px relative to the root, in 1/64 px, rounded half away from zero.
std::uint64_t sixty_fourths(float v, float origin) {
    // Measuring from the origin keeps the word the same when the layer moves as a whole. 10.5
    // against origin 10 gives 32; the cast truncates, so the added half, with the sign of d, does
    // the rounding.
    const double d = (double(v) - double(origin)) * 64.0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(d + std::copysign(0.5, d)));
}

// A clip side counts like a rectangle's; the unclipped sentinels by their bits.
std::uint64_t clip_word(float v, float origin) {
    // Shifting a sentinel by the origin would change the hash of unclipped content whenever the
    // layer moves.
    return std::fabs(v) < 1e6f ? sixty_fourths(v, origin) : bits(v);
}

// The mask matters for negative counts: their sign bits would otherwise fill the upper half and
// swallow `high`.
std::uint64_t halves(std::uint64_t low, std::uint64_t high) { return (low & 0xffffffff) | high << 32; }

// Splits a word into four 16-bit numbers, lowest first, since a float holds whole numbers up to
// 65535 exactly. 0x0001000200030004 becomes (4, 3, 2, 1), and from_quarters() puts it together
// again.
F4 quarters(std::uint64_t v) {
    return F4{float(v & 0xffff), float(v >> 16 & 0xffff), float(v >> 32 & 0xffff), float(v >> 48 & 0xffff)};
}
std::uint64_t from_quarters(F4 q) {
    auto part = [](float f) { return std::uint64_t(f) & 0xffff; };
    return part(q.x) | part(q.y) << 16 | part(q.z) << 32 | part(q.w) << 48;
}

turn::Turn rotation(float angle, float px, float py) {
    const float s = std::sin(angle), c = std::cos(angle);
    turn::Turn t;
    t.m00 = c;
    t.m01 = -s;
    t.m10 = s;
    t.m11 = c;
    // The shift is the pivot minus the turned pivot, so the pivot maps to itself: a quarter turn
    // about (10, 0) gives tx 10 and ty -10.
    t.tx = px - (c * px - s * py);
    t.ty = py - (s * px + c * py);
    return t;
}

// How far an instance's drawing spreads past its rect.
float spread(const Instance& in) {
    const float z = in.params.z;
    switch (in.kind()) {
    case render::SHADOW:
        return 3 * z + 1;
    case render::RoundedRect:
    case render::GRADIENT:
    case render::DashedRing:
    case render::GradientStop:
        return 2 * z + 1;
    case render::EffectSlot:
        return z + 1;
    case render::GLYPH:
        return 0;
    default:
        return 1;
    }
}

} // namespace

std::size_t EntryHash::operator()(std::uint64_t k) const {
    // The multiplication mixes best into the high bits; the rotation brings the top 26 down to
    // where a table picking buckets by low bits looks.
    const std::uint64_t m = k * 0xf1357aea2e62a9c5ULL;
    return static_cast<std::size_t>(m << 26 | m >> 38);
}

std::size_t RenderedHash::operator()(std::uint64_t k) const {
    base::SipHasher h(k0, k1);
    h.write_u64(k);
    return static_cast<std::size_t>(h.finish());
}

CacheMaps::CacheMaps()
    : rendered(0, [] {
          // The keys are drawn once per CacheMaps and stay with the map's hasher, so lookups agree
          // for as long as the map lives.
          const auto k = random_keys();
          return RenderedHash{k[0], k[1]};
      }()) {}

// Both maps must let go together: a hash left in `rendered` could match later content and make
// finish() drop its instances.
void CacheMaps::forget(std::uint64_t key) {
    entries.erase(key);
    rendered.erase(key);
}

std::uint64_t content_hash(std::span<const Instance> list, std::size_t begin, const CacheLayer& layer) {
    const float ox = layer.origin[0], oy = layer.origin[1];
    // Four running hashes, each over its own share of every instance's words, joined at the
    // end: the multiplies of one chain wait on each other, four chains keep the core busy.
    std::uint64_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
    h0 = mix(h0, layer.key);
    h0 = mix(h0, bits(list[begin].params.z));
    h0 = mix(h0, std::uint64_t{layer.srgb} | std::uint64_t{layer.glyph_mode} << 1);
    h0 = mix(h0, bits(layer.record_scale));
    h0 = mix(h0, pair(layer.size[0], layer.size[1]));
    // The 1 or 0 ahead keeps a missing head apart from a head whose value is 0.
    h0 = layer.head ? mix(mix(h0, 1), *layer.head) : mix(h0, 0);
    for (std::size_t k = begin + 1; k < list.size(); ++k) {
        const Instance& in = list[k];
        // Rectangles and clips in 1/64 px, two 32-bit counts a word (a side within a million
        // px of the root fits).
        h0 = mix(h0, halves(sixty_fourths(in.rect.x, ox), sixty_fourths(in.rect.y, oy)));
        // Width and height are sizes, not positions, so the origin is not taken off.
        h0 = mix(h0, halves(sixty_fourths(in.rect.z, 0), sixty_fourths(in.rect.w, 0)));
        // Radii, fill, border, params and uv, two floats a word.
        h1 = mix(h1, pair(in.radii.x, in.radii.y));
        h1 = mix(h1, pair(in.radii.z, in.radii.w));
        h1 = mix(h1, pair(in.fill.x, in.fill.y));
        h1 = mix(h1, pair(in.fill.z, in.fill.w));
        h2 = mix(h2, pair(in.border.x, in.border.y));
        h2 = mix(h2, pair(in.border.z, in.border.w));
        h2 = mix(h2, pair(in.params.x, in.params.y));
        h2 = mix(h2, pair(in.params.z, in.params.w));
        h2 = mix(h2, pair(in.uv.x, in.uv.y));
        h2 = mix(h2, pair(in.uv.z, in.uv.w));
        h3 = mix(h3, halves(clip_word(in.clip.x, ox), clip_word(in.clip.y, oy)));
        h3 = mix(h3, halves(clip_word(in.clip.z, ox), clip_word(in.clip.w, oy)));
        h3 = mix(h3, std::uint64_t{in.fade.x} | std::uint64_t{in.fade.y} << 32);
        h3 = mix(h3, std::uint64_t{in.fade.z} | std::uint64_t{in.fade.w} << 32);
    }
    const std::uint64_t h = mix(mix(mix(mix(0, h0), h1), h2), h3);
    // 0 and 1 both stand for "no content" elsewhere; a hash is never either but 1.
    return h <= 1 ? 1 : h;
}

F4 content_bounds(std::span<const Instance> list, std::size_t begin, const CacheLayer& layer) {
    // The layer's own box is the least result; instances can only widen it.
    F4 out{layer.origin[0], layer.origin[1], layer.origin[0] + layer.size[0],
           layer.origin[1] + layer.size[1]};
    std::vector<turn::Turn> turns;
    for (std::size_t k = begin + 1; k < list.size(); ++k) {
        const Instance& in = list[k];
        const int kind = in.kind();
        if (kind == render::ScopeEnd) {
            // Nested layers push one turn apiece, even unrotated ones, so that a scope end pops
            // the turn of its own layer and not that of an enclosing one.
            if (!turns.empty())
                turns.pop_back();
            continue;
        }
        float d = 0;
        F4 r{in.rect.x, in.rect.y, in.rect.x + in.rect.z, in.rect.y + in.rect.w};
        if (kind == render::LAYER) {
            const float angle = in.border.y;
            if (angle != 0) {
                const turn::Turn t = rotation(angle, in.border.z, in.border.w);
                turns.push_back(turns.empty() ? t : turn::Turn::after(turns.back(), t));
            } else {
                turns.push_back(turns.empty() ? turn::Turn{} : turns.back());
            }
            // The same reach as the padding in finish(): params.z 2.5 gives 8 px, and anything
            // above 64 stays at 192.
            d = std::ceil(std::clamp(in.params.z, 0.0f, 64.0f) * 3);
        } else {
            d = spread(in);
            if (kind == render::GLYPH && in.params.x != 0)
                r = rotation(in.params.x, (r.x + r.z) / 2, (r.y + r.w) / 2).bbox(r);
        }
        r = F4{r.x - d, r.y - d, r.z + d, r.w + d};
        // Clipping comes after the spread and before the enclosing turns, so clips are taken in
        // unturned coordinates.
        r = F4{std::max(r.x, in.clip.x), std::max(r.y, in.clip.y), std::min(r.z, in.clip.z),
               std::min(r.w, in.clip.w)};
        if (!(r.z > r.x && r.w > r.y))
            continue;
        if (!turns.empty())
            r = turns.back().bbox(r);
        out = F4{std::min(out.x, r.x), std::min(out.y, r.y), std::max(out.z, r.z), std::max(out.w, r.w)};
    }
    return out;
}

void push_composite(std::vector<Instance>& list, std::vector<std::uint32_t>* z, std::size_t begin, F4 rect,
                    std::uint64_t key, std::uint64_t hash) {
    // Rewrites the opening instance in place and appends the scope end. `c` must not be used after
    // push_back, which may move the list.
    Instance& c = list[begin];
    c.rect = rect;
    c.radii = quarters(key);
    c.params.w = 1.0f;
    c.uv = quarters(hash);
    Instance end;
    end.clip = F4{};
    end.params = F4{0, float(render::ScopeEnd), 0, 0};
    list.push_back(end);
    if (z && z->size() < list.size()) {
        // The added scope end takes the z value of its opening instance, keeping `z` as long as
        // the list.
        const std::uint32_t at = begin < z->size() ? (*z)[begin] : 0;
        z->resize(list.size(), at);
    }
}

std::uint64_t composite_key(const Instance& c) { return from_quarters(c.radii); }
std::uint64_t composite_hash(const Instance& c) { return from_quarters(c.uv); }

std::vector<Composite> composites(std::span<const Instance> list) {
    std::vector<Composite> out;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].kind() != render::LAYER || list[k].params.w != 1.0f)
            continue;
        // Layers nest inside the composite; its own scope end closes it.
        std::size_t e = k + 1;
        // For layer, rect, layer, rect, end, end the first end only lowers the depth to 0; the
        // second stops the scan at index 5, giving 4 instances inside. A count of 0 means there is
        // nothing to draw anew.
        for (int depth = 0; e < list.size(); ++e) {
            if (list[e].kind() == render::LAYER)
                ++depth;
            else if (list[e].kind() == render::ScopeEnd && depth-- == 0)
                break;
        }
        out.push_back({k, e - k - 1});
    }
    return out;
}

void finish(CacheMaps& maps, Lists lists, const CacheLayer& layer, std::size_t begin, std::size_t slot_mark,
            std::uint64_t& count, std::uint64_t node_generation) {
    std::vector<Instance>& list = lists.instances;
    KESTRIN_ASSERT(begin < list.size(), "a cache layer begins outside the instance list");
    const float ox = layer.origin[0], oy = layer.origin[1];

    if (layer.replayed) {
        const auto it = maps.entries.find(layer.key);
        KESTRIN_ASSERT(it != maps.entries.end(), "elided cache entry");
        CacheEntry& e = it->second;
        e.seen_scale = layer.seen_scale;
        e.time = layer.time;
        e.replayed = 1;
        // The kept texture was rastered at raster_scale, so its bounds are stretched to the
        // current scale: from 1 to 1.5, a right edge of 100 lands at 150. Differences up to 1e-4
        // count as none.
        const float ratio = std::fabs(layer.scale - e.raster_scale) <= 1e-4f
                                ? 1.0f
                                : layer.scale / std::max(e.raster_scale, 1e-4f);
        const float x0 = std::floor(ox + e.bounds.x * ratio), y0 = std::floor(oy + e.bounds.y * ratio);
        const float x1 = std::ceil(ox + e.bounds.z * ratio), y1 = std::ceil(oy + e.bounds.w * ratio);
        push_composite(list, lists.z, begin, F4{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)},
                       layer.key, e.content_hash);
        // The skipped content still counts, so an enclosing layer's count - start_count includes
        // it.
        count += layer.cached_count;
        return;
    }

    // Nothing inside: the layer goes, and so does whatever was kept for it.
    if (begin + 1 == list.size() && lists.slots.size() == slot_mark) {
        list.pop_back();
        if (lists.z && lists.z->size() > list.size())
            lists.z->resize(list.size());
        maps.forget(layer.key);
        return;
    }

    // Hash and bounds read up to the end of the list, so both must be taken before it is cut or
    // the scope end is added.
    const std::uint64_t hash = content_hash(list, begin, layer);
    const F4 b = content_bounds(list, begin, layer);
    const float pad = std::ceil(std::clamp(list[begin].params.z, 0.0f, 64.0f) * 3);
    const float x0 = std::floor(b.x - pad), y0 = std::floor(b.y - pad);
    const float x1 = std::ceil(b.z + pad), y1 = std::ceil(b.w + pad);
    const float w = std::max(x1 - x0, 0.0f), h = std::max(y1 - y0, 0.0f);
    // Too large for a texture: the layer is closed as an ordinary one, and forgetting the key
    // leaves no entry behind for a replay. `none` stands in when no z list is kept.
    if (w > MAX_SIDE || h > MAX_SIDE) {
        maps.forget(layer.key);
        std::vector<std::uint32_t> none;
        render::end_layer(list, lists.slots, lists.z ? *lists.z : none, begin, slot_mark);
        return;
    }
    const auto drawn = maps.rendered.find(layer.key);
    const bool same = drawn != maps.rendered.end() && drawn->second == hash;
    CacheEntry& e = maps.entries[layer.key];
    // Bounds are stored relative to the origin, so a replay can place them elsewhere: x0 95 at
    // origin 100 is kept as -5 and lands at 295 for origin 300.
    e = CacheEntry{layer.key,
                   hash,
                   layer.time,
                   F4{x0 - ox, y0 - oy, x1 - ox, y1 - oy},
                   count - layer.start_count,
                   node_generation,
                   layer.tag,
                   layer.record_scale,
                   layer.seen_scale,
                   0};
    // The renderer holds this very content: the texture is shown again, nothing inside drawn.
    if (same && lists.slots.size() == slot_mark) {
        list.resize(begin + 1);
        if (lists.z && lists.z->size() > list.size())
            lists.z->resize(list.size());
    }
    push_composite(list, lists.z, begin, F4{x0, y0, w, h}, layer.key, hash);
}

} // namespace quarn::runtime::cache_layer
