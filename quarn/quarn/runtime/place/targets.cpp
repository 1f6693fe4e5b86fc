/*
 * Turns a built node's opacity, group opacity, scale, rotation, offset, fill and text into writes
 * on the motion scene's tracks, keyed by the node's stamp. set_targets calls one helper per
 * property, and each helper chooses between writing the value at once, a transition with the
 * element's own motion, and a spring with the node's inherited duration and bounce. Most of the
 * care goes into not creating a track for a property at rest and not restarting one that already
 * heads to the right value. Word reveal is separate: it keeps a schedule of word start bytes and
 * times in rt.word_reveals across builds.
 */
#include "quarn/quarn/runtime/place/targets.hpp"

#include <algorithm>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"

namespace quarn::runtime::place {

namespace {

namespace props = quarn_motion::scene::props;
using quarn_motion::scene::Scene;
namespace key = quarn_motion::scene::key;

quarn_motion::value::SrgbColor motion_colour(el::Color c) { return {c.r, c.g, c.b, c.a}; }

// The range takes in tab, line breaks and space along with the control bytes between them. Bytes
// of multi-byte UTF-8 characters are 128 or more, so none of them splits a word.
bool separator(char c) { return static_cast<unsigned char>(c) >= 9 && static_cast<unsigned char>(c) <= 32; }

void set_opacity(Scene& scene, const Node& n, const TargetInputs& in) {
    const std::uint64_t id = n.stamp;
    const float opacity = n.paint.opacity;
    // target is where the track is heading and current is its value now; the two differ while an
    // animation runs.
    const auto target = quarn_motion::store::typed::target_f32(scene.store, id, key::OPACITY);
    const auto current = props::value_f32(scene, id, key::OPACITY);
    if (in.instant) {
        // The target is compared as well because a running animation can pass through the wanted
        // value: at 0.5 on the way to 1, an instant change to 0.5 still has to be written, or the
        // track would run on to 1.
        if (current != opacity || (target && *target != opacity))
            props::set(scene, id, key::OPACITY, 3, opacity);
        return;
    }
    if (n.paint.visuals && n.paint.visuals->opacity_motion) {
        if (target == opacity || current == opacity)
            return;
        props::transition_f32(scene, id, key::OPACITY, 3, *n.paint.visuals->opacity_motion, opacity);
        return;
    }
    // When there is a target it alone decides, so a track that happens to pass through the new
    // value is still sprung toward it.
    if (target ? *target == opacity : current == opacity)
        return;
    props::spring_f32(scene, id, key::OPACITY, 3, opacity, n.inherited[0], n.inherited[1]);
}

// The element's own scale and turn. Neither makes a track while it stays at rest (scale 1,
// no turn) and never moved; once moved, a return to rest animates like any change.
void set_transform(Scene& scene, const Node& n, const TargetInputs& in) {
    const std::uint64_t id = n.stamp;
    // A node that was not in the scene before has nothing to animate from, so its first value is
    // written at once, as it is for a leaving node or under reduced motion.
    const bool direct = in.instant || !in.in_scene || in.leaving || scene.reduced_motion();
    const el::Visuals* visuals = n.paint.visuals.get();
    const float scale = n.scale_pair[0];
    if (scale != 1.0f || scene.store.find(id, key::OWN_SCALE))
        animate_property(scene, id, key::OWN_SCALE, 1, direct, visuals ? visuals->scale_motion : std::nullopt,
                         scale, 1.0f, n.inherited[0], n.inherited[1]);
    const float turn = n.paint.rotation;
    if (turn != 0.0f || scene.store.find(id, key::ROTATION))
        animate_property(scene, id, key::ROTATION, 2, direct,
                         visuals ? visuals->rotation_motion : std::nullopt, turn, 0.0f, n.inherited[0],
                         n.inherited[1]);
}

// Whether something else drives the node's offset track: a live source bound to the offset,
// or a loop that sways or drifts the element.
bool offset_driven_elsewhere(const Node& n) {
    using quarn_motion::looping::LoopKind;
    if (n.settings && n.settings->looping &&
        (n.settings->looping->pattern.kind == LoopKind::Sway ||
         n.settings->looping->pattern.kind == LoopKind::Drift))
        return true;
    return n.shared && std::any_of(n.shared->bound.begin(), n.shared->bound.end(),
                                   [](const live::Bound& b) { return b.target == live::Bound::Offset; });
}

// The element's offset moves it, its subtree and where they take presses, after layout. No
// track is made while it stays at (0, 0); once moved, a return animates like any change, with
// the element's offset motion or else its spring.
void set_offset(Scene& scene, const Node& n, const TargetInputs& in) {
    using quarn_motion::value::Vec2;
    const std::uint64_t id = n.stamp;
    const Vec2 offset = n.settings ? Vec2{n.settings->offset[0], n.settings->offset[1]} : Vec2{};
    // An offset driven by a live source or a loop is left to that driver, since a write here would
    // compete with it for the same track.
    if ((offset == Vec2{} && !scene.store.find(id, key::OFFSET)) || offset_driven_elsewhere(n))
        return;
    if (in.instant || !in.in_scene || in.leaving || scene.reduced_motion()) {
        props::set(scene, id, key::OFFSET, 0, offset);
        return;
    }
    // A missing target counts as (0, 0), the rest place, so a first move to (10, 0) differs from
    // it and goes on to animate.
    if (quarn_motion::store::typed::target_vec2(scene.store, id, key::OFFSET).value_or(Vec2{}) == offset)
        return;
    if (n.paint.visuals && n.paint.visuals->offset_motion)
        props::transition_toward(scene, id, key::OFFSET, 0, *n.paint.visuals->offset_motion, offset);
    else
        props::spring_toward(scene, id, key::OFFSET, 0, offset, n.inherited[0], n.inherited[1]);
}

// The rest opacity of an element with a group opacity: a new one eases in from fully shown,
// a changed one eases to its new value, and one taken away eases back to 1 (or, when the
// change is instant, its track goes).
void set_group_rest(Scene& scene, const Node& n, const TargetInputs& in) {
    const std::uint64_t id = n.stamp;
    const el::Visuals* visuals = n.paint.visuals.get();
    const bool direct = in.instant || !in.in_scene || in.leaving || scene.reduced_motion();
    const std::optional<quarn_motion::layer::MotionSpec> spec =
        visuals ? visuals->opacity_motion : std::nullopt;
    if (visuals && visuals->group_opacity) {
        // A new group opacity of 0.4 has no track yet, so it starts at 1 and animates to 0.4.
        animate_property(scene, id, key::GROUP_REST, 3, direct, spec, visuals->group_opacity->first, 1.0f,
                         n.inherited[0], n.inherited[1]);
        return;
    }
    const std::optional<std::uint32_t> track = scene.store.find(id, key::GROUP_REST);
    if (!track)
        return;
    if (direct) {
        // The track is unlinked from its node before it is freed, so the node does not keep a
        // reference to a freed track.
        scene.store.unlink_node(id, *track);
        scene.store.free_track(*track);
        return;
    }
    // The direct case has returned above and a track exists, so the start value of 1 goes unused
    // and the animation runs from the current value.
    animate_property(scene, id, key::GROUP_REST, 3, false, spec, 1.0f, 1.0f, n.inherited[0], n.inherited[1]);
}

// The words vector holds pairs of a start byte and the scene time at which that word appears;
// revealed is the length in bytes of the text already shown or scheduled.
void reveal_words(RuntimeCore& rt, const Node& n, const TargetInputs& in) {
    const text::el_text::TextSpec& spec = *n.text;
    const std::string_view text = spec.source_text();
    const auto length = static_cast<std::uint32_t>(text.size());
    const bool reduced = rt.scene.reduced_motion();
    auto [it, fresh] = rt.word_reveals.try_emplace(n.stamp);
    WordReveal& r = it->second;
    // Text that enters with animation starts at 0, so all its words are scheduled. In the other
    // cases the text present at first sight counts as shown, and later growth alone is revealed.
    if (fresh)
        r.revealed = (!in.in_scene && !in.instant && !in.quiet) ? 0 : length;
    r.value = reduced ? 0.15f : spec.reveal;
    // Byte offsets from the old text cannot be applied when the new one is shorter or when
    // revealed falls inside a character, so the schedule is dropped and the text shown whole.
    if (in.instant || (!in.in_scene && in.quiet) || length < r.revealed ||
        !text::el_text::is_char_boundary(text, r.revealed)) {
        r.words.clear();
        r.revealed = length;
        return;
    }
    if (r.value <= 0.0f || length <= r.revealed)
        return;
    const std::vector<std::uint32_t> starts = word_starts(text, r.revealed);
    const double now = rt.scene.store.node_time(n.stamp);
    // Words whose time has not come yet count toward the pace, so a backlog from earlier builds
    // speeds up the new words.
    const std::size_t waiting = static_cast<std::size_t>(
        std::count_if(r.words.begin(), r.words.end(), [&](const auto& w) { return w.second > now; }));
    // Six new words and six still waiting make 12 pending, half of 24, which gives 0.02 - 0.00725
    // = 0.01275 s between words.
    const double d = reveal_interval(starts.size() + waiting, reduced);
    double t = now;
    // New words start no earlier than the last one scheduled. This keeps the times in rising
    // order, which is why back() is the latest.
    if (!r.words.empty())
        t = std::max(t, r.words.back().second);
    for (std::size_t k = 0; k < starts.size(); ++k)
        r.words.emplace_back(starts[k], t + static_cast<double>(k) * d);
    r.revealed = length;
}

} // namespace

void paint_colour(Scene& scene, std::uint64_t id, quarn_motion::scene::PropKey k,
                  std::optional<el::Color> previous, el::Color now, bool direct, float duration,
                  float bounce) {
    const bool track = scene.store.find(id, k).has_value();
    if (previous && *previous == now) {
        // An unchanged colour needs a write when the change is direct and a track exists, because
        // that track may still be on its way to the colour.
        if (direct && track)
            props::set(scene, id, k, COLOUR_CLASS, motion_colour(now));
        return;
    }
    if (!track) {
        // Without a track the node's own colour is what gets drawn, so a direct change, or a node
        // with no earlier colour, needs none.
        if (direct || !previous)
            return;
        props::set(scene, id, k, COLOUR_CLASS, motion_colour(*previous));
    }
    if (direct)
        props::set(scene, id, k, COLOUR_CLASS, motion_colour(now));
    else
        props::spring_color(scene, id, k, COLOUR_CLASS, motion_colour(now), duration, bounce);
}

void animate_property(Scene& scene, std::uint64_t id, quarn_motion::scene::PropKey k,
                      std::uint8_t motion_class, bool direct,
                      const std::optional<quarn_motion::layer::MotionSpec>& spec, float value, float start,
                      float duration, float bounce) {
    // A direct write makes no comparison first; it creates the track if there is none.
    if (direct) {
        props::set(scene, id, k, motion_class, value);
        return;
    }
    const auto target = quarn_motion::store::typed::target_f32(scene.store, id, k);
    // An empty target equals no value, so a property without a track passes this test even when
    // value equals start.
    if (target == value)
        return;
    // The start value is written when there is no track yet; an existing track goes on from where
    // it is.
    if (!scene.store.find(id, k))
        props::set(scene, id, k, motion_class, start);
    if (spec)
        props::transition_f32(scene, id, k, motion_class, *spec, value);
    else
        props::spring_f32(scene, id, k, motion_class, value, duration, bounce);
}

std::vector<std::uint32_t> word_starts(std::string_view text, std::uint32_t from) {
    std::vector<std::uint32_t> out;
    // The test for i == from comes first, so text[i - 1] is not read at index 0. For "  hello  big
    // world" from byte 3 the result is 3, 9 and 13.
    for (std::size_t i = from; i < text.size(); ++i)
        if (!separator(text[i]) && (i == from || separator(text[i - 1])))
            out.push_back(static_cast<std::uint32_t>(i));
    return out;
}

double reveal_interval(std::size_t pending, bool reduced_motion) {
    if (reduced_motion)
        return 0.0;
    // The ratio is capped at 1, so 40 pending words get the same 0.0055 s as 24.
    return 0.02 - 0.0145 * std::min(static_cast<double>(pending) / 24.0, 1.0);
}

void set_targets(RuntimeCore& rt, const Node& n, const TargetInputs& in) {
    Scene& scene = rt.scene;
    set_opacity(scene, n, in);
    set_group_rest(scene, n, in);
    set_transform(scene, n, in);
    set_offset(scene, n, in);
    // Unlike scale, rotation and offset, the fill is direct just when in.instant is set. A node
    // without a previous record passes no earlier colour, and so makes no track on its first
    // build.
    paint_colour(scene, n.stamp, key::FILL_COLOR,
                 in.previous ? std::optional(in.previous->paint.fill) : std::nullopt, n.paint.fill,
                 in.instant, n.inherited[0], n.inherited[1]);
    // A negative reveal means the text does not reveal its words at all; 0 still enters
    // reveal_words, which keeps its record but schedules nothing.
    if (n.text && n.text->reveal >= 0.0f)
        reveal_words(rt, n, in);
}

} // namespace quarn::runtime::place
