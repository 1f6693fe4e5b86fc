#include "quarn/quarn/runtime/pointer/hover.hpp"

#include <algorithm>
#include <span>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/motion.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::hover {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view k) {
    return std::find(list.begin(), list.end(), k) != list.end();
}

bool has_hover_handler(const Node& n) { return n.handlers && n.handlers->on_hover; }

bool has_delay(const Node& n) {
    return n.handlers && (n.handlers->hover_enter != 0 || n.handlers->hover_leave != 0);
}

bool entry_contains(const RuntimeCore& rt, const HitEntry& e, float x, float y) {
    if (!rt.paint.turned_layers.empty())
        return hit::hit_contains_turned(rt, e.id, e.rect, x, y);
    return e.rect.contains({x, y});
}

std::optional<std::size_t> node_of(const RuntimeCore& rt, std::uint64_t id) {
    const auto it = rt.id_index.find(id);
    if (it == rt.id_index.end() || it->second >= rt.nodes.size())
        return std::nullopt;
    return static_cast<std::size_t>(it->second);
}

bool eligible(const RuntimeCore& rt, std::size_t i) {
    return !rt.nodes[i].flags.inert && hit::in_modal_scope(rt, i);
}

void push_hover(RuntimeCore& rt, const std::string& key, bool entered) {
    rt.actions.push(action::Hover{key, entered});
}

void add_wake(RuntimeCore& rt, double at) {
    auto& t = rt.timers;
    const auto it = std::lower_bound(t.begin(), t.end(), at);
    if (it == t.end() || *it != at)
        t.insert(it, at);
}

std::optional<std::string_view> press_path(const RuntimeCore& rt) {
    if (rt.pointer.press.held)
        return std::string_view(rt.pointer.press.held->key);
    return std::nullopt;
}

namespace prop_key = quarn_motion::scene::key;

// The motion classes the amounts animate in.
namespace lane {
inline constexpr std::uint8_t OPACITY_CLASS = 3;
inline constexpr std::uint8_t SCALE_CLASS = 1;
} // namespace lane

bool leaving(const RuntimeCore& rt, const Node& n) {
    return rt.scene.phase(n.stamp).tag == static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving);
}

// The primary press in progress, else the secondary one.
std::optional<std::string_view> any_press_path(const RuntimeCore& rt) {
    if (rt.pointer.press.held)
        return std::string_view(rt.pointer.press.held->key);
    if (rt.pointer.press.secondary)
        return std::string_view(*rt.pointer.press.secondary);
    return std::nullopt;
}

// The element's own hover transitions: its visual record's pair, else the one it inherited; a
// pair that asks for no motion counts as none.
const el::MotionPair* own_pair(const Node& n) {
    const el::MotionPair* p = n.paint.visuals && n.paint.visuals->motion_pair
                                  ? n.paint.visuals->motion_pair.get()
                                  : n.motion_pair.get();
    if (p && p->enter.layer.kind == static_cast<std::uint32_t>(quarn_motion::layer::LayerKind::None))
        return nullptr;
    return p;
}

// Whether the element's hover amount follows the pointer: it shows a hover colour, or it is a
// hover target, whose amount its group (group opacities, hover icon and text colours) follows
// even when it shows no colour itself.
bool shows_hover(const Node& n) {
    return n.paint.hover_color.a > 0 || (n.paint.visuals && n.paint.visuals->hover_target);
}

struct HoverChange {
    std::size_t node = 0;
    bool hovered = false;
    bool changed = false;    // the hover amount heads elsewhere
    bool forced_off = false; // not hovered because the element may not be (inert, outside a modal)
    bool own = false;        // the element brings its own transitions
    quarn_motion::layer::MotionSpec spec;
};

// Whether the element under a press shows it: while the press would click, or, for the
// secondary button, while the pointer is over it.
bool pressed_here(const RuntimeCore& rt, std::size_t i, std::optional<std::string_view> p) {
    if (!p || rt.nodes[i].path.view() != *p)
        return false;
    if (rt.pointer.press.held || !rt.pointer.press.secondary)
        return rt.pointer.press.over;
    return rt.pointer.inside && hit::node_contains(rt, i, rt.pointer.x, rt.pointer.y);
}

std::optional<HoverChange> hover_change(const RuntimeCore& rt, std::size_t i,
                                        std::optional<std::string_view> p,
                                        std::optional<std::size_t> target) {
    const Node& n = rt.nodes[i];
    if (!shows_hover(n) || leaving(rt, n))
        return std::nullopt;
    const std::string_view path = n.path.view();
    const bool inside = rt.pointer.inside && hit::node_contains(rt, i, rt.pointer.x, rt.pointer.y);
    const bool may = eligible(rt, i);
    HoverChange c;
    c.node = i;
    c.hovered = may && (inside || pressed_here(rt, i, p));
    // Only the innermost hover target shows hover, not its ancestors.
    if (target && *target != i && types::is_at_or_under(rt.nodes[*target].path.view(), path))
        c.hovered = false;
    if (p && c.hovered)
        c.hovered = types::is_at_or_under(*p, path);
    if (const el::MotionPair* pair = own_pair(n)) {
        c.own = true;
        c.spec = c.hovered ? pair->enter : pair->exit;
    } else if (!c.hovered) {
        // In at once, out with a short ease.
        c.spec.layer = quarn_motion::layer::Layer::tween(
            0.1f, quarn_motion::easing::Easing::cubic(0.0f, 0.0f, 0.58f, 1.0f));
    }
    const float want = c.hovered ? 1.0f : 0.0f;
    c.changed =
        quarn_motion::store::typed::target_f32(rt.scene.store, n.stamp, prop_key::HOVER).value_or(0.0f) !=
        want;
    c.forced_off = !c.hovered && !may;
    return c;
}

bool has_lane(const RuntimeCore& rt, const Node& n, quarn_motion::store::PropKey key) {
    return rt.scene.store.find(n.stamp, key).has_value();
}

// Press amount and press scale of node `i`; true when the press amount heads somewhere new.
bool animate_press(RuntimeCore& rt, std::size_t i, std::optional<std::string_view> p) {
    namespace props = quarn_motion::scene::props;
    const Node& n = rt.nodes[i];
    const bool pressed = eligible(rt, i) && pressed_here(rt, i, p);
    bool changed = false;
    if (n.paint.press_color.a > 0) {
        const float want = pressed ? 1.0f : 0.0f;
        const float heading =
            quarn_motion::store::typed::target_f32(rt.scene.store, n.stamp, prop_key::PRESS).value_or(0.0f);
        if (heading != want) {
            changed = true;
            if (!has_lane(rt, n, prop_key::PRESS))
                props::animate_f32(rt.scene, n.stamp, prop_key::PRESS, lane::OPACITY_CLASS, 0.0f);
            props::spring_f32(rt.scene, n.stamp, prop_key::PRESS, lane::OPACITY_CLASS, want,
                              pressed ? 0.1f : 0.25f, 0.0f);
        }
    }
    if (n.paint.press_scale != 1.0f) {
        // Reduced motion keeps the overlay but never scales.
        const bool down = pressed && !rt.options.reduced_motion;
        const float want = down ? n.paint.press_scale : 1.0f;
        const auto heading =
            quarn_motion::store::typed::target_f32(rt.scene.store, n.stamp, prop_key::PRESS_SCALE);
        if (heading ? *heading != want : want != 1.0f) {
            if (!heading)
                props::set<float>(rt.scene, n.stamp, prop_key::PRESS_SCALE, lane::SCALE_CLASS, 1.0f);
            props::spring_f32(rt.scene, n.stamp, prop_key::PRESS_SCALE, lane::SCALE_CLASS, want,
                              down ? 0.1f : 0.25f, down ? 0.0f : 0.15f);
        }
    }
    return changed;
}

// Hover may be frozen at all: the pointer rests inside, no primary press runs, no input cut
// into the motion, and something moves.
bool may_freeze(const RuntimeCore& rt) {
    return rt.pointer.inside && !rt.pointer.press.held && !rt.pointer.hover.motion_interrupted &&
           hit::layout_in_motion(rt);
}

std::optional<std::size_t> eligible_live(const RuntimeCore& rt, std::string_view path) {
    const auto i = hit::node_by_key(rt, path);
    if (!i || !eligible(rt, *i))
        return std::nullopt;
    return i;
}

// Node `i` as the innermost hover target under the pointer, against the best one so far; nodes
// come in tree order.
void target_candidate(const RuntimeCore& rt, std::size_t i, std::optional<std::size_t>& best) {
    const Node& n = rt.nodes[i];
    if (!n.paint.visuals || !n.paint.visuals->hover_target)
        return;
    if (best && n.path.view().size() < rt.nodes[*best].path.view().size())
        return;
    // Under the pointer first: of many targets few are, and that test reads the node alone.
    if (hit::node_contains(rt, i, rt.pointer.x, rt.pointer.y) && !leaving(rt, n) && eligible(rt, i))
        best = i;
}

// The elements a pass looks at: those with an overlay or a press scale, and hover targets. They
// change only with the node list, so a list made for it serves every pass over it.
const std::vector<std::uint32_t>& watched_nodes(RuntimeCore& rt) {
    OverlayInputs& m = rt.pointer.hover.overlay_inputs;
    // Every pass that notes a node list has made its list first.
    if (m.node_generation == rt.node_generation && m.node_count == rt.nodes.size())
        return m.watched;
    m.watched.clear();
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (n.paint.hover_color.a > 0 || n.paint.press_color.a > 0 || n.paint.press_scale != 1.0f ||
            (n.paint.visuals && n.paint.visuals->hover_target))
            m.watched.push_back(static_cast<std::uint32_t>(i));
    }
    m.valid = false;
    m.node_generation = rt.node_generation;
    m.node_count = rt.nodes.size();
    return m.watched;
}

// Whether layout moves under a still pointer, so that hover keeps what it was: the element
// under the pointer, the reported hover target, elements entering or leaving the hovered set,
// or elements whose overlay would change. `deferred` are the overlay changes already found;
// without them the elements with an overlay (`watched`) are looked at.
bool hover_in_motion(const RuntimeCore& rt, std::optional<std::size_t> found, const HoverSnapshot* snapshot,
                     std::optional<std::span<const HoverChange>> deferred,
                     std::span<const std::uint32_t> watched) {
    if (!may_freeze(rt))
        return false;
    const std::optional<std::string>& key = rt.pointer.hover.key;
    if (!(found && key && rt.nodes[*found].path.view() == *key)) {
        if (found && hit::node_in_motion(rt, *found))
            return true;
        if (key)
            if (const auto k = eligible_live(rt, *key); k && hit::node_in_motion(rt, *k))
                return true;
    }
    if (snapshot) {
        for (const std::size_t i : snapshot->new_nodes)
            if (hit::node_in_motion(rt, i))
                return true;
        for (const std::string& k : rt.pointer.hover.hovered)
            if (!contains(snapshot->keys, k))
                if (const auto i = eligible_live(rt, k); i && hit::node_in_motion(rt, *i))
                    return true;
    }
    if (deferred) {
        for (const HoverChange& c : *deferred)
            if (c.changed && !c.forced_off && hit::node_in_motion(rt, c.node))
                return true;
        return false;
    }
    const std::optional<std::string_view> p = any_press_path(rt);
    std::optional<std::size_t> target;
    if (rt.pointer.inside)
        for (const std::uint32_t i : watched)
            target_candidate(rt, i, target);
    for (const std::uint32_t i : watched)
        if (const auto c = hover_change(rt, i, p, target);
            c && c->changed && !c->forced_off && hit::node_in_motion(rt, i))
            return true;
    return false;
}

// The elements to look at for a freeze decided without the overlay changes: none while
// nothing can freeze, so that the list is not made for nothing.
std::span<const std::uint32_t> watched_if_frozen(RuntimeCore& rt) {
    if (!may_freeze(rt))
        return {};
    return watched_nodes(rt);
}

// Whether layout moves under the pointer now, for a pass that decides it itself.
bool frozen_now(const RuntimeCore& rt, std::span<const HoverChange> deferred) {
    if (!may_freeze(rt))
        return false;
    const std::optional<HoverSnapshot> s = collect_hovered(rt);
    return hover_in_motion(rt, hit::hit_at(rt, rt.pointer.x, rt.pointer.y), s ? &*s : nullptr, deferred, {});
}

// Whether a pass over the amounts would read what the last one read; see `OverlayInputs`.
bool same_inputs(const RuntimeCore& rt) {
    const OverlayInputs& m = rt.pointer.hover.overlay_inputs;
    if (!m.valid || m.node_generation != rt.node_generation || m.node_count != rt.nodes.size() ||
        m.inside != rt.pointer.inside || m.x != rt.pointer.x || m.y != rt.pointer.y ||
        m.press_over != rt.pointer.press.over || m.reduced_motion != rt.options.reduced_motion ||
        m.modal_root != rt.focus.modal_root)
        return false;
    const std::optional<std::string_view> p = any_press_path(rt);
    if (m.pressing != p.has_value() || (p && m.press != *p))
        return false;
    // Layout moving under the pointer: an element now holds it or no longer does.
    for (std::size_t k = 0; k < m.watched.size(); ++k) {
        const std::uint32_t i = m.watched[k];
        const bool under = rt.pointer.inside && hit::node_contains(rt, i, rt.pointer.x, rt.pointer.y);
        if (under != (m.under[k] != 0))
            return false;
    }
    return true;
}

void note_inputs(RuntimeCore& rt, bool settled) {
    OverlayInputs& m = rt.pointer.hover.overlay_inputs;
    m.valid = settled;
    m.node_generation = rt.node_generation;
    m.node_count = rt.nodes.size();
    m.inside = rt.pointer.inside;
    m.x = rt.pointer.x;
    m.y = rt.pointer.y;
    m.press_over = rt.pointer.press.over;
    m.reduced_motion = rt.options.reduced_motion;
    m.modal_root = rt.focus.modal_root;
    const std::optional<std::string_view> p = any_press_path(rt);
    m.pressing = p.has_value();
    m.press.assign(p.value_or(std::string_view()));
}

} // namespace

void interrupt_motion(RuntimeCore& rt) {
    if (!rt.pointer.hover.motion_interrupted && hit::has_running_motion(rt))
        rt.pointer.hover.motion_interrupted = true;
    rt.pointer.hover.frozen = false;
}

std::optional<HoverSnapshot> collect_hovered(const RuntimeCore& rt) {
    const Hover& h = rt.pointer.hover;
    if (h.hovered.empty() && h.shown.empty() && h.delays.empty()) {
        bool any = false;
        for (const HitEntry& e : rt.hit.list)
            if (const auto i = node_of(rt, e.id); i && has_hover_handler(rt.nodes[*i])) {
                any = true;
                break;
            }
        if (!any)
            return std::nullopt;
    }
    HoverSnapshot out;
    std::vector<std::string>& keys = out.keys;
    if (rt.pointer.inside) {
        for (const HitEntry& e : rt.hit.list) {
            if (!entry_contains(rt, e, rt.pointer.x, rt.pointer.y))
                continue;
            const auto i = node_of(rt, e.id);
            if (!i || !has_hover_handler(rt.nodes[*i]))
                continue;
            const std::string_view path = rt.nodes[*i].path.view();
            if (contains(keys, path))
                continue;
            if (!contains(h.hovered, path))
                out.new_nodes.push_back(*i);
            keys.emplace_back(path);
        }
    }
    // A press keeps its element and that element's ancestors hovered after the pointer left.
    if (const auto p = press_path(rt)) {
        for (const std::string& k : h.hovered) {
            if (contains(keys, k) || !types::is_at_or_under(*p, k))
                continue;
            for (std::size_t i = 0; i < rt.nodes.size(); ++i)
                if (rt.nodes[i].path.view() == k && eligible(rt, i)) {
                    keys.push_back(k);
                    break;
                }
        }
    }
    return out;
}

void note_hover_key(RuntimeCore& rt, const std::string& key, bool entering) {
    std::erase(rt.pointer.hover.shown, key);
    if (entering)
        rt.pointer.hover.shown.push_back(key);
    push_hover(rt, key, entering);
}

void update_hover_delays(RuntimeCore& rt, std::vector<std::string> keys, bool frozen) {
    Hover& h = rt.pointer.hover;
    if (frozen) {
        // Elements stay hovered while they move, wherever the pointer now is.
        keys.clear();
        for (const std::string& k : h.hovered)
            if (eligible_live(rt, k))
                keys.push_back(k);
    }
    const auto undelayed = [&](const std::string& k) {
        auto i = hit::indexed_node(rt, k);
        if (!i)
            i = types::find_path(rt.nodes, k);
        return !i || !has_delay(rt.nodes[*i]);
    };
    for (const std::string& k : h.hovered)
        if (!contains(keys, k) && undelayed(k))
            push_hover(rt, k, false);
    for (const std::string& k : keys)
        if (!contains(h.hovered, k) && undelayed(k))
            push_hover(rt, k, true);
    h.hovered = std::move(keys);

    std::vector<std::string> candidates = h.shown;
    for (const HoverDelay& d : h.delays)
        candidates.push_back(d.key);
    for (const std::string& k : h.hovered)
        if (const auto i = hit::node_by_key(rt, k); i && has_delay(rt.nodes[*i]))
            candidates.push_back(k);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty())
        return;
    const double at = pointer::now(rt);
    for (const std::string& k : candidates) {
        const auto n = hit::node_by_key(rt, k);
        const bool shown = contains(h.shown, k);
        if (!n) {
            std::erase_if(h.delays, [&](const HoverDelay& d) { return d.key == k; });
            if (shown) {
                std::erase(h.shown, k);
                push_hover(rt, k, false);
            }
            continue;
        }
        const bool want =
            contains(h.hovered, k) && (shown || (!rt.pointer.press.held && !rt.pointer.press.still));
        const auto pending =
            std::find_if(h.delays.begin(), h.delays.end(), [&](const HoverDelay& d) { return d.key == k; });
        if (pending != h.delays.end()) {
            if (want == shown) {
                h.delays.erase(pending);
                continue;
            }
            if (want == pending->deliver)
                continue;
            h.delays.erase(pending);
        } else if (want == shown) {
            continue;
        }
        const el::Handlers* hs = rt.nodes[*n].handlers.get();
        const float delay = hs ? (want ? hs->hover_enter : hs->hover_leave) : 0.0f;
        if (delay <= 0) {
            note_hover_key(rt, k, want);
        } else {
            h.delays.push_back({k, at + delay, want});
            add_wake(rt, at + delay);
        }
    }
}

void apply_due(RuntimeCore& rt) {
    const double due = rt.time + 0.000001;
    std::vector<HoverDelay> ready;
    std::erase_if(rt.pointer.hover.delays, [&](const HoverDelay& d) {
        if (d.due > due)
            return false;
        ready.push_back(d);
        return true;
    });
    for (const HoverDelay& d : ready)
        note_hover_key(rt, d.key, d.deliver);
}

void update_hover_at(RuntimeCore& rt, float x, float y) {
    Hover& h = rt.pointer.hover;
    if (h.withheld)
        return;
    if (h.motion_interrupted && !hit::has_running_motion(rt))
        h.motion_interrupted = false;
    std::optional<std::size_t> target = hit::hit_at(rt, x, y);
    std::optional<HoverSnapshot> s = collect_hovered(rt);
    const bool frozen = hover_in_motion(rt, target, s ? &*s : nullptr, std::nullopt, watched_if_frozen(rt));
    h.frozen = frozen;
    if (s)
        update_hover_delays(rt, std::move(s->keys), frozen);
    if (frozen) {
        // The reported target stays too, while it can still take hover.
        if (!h.key)
            return;
        target = eligible_live(rt, *h.key);
    }
    if (target) {
        const std::string_view path = rt.nodes[*target].path.view();
        if (h.key && *h.key == path)
            return;
        h.key = std::string(path);
        rt.actions.push(action::HoverTarget{std::string(path)});
    } else {
        if (!h.key)
            return;
        h.key.reset();
    }
    // Focus on hover: the nearest focusable element with a highlight colour takes it.
    if (target) {
        for (std::optional<std::size_t> i = target; i;) {
            const Node& n = rt.nodes[*i];
            if (n.focus && n.focus->focusable) {
                const bool input_focused = rt.focus.key && [&] {
                    const auto f = hit::node_by_key(rt, *rt.focus.key);
                    return f && rt.nodes[*f].input;
                }();
                if (n.focus->highlight && focus::can_focus(rt, *i) && !input_focused) {
                    if (!(rt.focus.key && *rt.focus.key == n.path.view() && rt.focus.from_hover))
                        rt.actions.push(action::HoverFocus{std::string(n.path.view())});
                    return;
                }
                break;
            }
            i = n.parent && *n.parent < rt.nodes.size() ? std::optional<std::size_t>(*n.parent)
                                                        : std::nullopt;
        }
    }
    if (rt.focus.from_hover)
        rt.actions.push(action::HoverFocus{std::nullopt});
}

std::optional<std::size_t> hover_target_at_pointer(const RuntimeCore& rt) {
    if (!rt.pointer.inside)
        return std::nullopt;
    std::optional<std::size_t> best;
    // The hover pass's list of watched nodes holds every hover target, in tree order: while it
    // is the current list's, the few it holds are all there is to look at.
    const OverlayInputs& m = rt.pointer.hover.overlay_inputs;
    if (m.node_generation == rt.node_generation && m.node_count == rt.nodes.size()) {
        for (const std::uint32_t i : m.watched)
            target_candidate(rt, i, best);
        return best;
    }
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        target_candidate(rt, i, best);
    return best;
}

bool animate_hover(RuntimeCore& rt, std::uint8_t mode) {
    namespace props = quarn_motion::scene::props;
    // Most frames change nothing the pass reads: no press or release, the pointer where it was,
    // nothing moved under it, the same node list. Every amount then already heads where the
    // pass would send it.
    if (same_inputs(rt)) {
        ++rt.pointer.hover.overlay_inputs.skipped;
        rt.pointer.hover.frozen = mode == 2 ? frozen_now(rt, {}) : mode == 1;
        return false;
    }
    const std::optional<std::string_view> p = any_press_path(rt);
    const std::vector<std::uint32_t>& watched = watched_nodes(rt);
    std::vector<std::uint8_t>& under = rt.pointer.hover.overlay_inputs.under;
    under.assign(watched.size(), 0);
    std::optional<std::size_t> target;
    if (rt.pointer.inside) {
        for (std::size_t k = 0; k < watched.size(); ++k) {
            under[k] = hit::node_contains(rt, watched[k], rt.pointer.x, rt.pointer.y) ? 1 : 0;
            if (under[k])
                target_candidate(rt, watched[k], target);
        }
    }
    bool moved = false;
    std::vector<HoverChange> deferred;
    for (const std::uint32_t i : watched) {
        const Node& n = rt.nodes[i];
        const bool press = n.paint.press_color.a > 0 || n.paint.press_scale != 1.0f;
        const bool overlay = shows_hover(n) || press;
        if (!overlay || leaving(rt, n))
            continue;
        if (const auto c = hover_change(rt, i, p, target)) {
            if (c->changed) {
                deferred.push_back(*c);
            } else if (c->own) {
                // A transition of its own follows the amount even when the target stays.
                if (!has_lane(rt, n, prop_key::HOVER))
                    props::animate_f32(rt.scene, n.stamp, prop_key::HOVER, lane::OPACITY_CLASS, 0.0f);
                props::transition_f32(rt.scene, n.stamp, prop_key::HOVER, lane::OPACITY_CLASS, c->spec,
                                      c->hovered ? 1.0f : 0.0f);
            }
        }
        if (press)
            moved = animate_press(rt, i, p) || moved;
    }
    const bool frozen = mode == 2 ? frozen_now(rt, deferred) : mode == 1;
    std::vector<std::uint8_t> resting;
    bool resting_made = false;
    bool waiting = false; // changes kept back while hover is frozen
    for (const HoverChange& c : deferred) {
        if (frozen && !c.forced_off) {
            waiting = true;
            continue;
        }
        const Node& n = rt.nodes[c.node];
        if (!has_lane(rt, n, prop_key::HOVER)) {
            if (!c.hovered)
                continue;
            props::animate_f32(rt.scene, n.stamp, prop_key::HOVER, lane::OPACITY_CLASS, 0.0f);
        }
        if (!resting_made) {
            resting = exit_mask::resting_mask({rt.paint.current, rt.paint.on_screen_bytes, rt.paint.opacity},
                                              rt.nodes);
            resting_made = true;
        }
        const float want = c.hovered ? 1.0f : 0.0f;
        // Nothing of an element that is not seen needs to ease.
        if (c.node < resting.size() && resting[c.node])
            props::animate_f32(rt.scene, n.stamp, prop_key::HOVER, lane::OPACITY_CLASS, want);
        else
            props::transition_f32(rt.scene, n.stamp, prop_key::HOVER, lane::OPACITY_CLASS, c.spec, want);
        moved = true;
    }
    rt.pointer.hover.frozen = frozen;
    note_inputs(rt, !waiting);
    return moved;
}

void recompute_hover(RuntimeCore& rt) {
    std::optional<HoverSnapshot> s = collect_hovered(rt);
    if (!s)
        return;
    std::optional<std::size_t> found;
    if (may_freeze(rt))
        found = hit::hit_at(rt, rt.pointer.x, rt.pointer.y);
    const bool frozen = hover_in_motion(rt, found, &*s, std::nullopt, watched_if_frozen(rt));
    rt.pointer.hover.frozen = frozen;
    update_hover_delays(rt, std::move(s->keys), frozen);
}

} // namespace quarn::runtime::hover
