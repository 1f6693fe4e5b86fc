#include "quarn/quarn/runtime/pointer/hover.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"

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
    return e.rect[0] <= x && x < e.rect[2] && e.rect[1] <= y && y < e.rect[3];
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
    if (rt.press.held)
        return std::string_view(rt.press.held->key);
    return std::nullopt;
}

} // namespace

bool holds(std::string_view a, std::string_view b) {
    return b.size() >= a.size() && b.compare(0, a.size(), a) == 0 &&
           (b.size() == a.size() || b[a.size()] == '/');
}

std::optional<std::vector<std::string>> collect_hovered(const RuntimeCore& rt) {
    const Hover& h = rt.hover;
    if (h.hovered.empty() && h.shown.empty() && h.delays.empty()) {
        bool any = false;
        for (const HitEntry& e : rt.paint.hit_list)
            if (const auto i = node_of(rt, e.id); i && has_hover_handler(rt.nodes[*i])) {
                any = true;
                break;
            }
        if (!any)
            return std::nullopt;
    }
    std::vector<std::string> keys;
    if (rt.pointer.inside) {
        for (const HitEntry& e : rt.paint.hit_list) {
            const auto i = node_of(rt, e.id);
            if (!i || !has_hover_handler(rt.nodes[*i]) || !entry_contains(rt, e, rt.pointer.x, rt.pointer.y))
                continue;
            const std::string_view path = rt.nodes[*i].path.view();
            if (!contains(keys, path))
                keys.emplace_back(path);
        }
    }
    // A press keeps its element and that element's ancestors hovered after the pointer left.
    if (const auto p = press_path(rt)) {
        for (const std::string& k : h.hovered) {
            if (contains(keys, k) || !holds(k, *p))
                continue;
            for (std::size_t i = 0; i < rt.nodes.size(); ++i)
                if (rt.nodes[i].path.view() == k && eligible(rt, i)) {
                    keys.push_back(k);
                    break;
                }
        }
    }
    return keys;
}

void note_hover_key(RuntimeCore& rt, const std::string& key, bool entering) {
    std::erase(rt.hover.shown, key);
    if (entering)
        rt.hover.shown.push_back(key);
    push_hover(rt, key, entering);
}

void update_hover_delays(RuntimeCore& rt, std::vector<std::string> keys) {
    Hover& h = rt.hover;
    const auto undelayed = [&](const std::string& k) {
        const auto i = hit::first_with_path(rt, k);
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
        const bool want = contains(h.hovered, k) && (shown || (!rt.press.held && !rt.press.still));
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
    std::erase_if(rt.hover.delays, [&](const HoverDelay& d) {
        if (d.due > due)
            return false;
        ready.push_back(d);
        return true;
    });
    for (const HoverDelay& d : ready)
        note_hover_key(rt, d.key, d.deliver);
}

void update_hover_at(RuntimeCore& rt, float x, float y) {
    // Layout moving under a still pointer does not freeze hover here: nothing records such
    // motion yet, so the motion tests would always answer no.
    rt.hover.motion_interrupted = false;
    rt.hover.frozen = false;
    const auto target = hit::hit_at(rt, x, y);
    if (auto keys = collect_hovered(rt))
        update_hover_delays(rt, std::move(*keys));
    Hover& h = rt.hover;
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

void recompute_hover(RuntimeCore& rt) {
    if (auto keys = collect_hovered(rt)) {
        rt.hover.frozen = false;
        update_hover_delays(rt, std::move(*keys));
    }
}

} // namespace quarn::runtime::hover
