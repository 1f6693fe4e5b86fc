#include "quarn/quarn/runtime/focus/focus.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <unicode/unistr.h>

#include "base/check.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/focus/input_focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::focus {

namespace {

bool is_modal(const Node& n) {
    return n.handlers && n.handlers->click_outside_mode != el::ClickOutside::NotModal;
}

std::string_view role_of(const Node& n) { return n.role ? std::string_view(n.role) : std::string_view(); }

std::optional<std::string_view> anchor_target(const Node& n) {
    if (n.settings && n.settings->anchor)
        return std::string_view((*n.settings->anchor).key);
    return std::nullopt;
}

bool positive(float v) { return v > 0.0f; } // NaN fails

std::string lowered(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// The first code point of `s` and its length in bytes.
std::string_view first_char(std::string_view s) {
    if (s.empty())
        return s;
    const auto b = static_cast<unsigned char>(s[0]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return s.substr(0, std::min(n, s.size()));
}

bool starts_with_label(const Node& n, std::string_view prefix) {
    if (!n.settings || !n.settings->label)
        return false; // no label: the empty label, which never matches
    return lowered(*n.settings->label).starts_with(prefix);
}

} // namespace

bool is_arrow_nav_role(std::span<const Node> nodes, std::size_t i) {
    const std::string_view r = role_of(nodes[i]);
    return r == "list" || r == "tree" || r == "grid" || r == "menu" || r == "listbox";
}

bool is_candidate(const Node& n) {
    return (n.focus && n.focus->focusable) || (n.input && n.input->state_accessor);
}

namespace {

// `can_focus` with the leaving test answered by `exiting` (one byte per node) when given.
bool can_focus_with(const RuntimeCore& rt, std::size_t i, const std::vector<std::uint8_t>* exiting) {
    const Node& n = rt.nodes[i];
    if (!positive(n.paint.opacity) || !positive(n.rect.width) || !positive(n.rect.height))
        return false;
    if (n.flags.inert || !hit::in_modal_scope(rt, i))
        return false;
    for (const std::size_t a : types::ancestors(rt.nodes, i))
        if (!positive(rt.nodes[a].paint.opacity))
            return false;
    return exiting ? (*exiting)[i] == 0 : !hit::is_exiting(rt, i);
}

// Per node, whether it or an ancestor is leaving: one scene lookup per node.
std::vector<std::uint8_t> exiting_bytes(const RuntimeCore& rt) {
    exit_mask::ExitMask mask;
    exit_mask::build(mask, rt.nodes, rt.scene, 0);
    return std::move(mask.bytes);
}

} // namespace

bool can_focus(const RuntimeCore& rt, std::size_t i) { return can_focus_with(rt, i, nullptr); }

void update_modal_scope(RuntimeCore& rt) {
    const std::span<const Node> nodes = rt.nodes;
    State& f = rt.focus;
    f.modal_root.reset();
    for (std::size_t i = nodes.size(); i-- > 0;) {
        if (is_modal(nodes[i]) && !hit::is_exiting(rt, i) && hit::in_scene(rt, i)) {
            f.modal_root = i;
            break;
        }
    }
    std::vector<std::uint8_t>& mask = f.modal_mask;
    mask.assign(nodes.size(), f.modal_root ? 0 : 1);
    if (!f.modal_root)
        return;
    const std::vector<std::uint8_t> exiting = exiting_bytes(rt);
    std::fill(mask.begin() + static_cast<std::ptrdiff_t>(*f.modal_root), mask.end(), 1);

    // Anchored nodes outside the scope and the nodes their anchors name, found once.
    std::unordered_map<std::string_view, std::vector<std::size_t>> named;
    std::vector<std::size_t> pending;
    for (std::size_t j = 0; j < *f.modal_root; ++j) {
        if (exiting[j])
            continue;
        pending.push_back(j);
        if (const auto target = anchor_target(nodes[j]))
            named.try_emplace(*target);
    }
    if (!named.empty())
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].key)
                if (const auto it = named.find(*nodes[k].key); it != named.end())
                    it->second.push_back(k);

    for (bool changed = true; changed;) {
        changed = false;
        for (const std::size_t j : pending) {
            if (mask[j])
                continue;
            const auto parent = types::parent_of(nodes, j);
            bool in = parent && mask[*parent];
            if (const auto target = anchor_target(nodes[j])) {
                const std::vector<std::size_t>& holders = named.at(*target);
                if (!holders.empty())
                    in = std::any_of(holders.begin(), holders.end(),
                                     [&](std::size_t k) { return mask[k] != 0; });
            }
            if (in) {
                mask[j] = 1;
                changed = true;
            }
        }
    }
}

namespace {
void enter_modal(RuntimeCore& rt);
void follow_group_selection(RuntimeCore& rt);
} // namespace

void keep_modal_focus(RuntimeCore& rt) {
    State& f = rt.focus;
    // Modals that closed give focus back, newest first.
    while (!f.modal_stack.empty() && !hit::node_by_key(rt, f.modal_stack.back().path)) {
        ModalEntry closed = std::move(f.modal_stack.back());
        f.modal_stack.pop_back();
        const std::string_view path = closed.path;
        const bool give_back = !f.key || types::is_at_or_under(*f.key, path) || !hit::node_by_key(rt, *f.key);
        if (!give_back)
            continue;
        if (closed.restore && hit::node_by_key(rt, *closed.restore))
            set_focus(rt, std::move(closed.restore), f.visible);
        else
            set_focus(rt, std::nullopt, f.visible);
    }
    if (f.modal_root)
        enter_modal(rt);
    follow_group_selection(rt);
}

namespace {

// A modal that opened records the key to give back (the one focused before, when focus is
// already inside it) and keeps focus inside its scope.
void enter_modal(RuntimeCore& rt) {
    State& f = rt.focus;
    const std::size_t root = *f.modal_root;
    const std::string root_path(rt.nodes[root].path.view());
    const bool recorded = std::any_of(f.modal_stack.begin(), f.modal_stack.end(),
                                      [&](const ModalEntry& e) { return e.path == root_path; });
    if (!recorded) {
        std::optional<std::string> restore;
        if (f.key) {
            const auto at = types::find_path(rt.nodes, *f.key);
            if (!at || rt.nodes[*at].flags.inert || !hit::in_modal_scope(rt, *at))
                restore = f.key;
            else
                restore = f.build;
        }
        f.modal_stack.push_back({root_path, std::move(restore)});
        rt.pointer.press.held.reset();
        rt.pointer.press.link.reset();
        rt.pointer.press.over = false;
    }
    const auto focused = f.key ? types::find_path(rt.nodes, *f.key) : std::nullopt;
    if (!focused || rt.nodes[*focused].flags.inert || !hit::in_modal_scope(rt, *focused)) {
        const std::vector<std::size_t> order = focus_order(rt);
        const std::size_t to = order.empty() ? root : order.front();
        set_focus(rt, std::string(rt.nodes[to].path.view()), f.visible);
    }
}

// Focus follows the selected item of a group that asks for it; a text field keeps it.
void follow_group_selection(RuntimeCore& rt) {
    const State& f = rt.focus;
    if (!f.key)
        return;
    const auto at = types::find_path(rt.nodes, *f.key);
    if (!at)
        return;
    const Node& focused_node = rt.nodes[*at];
    if (focused_node.input || (focused_node.focus && focused_node.focus->focus_selected))
        return;
    const auto group = focus_group_of(rt.nodes, *at);
    if (!group || !rt.nodes[*group].focus || !rt.nodes[*group].focus->focus_follows)
        return;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (n.focus && n.focus->focus_selected && focus_group_of(rt.nodes, i) == group && is_candidate(n) &&
            can_focus(rt, i)) {
            set_focus(rt, std::string(n.path.view()), f.visible);
            return;
        }
    }
}

// Shown in a list laid out but not yet the runtime's: visible, with a size, under visible
// ancestors.
bool shown(std::span<const Node> nodes, std::size_t i) {
    const Node& n = nodes[i];
    if (!positive(n.paint.opacity) || !positive(n.rect.width) || !positive(n.rect.height))
        return false;
    for (const std::size_t a : types::ancestors(nodes, i))
        if (!positive(nodes[a].paint.opacity))
            return false;
    return true;
}

// A text field bound to the program's edit state whose focus flag is set: the program asks
// for focus there (or keeps it there).
bool flagged(const Node& n) { return n.input && n.input->state_accessor && n.input->edit.focused; }
const std::shared_ptr<edit::history::History>* history_of(const Node& n) {
    return n.input && n.input->edit.history ? &n.input->edit.history : nullptr;
}
bool same_history(const Node& n, const std::shared_ptr<edit::history::History>& h) {
    const auto* mine = history_of(n);
    return mine && *mine == h;
}

// The element inside `scope` that takes focus handed to it: its selected member that can hold
// focus, else its first one.
std::optional<std::size_t> successor_in(std::span<const Node> fresh, std::size_t scope) {
    const std::string_view path = fresh[scope].path.view();
    std::optional<std::size_t> first;
    for (std::size_t i = scope; i < fresh.size(); ++i) {
        if (!types::is_at_or_under(fresh[i].path.view(), path))
            continue;
        if (!is_candidate(fresh[i]) || !shown(fresh, i))
            continue;
        if (fresh[i].focus && fresh[i].focus->focus_selected)
            return i;
        if (!first)
            first = i;
    }
    return first;
}

// The hand-off: a vanished element (or a vanished ancestor of the focused one) that names a
// successor by its key gives focus to that successor.
std::optional<std::string> hand_off(RuntimeCore& rt, std::span<const Node> fresh) {
    const std::optional<std::string>& target = rt.focus.key ? rt.focus.key : rt.focus.last;
    if (!target || fresh.empty())
        return std::nullopt;
    const std::span<const Node> old = rt.nodes;
    for (std::size_t j = old.size(); j-- > 0;) {
        const Node& o = old[j];
        if (!o.focus || !o.focus->origin || hit::is_exiting(rt, j) || types::find_path(fresh, o.path.view()))
            continue;
        std::size_t r = j;
        const bool has_children = j + 1 < old.size() && old[j + 1].parent == j;
        const bool empty_box =
            !(o.focus->focusable) && !o.input && o.rect.right() == o.rect.x && o.rect.bottom() == o.rect.y;
        if (!has_children && empty_box) {
            const auto parent = types::parent_of(old, j);
            if (!parent || old[*parent].path.view().empty())
                continue;
            r = *parent;
        }
        if (!types::is_at_or_under(*target, old[r].path.view()))
            continue;
        const std::string_view h = *o.focus->origin;
        for (std::size_t e = 0; e < fresh.size(); ++e) {
            if (!fresh[e].key || *fresh[e].key != h)
                continue;
            if (const auto to = successor_in(fresh, e))
                return std::string(fresh[*to].path.view());
            break;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> focus_after_rebuild(RuntimeCore& rt, std::span<const Node> fresh) {
    State& f = rt.focus;
    const std::span<const Node> old = rt.nodes;
    using History = std::shared_ptr<edit::history::History>;
    const auto remembered = [&](const History& h) {
        return std::any_of(f.remembered_edits.begin(), f.remembered_edits.end(),
                           [&](const std::weak_ptr<edit::history::History>& w) { return w.lock() == h; });
    };

    // A flagged field that went away is remembered, so that it takes focus no second time when
    // it comes back, unless the tree or the unmounted fields still hold it.
    for (const Node& o : old) {
        const History* h = flagged(o) ? history_of(o) : nullptr;
        if (!h || types::find_path(fresh, o.path.view()) ||
            std::any_of(fresh.begin(), fresh.end(), [&](const Node& n) { return same_history(n, *h); }) ||
            std::any_of(f.unmounted_fields.begin(), f.unmounted_fields.end(),
                        [&](const auto& e) { return e.second.history == *h; }) ||
            remembered(*h))
            continue;
        f.remembered_edits.emplace_back(*h);
    }

    const std::optional<std::string> handed = hand_off(rt, fresh);

    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    const std::size_t focused = f.key ? types::find_path(fresh, *f.key).value_or(NONE) : NONE;
    const auto unmounted_focused = [&](const std::string& key) {
        const auto it = f.unmounted_fields.find(key);
        return it != f.unmounted_fields.end() && it->second.focused;
    };
    // Whether focus sits in a flagged field, mounted or not.
    const bool in_flagged =
        f.key && ((focused != NONE && flagged(fresh[focused])) || unmounted_focused(*f.key));
    // A field that asks for focus for the first time: not focused, not flagged in the tree on
    // screen under its path or its history, and, while a flagged field holds focus, not one
    // that left and came back.
    const auto is_new = [&](std::string_view path, const History* h) {
        if (f.key && path == *f.key)
            return false;
        if (std::any_of(old.begin(), old.end(), [&](const Node& o) {
                return flagged(o) && (o.path.view() == path || (h && same_history(o, *h)));
            }))
            return false;
        return !(in_flagged && h && remembered(*h));
    };

    const std::optional<std::string> key = [&]() -> std::optional<std::string> {
        // A field the program newly flagged takes focus, even from a focused button; one flagged
        // in the tree on screen already had its chance.
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const Node& n = fresh[i];
            if (flagged(n) && shown(fresh, i) && is_new(n.path.view(), history_of(n)))
                return std::string(n.path.view());
        }
        // Then one of a row that is not mounted, the smallest key path first.
        for (const auto& [path, field] : f.unmounted_fields)
            if (field.focused && is_new(path, field.history ? &field.history : nullptr))
                return path;
        if (handed)
            return handed;
        // The focused element stays while it can hold focus (a press may also have focused an
        // element that only takes keys), and so does a focused field whose row scrolled out.
        if (focused != NONE && shown(fresh, focused)) {
            const Node& n = fresh[focused];
            if (is_candidate(n) || (n.focus && n.focus->key_handler))
                return f.key;
        }
        if (f.key && focused == NONE && unmounted_focused(*f.key))
            return f.key;
        for (std::size_t i = 0; i < fresh.size(); ++i)
            if (flagged(fresh[i]) && shown(fresh, i))
                return std::string(fresh[i].path.view());
        for (const auto& [path, field] : f.unmounted_fields)
            if (field.focused)
                return path;
        return std::nullopt;
    }();
    // Remembered edits are kept until their field is back in the tree or their state is gone.
    std::erase_if(f.remembered_edits, [&](const std::weak_ptr<edit::history::History>& w) {
        const History h = w.lock();
        return !h ||
               std::any_of(fresh.begin(), fresh.end(), [&](const Node& n) { return same_history(n, h); });
    });
    return key;
}

void note_focused_rows(RuntimeCore& rt) {
    for (auto& [list_path, entry] : rt.scroll.virtual_lists) {
        std::optional<std::string>& row = entry.list.focused_row;
        const std::optional<std::string>& f = rt.focus.key;
        if (!f || !types::is_under(*f, list_path)) {
            row.reset();
            continue;
        }
        if (const auto i = types::find_path(rt.nodes, *f)) {
            for (std::optional<std::uint64_t> at = *i; at && *at < rt.nodes.size();
                 at = rt.nodes[*at].parent) {
                const Node& n = rt.nodes[*at];
                if (n.parent && rt.nodes[*n.parent].path.view() == list_path) {
                    row = n.key;
                    break;
                }
            }
            continue;
        }
        // A row that is not mounted: the row its path names, the one remembered first.
        const std::string_view rel = std::string_view(*f).substr(list_path.size() + 1);
        if (row && types::is_at_or_under(rel, *row))
            continue;
        row.reset();
        for (const std::string& k : entry.list.keys())
            if (types::is_at_or_under(rel, k)) {
                row = k;
                break;
            }
    }
}

void apply_focus_requests(RuntimeCore& rt) {
    std::vector<std::string> requests = std::exchange(rt.focus.requests, {});
    for (const std::string& key : requests) {
        std::optional<std::size_t> at = hit::node_by_key(rt, key);
        for (std::size_t i = 0; !at && i < rt.nodes.size(); ++i)
            if (rt.nodes[i].key && *rt.nodes[i].key == key && !hit::is_exiting(rt, i))
                at = i;
        if (at && is_candidate(rt.nodes[*at]) && can_focus(rt, *at))
            set_focus(rt, std::string(rt.nodes[*at].path.view()), true);
    }
    requests.clear();
    if (rt.focus.requests.empty())
        rt.focus.requests = std::move(requests); // keeps its storage
}

std::optional<std::size_t> focus_group_of(std::span<const Node> nodes, std::size_t i) {
    for (const std::size_t a : types::ancestors(nodes, i))
        if (nodes[a].focus && nodes[a].focus->focus_group)
            return a;
    return std::nullopt;
}

std::vector<std::size_t> focus_order(const RuntimeCore& rt) {
    const std::span<const Node> nodes = rt.nodes;
    struct Stop {
        std::size_t node;
        std::optional<std::size_t> group;
    };
    std::vector<Stop> collected;
    const std::vector<std::uint8_t> exiting = exiting_bytes(rt);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const std::int32_t index = n.focus ? n.focus->tab_index : 0;
        if (index >= 0 && is_candidate(n) && can_focus_with(rt, i, &exiting))
            collected.push_back({i, focus_group_of(nodes, i)});
    }
    // Each group's one stop: its focused member, else its selected one, else its first.
    std::unordered_map<std::size_t, std::pair<std::size_t, int>> stops; // group -> (node, rank)
    for (const Stop& s : collected) {
        if (!s.group)
            continue;
        const Node& n = nodes[s.node];
        const int rank = (rt.focus.key && *rt.focus.key == n.path.view()) ? 0
                         : (n.focus && n.focus->focus_selected)           ? 1
                                                                          : 2;
        auto [it, fresh] = stops.try_emplace(*s.group, s.node, rank);
        if (!fresh && rank < it->second.second)
            it->second = {s.node, rank};
    }
    std::vector<std::size_t> order;
    order.reserve(collected.size());
    for (const Stop& s : collected)
        if (!s.group || stops.at(*s.group).first == s.node)
            order.push_back(s.node);
    auto effective = [&](std::size_t i) {
        const std::int32_t t = nodes[i].focus ? nodes[i].focus->tab_index : 0;
        return t >= 1 ? t : INT32_MAX;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return effective(a) < effective(b); });
    return order;
}

namespace {

// Keyboard focus, or focus in a text input, moving away from a selection ends it; a click
// that focuses some other element keeps it.
void drop_selection_elsewhere(RuntimeCore& rt, const std::string& key, bool visible) {
    const selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path || *s.anchor_path == key)
        return;
    const selection::MaybePoint anchor = selection::selection_anchor(rt);
    if (!anchor || (s.focus_path && !selection::selection_focus(rt, anchor)))
        return;
    const auto target = hit::node_by_key(rt, key);
    const bool input = (target && rt.nodes[*target].input) || rt.focus.unmounted_fields.contains(key);
    if (visible || input)
        selection::clear_selection(rt);
}

} // namespace

bool set_focus(RuntimeCore& rt, std::optional<std::string> key, bool visible) {
    State& f = rt.focus;
    rt.pointer.input_click.on_focus_change(key ? std::optional<std::string_view>(*key) : std::nullopt);
    const bool changes = key != f.key;
    if (changes) {
        f.caret_rect.reset();
        f.link.reset();
        f.from_hover = false;
    }
    if (changes && key && !key->empty())
        drop_selection_elsewhere(rt, *key, visible);
    bool result = false;
    if (changes && f.key) {
        // The element losing focus hears every modifier released: it would never see the
        // releases, which go to the new focus.
        if (const auto loser = hit::node_by_key(rt, *f.key)) {
            const Node& n = rt.nodes[*loser];
            if (n.focus && n.focus->modifier_handler) {
                const el::AnyHandler handler = n.focus->modifier_handler;
                const auto* typed = dynamic_cast<const el::Handler<el::ModifiersSig>*>(handler.get());
                KESTRIN_ASSERT(typed, "a modifier handler slot holds a handler of another kind");
                el_tx::Tx cx = for_runtime(rt);
                result = typed->call(rt.state, quarn::keys::Modifiers{}, cx);
                quarn::action::merge(rt.tx, std::move(cx));
            }
        }
    }
    for (const std::uint32_t i : input_nodes(rt))
        if (sync_input_focus(rt, i, key && rt.nodes[i].path.view() == *key))
            result = true;
    f.key = std::move(key);
    f.visible = visible;
    if (f.key)
        f.last = f.key;
    return result;
}

TypeAheadMatch type_ahead_match(RuntimeCore& rt, std::span<const std::size_t> candidates, std::size_t current,
                                std::string_view typed) {
    State& f = rt.focus;
    const double now =
        rt.clock_origin ? std::chrono::duration<double>(rt.now() - *rt.clock_origin).count() : rt.time;
    if (now - f.type_ahead_at > 1.0)
        f.type_ahead.clear();
    f.type_ahead_at = now;
    f.type_ahead += lowered(typed);
    if (f.type_ahead.empty() || candidates.empty())
        return {};
    const std::string_view buffer = f.type_ahead;
    const std::string_view first = first_char(buffer);
    bool repeated = true;
    for (std::size_t at = 0; at < buffer.size(); at += first.size())
        if (buffer.substr(at, first.size()) != first) {
            repeated = false;
            break;
        }
    const std::size_t count = candidates.size();
    if (repeated) {
        for (std::size_t step = 1; step <= count; ++step) {
            const std::size_t pos = (current + step) % count;
            if (starts_with_label(rt.nodes[candidates[pos]], first))
                return {true, pos};
        }
        return {};
    }
    for (std::size_t pos = 0; pos < count; ++pos)
        if (starts_with_label(rt.nodes[candidates[pos]], buffer))
            return {true, pos};
    return {};
}

bool press_default_button(RuntimeCore& rt, el_tx::Tx& cx) {
    for (std::size_t i = rt.nodes.size(); i-- > 0;) {
        const Node& n = rt.nodes[i];
        if (!n.focus || !n.focus->default_button || !n.handlers || !n.handlers->on_click || !can_focus(rt, i))
            continue;
        if (cx.repeat)
            return true;
        const el::HandlerFn<el::ClickSig> handler = n.handlers->on_click;
        note_event(rt, [&] { return "default " + std::string(n.path.view()); });
        handler->call(rt.state, cx);
        return true;
    }
    return false;
}

bool has_item_focus(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (rt.focus.link && n.text && *rt.focus.link < n.text->links.size())
        return true;
    if (n.focus && n.focus->highlight)
        return true;
    const auto group = focus_group_of(rt.nodes, i);
    return group && is_arrow_nav_role(rt.nodes, *group);
}

std::optional<el::Color> item_highlight(const RuntimeCore& rt, const Node& n) {
    if (!n.focus || !n.focus->highlight || !(rt.focus.visible || rt.focus.from_hover) || !rt.focus.key ||
        *rt.focus.key != n.path.view())
        return std::nullopt;
    return n.focus->highlight;
}

bool in_focused_subtree(const RuntimeCore& rt, std::size_t i) {
    if (!rt.focus.visible || !rt.focus.key)
        return false;
    for (std::optional<std::size_t> j = i; j; j = types::parent_of(rt.nodes, *j)) {
        const Node& n = rt.nodes[*j];
        if (n.path.view() == *rt.focus.key)
            return true;
        if ((n.focus && n.focus->focusable) || !types::parent_of(rt.nodes, *j))
            return false;
    }
    return false;
}

} // namespace quarn::runtime::focus
