/*
 * Carries values from live sources into the motion scene and into node texts. attach_live_sources
 * runs over a new node list and leaves one active subscription per source in use;
 * refresh_live_text then reads the sources, lays changed texts out again and sends bound values
 * through clamp_target to the scene. The two share LiveFields, where refresh_wanted asks for a
 * refresh without a wake: attaching sets it for mounted live nodes, and a refresh leaves it set
 * while a bound value animates.
 */
#include "quarn/quarn/runtime/types/live_sources.hpp"

#include <algorithm>

#include "quarn/motion/scene/layout.hpp"
#include "quarn/motion/scene/props.hpp"

namespace quarn::runtime::live_sources {

namespace {

namespace props = quarn_motion::scene::props;
namespace value = quarn_motion::value;
namespace key = quarn_motion::scene::key;
using quarn_motion::scene::Scene;

bool has_live_text(const Node& n) { return n.text && n.text->live_text; }
bool has_bound(const Node& n) { return n.shared && !n.shared->bound.empty(); }

// The marking half of a mark and sweep: a source that already has a subscription gets it switched
// back on, so two nodes bound to one source share one entry. Only an unknown source subscribes
// anew.
void keep_subscription(LiveFields& live, live::Source& source) {
    for (const auto& sub : live.subscriptions)
        if (sub->source_id == source.id()) {
            sub->active.store(true, std::memory_order_release);
            return;
        }
    live.subscriptions.push_back(source.subscribe(live.wake));
}

// With `spring` the property heads for the value using the bound's duration and bounce, otherwise
// it is set outright. The value is clamped first, so both routes get the same target. A frame goes
// through the scene's layout animation instead of a property.
void apply(Scene& scene, std::uint64_t id, const live::Bound& b, live::Value v, bool spring) {
    const float d = b.spring ? b.spring->duration : 0.0f;
    const float bounce = b.spring ? b.spring->bounce : 0.0f;
    v = clamp_target(b.target, v);
    switch (b.target) {
    case live::Bound::Opacity:
        spring ? props::spring_toward(scene, id, key::OPACITY, 3, v[0], d, bounce)
               : props::set(scene, id, key::OPACITY, 3, v[0]);
        break;
    case live::Bound::Offset: {
        const value::Vec2 p{v[0], v[1]};
        spring ? props::spring_toward(scene, id, key::OFFSET, 0, p, d, bounce)
               : props::set(scene, id, key::OFFSET, 0, p);
        break;
    }
    case live::Bound::Scale:
        spring ? props::spring_toward(scene, id, key::SCALE, 1, v[0], d, bounce)
               : props::set(scene, id, key::SCALE, 1, v[0]);
        break;
    case live::Bound::Fill: {
        const value::SrgbColor c{v[0], v[1], v[2], v[3]};
        spring ? props::spring_toward(scene, id, key::FILL_COLOR, 5, c, d, bounce)
               : props::set(scene, id, key::FILL_COLOR, 5, c);
        break;
    }
    case live::Bound::Frame: {
        const value::Rect r{v[0], v[1], v[2], v[3]};
        const auto anim = spring ? quarn_motion::scene::LayoutAnim::springs(d, bounce)
                                 : quarn_motion::scene::LayoutAnim::instant();
        scene.set_frame_drawn(id, r, anim, {});
        break;
    }
    default:
        spring ? props::spring_toward(scene, id, key::BLUR, 4, v[0], d, bounce)
               : props::set(scene, id, key::BLUR, 4, v[0]);
        break;
    }
}

} // namespace

// This limits the target alone, not the path a spring takes to it. Opacity 1.3 becomes 1, and a
// frame width of -4 becomes 0 while its position is kept.
live::Value clamp_target(std::uint8_t target, live::Value v) {
    switch (target) {
    case live::Bound::Opacity:
        v[0] = std::clamp(v[0], 0.0f, 1.0f);
        break;
    case live::Bound::Offset:
    case live::Bound::Fill:
        break;
    case live::Bound::Frame:
        v[2] = std::max(v[2], 0.0f);
        v[3] = std::max(v[3], 0.0f);
        break;
    default: // scale and blur
        v[0] = std::max(v[0], 0.0f);
        break;
    }
    return v;
}

void attach_live_sources(LiveFields& live, std::vector<Node>& nodes, const Scene& scene, double now) {
    for (Node& n : nodes)
        if (has_bound(n))
            for (const live::Bound& b : n.shared.make_mut().bound)
                b.attach(live.token, now);
    // Every subscription starts as unused; the loop below reactivates those that mounted nodes
    // need, and the erase at the end drops the rest.
    for (const auto& sub : live.subscriptions)
        sub->active.store(false, std::memory_order_release);
    // Makes the next refresh read the sources even if nothing wakes it, so newly mounted nodes get
    // their current values.
    bool wanted = false;
    for (Node& n : nodes) {
        const bool text = has_live_text(n), bound = has_bound(n);
        if ((!text && !bound) || !scene.contains(n.stamp))
            continue;
        if (text)
            keep_subscription(live, n.text->live_text->source());
        if (bound)
            for (const live::Bound& b : n.shared->bound)
                keep_subscription(live, *b.source);
        wanted = true;
    }
    std::erase_if(live.subscriptions,
                  [](const auto& sub) { return !sub->active.load(std::memory_order_acquire); });
    live.refresh_wanted = wanted;
}

bool refresh_live_text(LiveFields& live, std::vector<Node>& nodes, Scene& scene, double now, bool woken,
                       const LayOut& lay_out) {
    if (!live.enabled || live.subscriptions.empty())
        return false;
    if (!woken && !live.refresh_wanted)
        return false;
    // Cleared before the reads, since an animating bound raises it again below. Live texts never
    // do, so they wait for the next wake or attach.
    live.refresh_wanted = false;
    for (Node& n : nodes) {
        if (has_live_text(n)) {
            if (!n.shared)
                n.shared = base::make_rc<NodeShared>();
            const std::shared_ptr<const live::LiveText> source = n.text->live_text;
            std::optional<live::Version> cache = n.shared->live_text;
            if (auto text = source->read(cache)) {
                n.shared.make_mut().live_text = cache;
                // Unchanged wording skips the layout. Otherwise the order matters: the content is
                // replaced, its case applied, and only then is the result laid out.
                if (*text != n.text->source_text()) {
                    auto& spec = n.text.make_mut();
                    spec.replace_content(*text);
                    spec.apply_case();
                    n.text_cache = std::make_shared<const types::TextCache>(
                        types::TextCache{lay_out(spec.content.view(), spec.style), 0, std::nullopt});
                }
            }
        }
        if (has_bound(n)) {
            for (live::Bound& b : n.shared.make_mut().bound) {
                // Taken before the read, so a first value is set outright and only later ones
                // spring: an opacity starting at 0.4 appears at once, then a 0.9 is animated
                // towards.
                const bool delivered_before = b.last.has_value();
                const live::Bound::Read r = b.read(live.token, now);
                live.refresh_wanted |= r.animating;
                if (r.value)
                    apply(scene, n.stamp, b, *r.value, delivered_before && b.spring.has_value());
            }
        }
    }
    return live.refresh_wanted;
}

} // namespace quarn::runtime::live_sources
