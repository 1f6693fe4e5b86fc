/*
 * Moves keyboard focus among the members of one focus group. A key is first sorted into a step
 * back or forward, a jump to either end, or a typed letter; then the focusable members are
 * collected in tree order and the target is worked out as a position in that list. Focus moves to
 * the target by its path, and for tabs, radios and groups marked as following focus the target's
 * click handler runs too. When the key is not for the group, or the focused node is no member, the
 * answer is none and the caller goes on with the key.
 */
#include "quarn/quarn/runtime/keyboard/group_nav.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/focus/focus.hpp"

namespace quarn::runtime::keys {

using quarn::keys::KeyKind;

namespace {

std::string_view role_of(const Node& n) { return n.role ? std::string_view(n.role) : std::string_view(); }

} // namespace

bool arrow_move_role(std::string_view role) {
    return role == "menu" || role == "listbox" || role == "list" || role == "tree";
}

bool no_wrap_role(std::string_view role) { return role == "list" || role == "tree" || role == "grid"; }

bool type_ahead_role(std::string_view role) {
    return std::find(focus::TYPE_AHEAD_ROLES.begin(), focus::TYPE_AHEAD_ROLES.end(), role) !=
           focus::TYPE_AHEAD_ROLES.end();
}

std::vector<std::size_t> collect_focusable(const RuntimeCore& rt, std::size_t group) {
    std::vector<std::size_t> out;
    // The group's subtree follows it in the list and ends at the first node whose parent comes
    // before the group: nothing after that can be a member.
    for (std::size_t i = group + 1; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!n.parent || *n.parent < group)
            break;
        if (focus::is_candidate(n) && focus::focus_group_of(rt.nodes, i) == group && focus::can_focus(rt, i))
            out.push_back(i);
    }
    return out;
}

std::optional<bool> group_navigation(RuntimeCore& rt, std::size_t group, std::size_t focused,
                                     const quarn::keys::KeyEvent& event, bool visible_before, el_tx::Tx& cx) {
    const std::string_view role = role_of(rt.nodes[group]);
    const KeyKind kind = event.key.kind();
    int by = 0;
    // Left and Right are steps unless the role moves by Up and Down alone: in a menu, Left leaves
    // `by` at 0 and the key is handed back.
    if (kind == KeyKind::Up || (kind == KeyKind::Left && !arrow_move_role(role)))
        by = -1;
    else if (kind == KeyKind::Down || (kind == KeyKind::Right && !arrow_move_role(role)))
        by = 1;
    const bool home_end = kind == KeyKind::Home || kind == KeyKind::End;
    // Blank text such as a space is not type-ahead, so the caller can still use it to activate the
    // element.
    const bool typed = by == 0 && !home_end && kind == KeyKind::Text &&
                       event.key.text().find_first_not_of(" \t\n\r") != std::string_view::npos &&
                       type_ahead_role(role);
    if (by == 0 && !home_end && !typed)
        return std::nullopt;
    const std::vector<std::size_t> members = collect_focusable(rt, group);
    const auto at = std::find(members.begin(), members.end(), focused);
    if (at == members.end())
        return std::nullopt;
    const std::size_t k = static_cast<std::size_t>(at - members.begin());
    std::size_t target = k;
    if (typed) {
        const focus::TypeAheadMatch m = focus::type_ahead_match(rt, members, k, event.key.text());
        // Nothing by that name: the letter is an ordinary key for the element.
        if (!m.found)
            return std::nullopt;
        target = m.position;
    } else if (home_end) {
        rt.focus.type_ahead.clear();
        target = kind == KeyKind::Home ? 0 : members.size() - 1;
    } else {
        rt.focus.type_ahead.clear();
        const Node& n = rt.nodes[focused];
        // `visible_before` is the ring as it was before this press. `handle_key` has already
        // turned `rt.focus.visible` on for a plain arrow, so that field could not tell a first
        // arrow from a later one.
        if (visible_before || rt.focus.from_hover || !n.focus || !n.focus->highlight) {
            const std::size_t last = members.size() - 1;
            // Adding `last` rather than subtracting 1 keeps the unsigned position from passing
            // below zero: with 3 members, back from 0 gives (0 + 2) % 3 = 2 and forward from 2
            // gives 3 % 3 = 0.
            if (no_wrap_role(role))
                target = by < 0 ? (k == 0 ? 0 : k - 1) : std::min(k + 1, last);
            else
                target = by < 0 ? (k + last) % members.size() : (k + 1) % members.size();
        } else if (by < 0 && !(n.focus && n.focus->focus_selected)) {
            // The first arrow with the ring hidden only shows where focus is; back from an item
            // that isn't the chosen one starts from the end.
            target = members.size() - 1;
        }
    }
    const Node& t = rt.nodes[members[target]];
    const std::string key(t.path.view());
    focus::set_focus(rt, key, true);
    cx.push_focus(key);
    const std::string_view target_role = role_of(t);
    const bool follows = rt.nodes[group].focus && rt.nodes[group].focus->focus_follows;
    if ((target_role == "tab" || target_role == "radio" || follows) && t.handlers && t.handlers->on_click) {
        const el::HandlerFn<el::ClickSig> click = t.handlers->on_click;
        click->call(rt.state, cx);
    }
    return true;
}

} // namespace quarn::runtime::keys
