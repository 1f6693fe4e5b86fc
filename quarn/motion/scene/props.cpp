/*
 * Reads, sets and animates single node properties as plain float lanes, the untyped form under the
 * typed templates of the header. A property's value comes from its track in the store or, without
 * one, from the node's rest fields through `rest_lanes`, so writing the rest value to a property
 * without a track creates nothing. Public calls look the track up and pass the result to the
 * `_found` helpers, which hand each store change to `adopt` so that the node's handles keep up. To
 * animate from rest, the track must first be created at the rest value; animating without a track
 * jumps to the target.
 */
#include "quarn/motion/scene/props.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/motion/store/typed.hpp"

namespace quarn_motion::scene::props {

// The table is indexed by key value in the same order as the one in `name`, so a new built-in key
// needs its entry at the same place in both. Entries combine bits: presence has 20, which is
// opacity's 4 plus blur's 16. Other keys get 64.
std::int32_t aspect_bits(PropKey k) {
    static constexpr std::int32_t bits[key::BUILT_IN] = {4, 3, 1, 18, 1, 16, 8, 64, 32, 1, 20, 3};
    return k < key::BUILT_IN ? bits[k] : 64;
}

// The result is a string literal, so callers don't free it. Names aren't unique: `OWN_SCALE`
// shares "scale" with the built-in key.
const char* name(PropKey k) {
    static constexpr const char* built_in[key::BUILT_IN] = {"opacity",  "frame",  "offset",   "scale",
                                                            "rotation", "blur",   "radius",   "fill",
                                                            "mask",     "scroll", "presence", "travel"};
    if (k < key::BUILT_IN)
        return built_in[k];
    // Half-open range test for families of keys: with first 40 and count 4, keys 40 to 43 match
    // and 44 doesn't.
    auto in = [k](PropKey first, PropKey count) { return k >= first && k < first + count; };
    if (k == key::FILL_COLOR)
        return "fill-color";
    if (k == key::BORDER_COLOR)
        return "border-color";
    if (k == key::TEXT_COLOR)
        return "text-color";
    if (k == key::HOVER_COLOR)
        return "hover-color";
    if (k == key::PRESS_COLOR)
        return "press-color";
    if (in(key::SHADOW_COLOR, key::SHADOW_COLORS))
        return "shadow-color";
    if (k == key::HOVER)
        return "hover";
    if (k == key::PRESS)
        return "press";
    if (in(key::GRADIENT_COLOR, key::GRADIENT_COLORS))
        return "gradient-color";
    if (k == key::OUTLINE_COLOR)
        return "outline-color";
    if (k == key::BORDER_BOTTOM_COLOR)
        return "border-bottom-color";
    if (k == key::PRESS_SCALE)
        return "press-scale";
    if (in(key::RADIAL_COLOR, key::RADIAL_COLORS))
        return "radial-color";
    if (k == key::ICON_TURN)
        return "icon-turn";
    if (k == key::OWN_SCALE)
        return "scale";
    if (in(key::SHADOW, key::SHADOWS))
        return "shadow";
    if (k == key::GROUP_REST)
        return "group-rest";
    return "custom";
}

bool rest_lanes(const Node& n, PropKey k, Lanes& out) {
    // Clearing first gives the keys that rest at zero their value and leaves zeros in lanes the
    // cases below don't write. The array is cleared even when the result is false.
    out.fill(0.0f);
    switch (k) {
    case key::OPACITY:
        out[0] = n.rest_opacity;
        return true;
    case key::FRAME:
        value::Animatable<value::Rect>::write_lanes(n.rest, out);
        return true;
    case key::OFFSET:
    case key::ROTATION:
    case key::BLUR:
    case key::MASK:
        return true;
    case key::SCALE:
    case key::PRESENCE:
        out[0] = 1.0f;
        return true;
    case key::RADIUS:
        value::Animatable<value::Corners>::write_lanes(n.rest_corners, out);
        return true;
    case key::FILL:
        value::Animatable<value::SrgbColor>::write_lanes(n.rest_fill, out);
        return true;
    default:
        return false;
    }
}

// The handle kept in the node answers without a store lookup. Keys past `BUILT_IN` have no handle
// there and need the lookup.
bool has_track(const Scene& s, std::uint32_t slot, PropKey k) {
    const Node& n = s.node(slot);
    if (k < key::BUILT_IN && n.handles[k])
        return true;
    return s.store.find(n.id, k).has_value();
}

// The lane forms below look a track up once and hand what they found along: a property set
// or animated would otherwise be looked up four or five times over.
namespace {

using Found = std::optional<std::uint32_t>; // the store's track of (node, key), as looked up

bool has_track_found(const Node& n, PropKey k, Found found) {
    return (k < key::BUILT_IN && n.handles[k]) || found.has_value();
}

bool rest_equals_found(const Scene& s, std::uint32_t slot, PropKey k, std::span<const float> v, Found found) {
    // A property with a track doesn't count as at rest, even if its value matches, because the
    // track supplies the value and may be moving.
    if (has_track_found(s.node(slot), k, found))
        return false;
    Lanes rest;
    if (!rest_lanes(s.node(slot), k, rest))
        return false;
    // The comparison is exact, and a NaN lane compares unequal, so it isn't taken for the rest
    // value. `v` may hold at most `MAX_LANES` values.
    for (std::size_t i = 0; i < v.size(); ++i)
        if (rest[i] != v[i])
            return false;
    return true;
}

// Jumps and returns the track.
std::uint32_t jump_found(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, std::span<const float> v,
                         Found found) {
    const std::pair<TrackHandle, bool> r = s.store.set_found(s.node(slot).id, k, kind, v, found);
    s.adopt(slot, k, r);
    return r.first.index;
}

// The track once it exists: the one found, or one made at the rest value; none for a key
// without one, or when a handle is kept for a track the store no longer has.
Found ensure_from_rest_found(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, std::size_t n,
                             Found found) {
    // With a kept handle but no track in the store this returns none, and `animate_found` then
    // jumps to the target.
    if (has_track_found(s.node(slot), k, found))
        return found;
    Lanes rest;
    if (!rest_lanes(s.node(slot), k, rest))
        return std::nullopt;
    return jump_found(s, slot, k, kind, std::span<const float>(rest.data(), n), std::nullopt);
}

void animate_found(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, layer::MotionSpec spec,
                   std::span<const float> target, Found track) {
    if (track) {
        // The lane count is checked before the target is written to the track.
        s.store.check_lanes(*track, target.size());
        const bool started = s.store.animate_raw(*track, target, spec);
        s.adopt(slot, k, {s.store.handle(*track), started});
        return;
    }
    // With no track there is no value to start from, so the target is taken at once and the spec
    // goes unused. This is how a key without a rest value behaves on its first animation.
    jump_found(s, slot, k, kind, target, std::nullopt);
}

} // namespace

bool rest_equals_lanes(const Scene& s, std::uint32_t slot, PropKey k, std::span<const float> v) {
    const Node& n = s.node(slot);
    if (k < key::BUILT_IN && n.handles[k])
        return false;
    return rest_equals_found(s, slot, k, v, s.store.find(n.id, k));
}

void jump_lanes(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, std::span<const float> v) {
    jump_found(s, slot, k, kind, v, s.store.find(s.node(slot).id, k));
}

void ensure_from_rest_lanes(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, std::size_t n) {
    if (k < key::BUILT_IN && s.node(slot).handles[k])
        return;
    ensure_from_rest_found(s, slot, k, kind, n, s.store.find(s.node(slot).id, k));
}

// Doesn't start from rest by itself: call `ensure_from_rest_lanes` first, or a property without a
// track jumps.
void animate_by_slot_lanes(Scene& s, std::uint32_t slot, PropKey k, std::uint8_t kind, layer::MotionSpec spec,
                           std::span<const float> target) {
    animate_found(s, slot, k, kind, spec, target, s.store.find(s.node(slot).id, k));
}

std::optional<Lanes> value_lanes(const Scene& s, NodeId id, PropKey k, std::size_t n) {
    const auto slot = s.slot(id);
    if (!slot)
        return std::nullopt;
    Lanes out{};
    if (const auto track = s.store.find(id, k)) {
        // A wider track reads its first lanes (the shadow keys keep geometry past the offset).
        const std::uint32_t first = s.store.first_lane[*track];
        // A narrower track leaves the remaining lanes at 0: asking for 4 lanes of a 2-lane track
        // fills two.
        const std::size_t count = std::min<std::size_t>(n, s.store.lane_count[*track]);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = s.store.value[first + i];
        return out;
    }
    if (!rest_lanes(s.node(*slot), k, out))
        return std::nullopt;
    return out;
}

void set_lanes(Scene& s, NodeId id, PropKey k, std::uint8_t kind, std::span<const float> v) {
    const Found found = s.store.find(id, k);
    // With `dedupe_targets` on, setting the value a running animation already heads for lets it
    // finish instead of cutting it short. Heading for 1.0, a set to 1.0005 is dropped and one to
    // 1.002 jumps.
    if (s.dedupe_targets && found && s.store.is_active(*found)) {
        Lanes finals{};
        if (s.store.final_targets(s.store.handle(*found), std::span(finals.data(), v.size()))) {
            bool near = true;
            // Written as a negated test so that a NaN difference counts as not near.
            for (std::size_t i = 0; i < v.size(); ++i)
                if (!(std::fabs(finals[i] - v[i]) <= 0.001f))
                    near = false;
            if (near)
                return;
        }
    }
    const auto slot = s.slot(id);
    if (!slot || rest_equals_found(s, *slot, k, v, found))
        return;
    jump_found(s, *slot, k, kind, v, found);
}

// With opacity resting at 1, no track and a target of 0.5, a track is made at 1 and then animated
// to 0.5. The intent is reported even when the property already rests at the target and nothing
// moves.
void toward_lanes(Scene& s, NodeId id, PropKey k, std::uint8_t kind, const layer::MotionSpec& spec,
                  std::span<const float> target, float intent_value) {
    const auto slot = s.slot(id);
    if (!slot)
        return;
    const Found found = s.store.find(id, k);
    if (!rest_equals_found(s, *slot, k, target, found)) {
        const Found track = ensure_from_rest_found(s, *slot, k, kind, target.size(), found);
        animate_found(s, *slot, k, kind, spec, target, track);
    }
    s.intent(id, aspect_bits(k), intent_value);
}

void animate_f32(Scene& s, NodeId id, PropKey k, std::uint8_t motion_class, float target) {
    if (!s.slot(id))
        return;
    // This return also skips the intent, unlike the rest-value case inside `toward_lanes`.
    // `motion_class` serves below both to choose the spec and as the kind of the track.
    if (const auto heading = store::typed::target_f32(s.store, id, k);
        heading && std::fabs(*heading - target) <= 0.001f)
        return;
    const layer::MotionSpec spec = s.class_motion(id, motion_class);
    toward_lanes(s, id, k, motion_class, spec, std::span<const float>(&target, 1), intent_value(spec));
}

std::optional<value::Vec2> velocity_vec2(const Scene& s, NodeId id, PropKey k) {
    const auto track = s.store.find(id, k);
    if (!track)
        return std::nullopt;
    Lanes v{}, vel{};
    // The buffers are sized to the whole track, though just the first two lanes are returned; a
    // one-lane track gives none.
    const std::size_t count = s.store.lane_count[*track];
    if (count < 2 || !s.store.sample_track(s.store.handle(*track), std::span(v.data(), count),
                                           std::span(vel.data(), count)))
        return std::nullopt;
    return value::Vec2{vel[0], vel[1]};
}

// Fields other than layer and delay keep the defaults of `MotionSpec`. The delay is passed on
// unchecked, so `insert_delayed` cleans it beforehand.
layer::MotionSpec spring_spec(spring::Spring sp, float delay) {
    layer::MotionSpec m;
    m.layer = layer::Layer::from_spring(sp);
    m.delay = delay;
    return m;
}

} // namespace quarn_motion::scene::props
