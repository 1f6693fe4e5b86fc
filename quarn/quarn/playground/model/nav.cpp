/*
 * Translates one key press into a `NavResult` without changing the model; requests and focus moves
 * are left to the caller. `on_key` first splits by focus area: the side column has its own short
 * set of keys. Elsewhere a key is tried as a trigger, then as "/" or Tab, and then against the
 * visible rows, where `list_key` goes first and `on_key` handles what it declines. That order
 * matters, because an earlier meaning of a key hides a later one.
 */
#include "quarn/quarn/playground/model/nav.hpp"

#include "quarn/quarn/playground/model/text.hpp"
#include "quarn/quarn/playground/model/tree.hpp"

namespace quarn::playground::nav {

using quarn::playground_controls::FocusArea;

using keys::KeyKind;

namespace {

// The one character a key types, A to Z lowered; none with Command or for anything longer.
std::optional<std::string> typed(const keys::KeyEvent& e) {
    if (e.mods.command() || e.key.kind() != KeyKind::Text)
        return std::nullopt;
    const std::string_view t = e.key.text();
    if (t.empty())
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(t[0]);
    // The lead byte gives the length of the UTF-8 sequence, so "é" (two bytes, lead 0xC3) counts
    // as one character and "ab" does not.
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (t.size() != len)
        return std::nullopt;
    // Shift isn't refused, so a typed "R" reaches the trigger on "r" as well.
    if (lead >= 'A' && lead <= 'Z')
        return std::string(1, char(lead - 'A' + 'a'));
    return std::string(t);
}

NavRequest go_to(const tree::Row& r) {
    if (r.header)
        return request::FocusHeader{r.path};
    return request::Select{r.entry};
}

// `current` and `entry_rows` are positions in `rows`, not entry indices. `current` is empty when
// the focused header or the selected entry has no visible row. An empty result lets `on_key` go on
// with the key.
std::optional<NavRequest> list_key(const Model& m, const keys::KeyEvent& e,
                                   const std::vector<tree::Row>& rows, std::optional<std::size_t> current,
                                   const std::optional<std::string>& ch) {
    std::vector<std::size_t> entry_rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].header)
            entry_rows.push_back(i);
    if (entry_rows.empty())
        return std::nullopt;
    const std::size_t n = rows.size();
    const bool filtering = !text::words(m.filter).empty();
    switch (e.key.kind()) {
    case KeyKind::Up:
        if (e.mods.command())
            return go_to(rows[entry_rows.front()]);
        // Without a filter, Up wraps from row 0 to the last row and starts at row 0 when nothing
        // is current. With one it stops at the first entry row: for a header at 0 and entries at 1
        // and 2, Up goes from 2 to 1, and from 1 returns nothing.
        if (!filtering || (current && *current > entry_rows.front()))
            return go_to(rows[!current ? 0 : *current == 0 ? n - 1 : *current - 1]);
        return std::nullopt; // the caller turns this into FocusFilter
    case KeyKind::Down:
        if (e.mods.command())
            return go_to(rows[entry_rows.back()]);
        return go_to(rows[!current ? 0 : (*current + 1) % n]);
    case KeyKind::Enter:
        if (m.focused_header && current)
            return request::ToggleGroup{*m.focused_header, GroupToggle::Toggle};
        return std::nullopt;
    case KeyKind::Left:
        if (m.focused_header) {
            // While filtering, Left skips collapsing and moves to the parent at once, since
            // `toggle_group` ignores requests as long as the filter has words.
            if (!filtering && !tree::is_collapsed(m, *m.focused_header))
                return request::ToggleGroup{*m.focused_header, GroupToggle::Collapse};
            if (auto up = tree::parent(*m.focused_header))
                return request::FocusHeader{*up};
            return std::nullopt;
        }
        return request::FocusHeader{m.entry_path(m.selected).first};
    default:
        break;
    }
    if (ch && (*ch == "j" || *ch == "k")) {
        const std::size_t from = current.value_or(0);
        const std::size_t count = entry_rows.size();
        // The entry rows after (j) or before (k) the current row, wrapping around.
        std::size_t pick = 0;
        // `pick` starts as the wrap-around answer and stays so if the loop finds nothing. With
        // entry rows 1, 2 and 4, j goes from 2 to 4 and from 4 to 1, while k goes from 1 to 4. It
        // works from a header too: on row 3, j picks 4 and k picks 2.
        if (*ch == "j") {
            pick = entry_rows.front();
            for (std::size_t r : entry_rows)
                if (r > from) {
                    pick = r;
                    break;
                }
        } else {
            pick = entry_rows[count - 1];
            // Testing before the decrement lets the unsigned index reach 0 without wrapping below
            // it.
            for (std::size_t k = count; k-- > 0;)
                if (entry_rows[k] < from) {
                    pick = entry_rows[k];
                    break;
                }
        }
        return request::Select{rows[pick].entry};
    }
    return std::nullopt;
}

} // namespace

std::vector<Trigger> triggers(const Model& m) {
    if (m.selected >= m.entries.size())
        return {};
    const Entry& e = m.entries[m.selected];
    if (e.kind == EntryKind::StaticPage)
        return {};
    std::vector<Trigger> out = {{"r", "Replay"}};
    if (e.kind == EntryKind::Scene || e.has_state)
        for (const Trigger& t : e.triggers) {
            // Only the label is taken over, so "r" is listed once and `trigger_action` answers it
            // with Replay, not Trigger.
            if (t.key == "r")
                out.front().label = t.label;
            else
                out.push_back(t);
        }
    return out;
}

std::optional<NavRequest> trigger_action(const Model& m, std::string_view key) {
    for (const Trigger& t : triggers(m))
        if (t.key == key)
            return key == "r" ? NavRequest(request::Replay{})
                              : NavRequest(request::Trigger{std::string(key)});
    return std::nullopt;
}

NavResult on_key(const Model& m, const keys::KeyEvent& e, FocusArea area) {
    // Command and Shift pass this check because later branches give them meanings of their own.
    if (!m.open || area == FocusArea::Stage || e.mods.alt() || e.mods.control())
        return std::monostate{};
    const std::optional<std::string> ch = typed(e);
    const KeyKind kind = e.key.kind();
    if (area == FocusArea::Side) {
        if (kind == KeyKind::Left || kind == KeyKind::Escape || kind == KeyKind::Tab)
            return LeaveSide{};
        if ((kind == KeyKind::Up || kind == KeyKind::Down) && !e.mods.command())
            return CycleSide{kind == KeyKind::Up ? -1 : 1};
        // Digits count from 1 and variants from 0: "3" asks for variant 2, and "4" with three
        // variants does nothing. A digit returns here either way, so in the side column it never
        // reaches the triggers.
        if (ch && ch->size() == 1 && (*ch)[0] >= '1' && (*ch)[0] <= '9') {
            const std::size_t n = std::size_t((*ch)[0] - '0');
            if (m.selected < m.entries.size() && m.entries[m.selected].variants.size() >= n)
                return NavRequest(request::Variant{std::uint32_t(n - 1)});
            return std::monostate{};
        }
        if (ch && *ch != " ")
            if (auto r = trigger_action(m, *ch))
                return *r;
        return std::monostate{};
    }

    // Triggers come before the list keys, so an entry with a trigger on "j" gives up j as a move
    // while it is selected.
    if (ch)
        if (auto r = trigger_action(m, *ch))
            return *r;
    if (ch == "/")
        return FocusFilter{};
    if (kind == KeyKind::Tab)
        return e.mods.shift() ? NavResult(ClearFocusBack{}) : NavResult(FocusSide{});

    const std::vector<tree::Row> rows = tree::rows(m);
    std::optional<std::size_t> current;
    // With a focused header only header rows can match, otherwise only entry rows, so a header and
    // an entry are never both current.
    for (std::size_t i = 0; i < rows.size() && !current; ++i)
        if (m.focused_header ? rows[i].header && rows[i].path == *m.focused_header
                             : !rows[i].header && rows[i].entry == m.selected)
            current = i;
    const bool any_entry =
        std::any_of(rows.begin(), rows.end(), [](const tree::Row& r) { return !r.header; });

    if (any_entry) {
        if (auto r = list_key(m, e, rows, current, ch))
            return *r;
        // Up without Command gets this far only when `list_key` stopped it at the top of a
        // filtered list.
        if (kind == KeyKind::Up && !e.mods.command())
            return FocusFilter{};
        if (kind == KeyKind::Right) {
            if (m.focused_header) {
                if (!e.mods.shift()) {
                    if (tree::is_collapsed(m, *m.focused_header))
                        return NavRequest(request::ToggleGroup{*m.focused_header, GroupToggle::Expand});
                    if (current && *current + 1 < rows.size()) {
                        const tree::Row& next = rows[*current + 1];
                        // A header at depth 0 begins another top-level group, so Right doesn't
                        // step onto it and ends as Consumed below.
                        if (!next.header || next.depth > 0)
                            return go_to(next);
                    }
                }
            } else if (!e.mods.shift()) {
                return FocusSide{};
            }
        }
    }
    const bool arrow = kind == KeyKind::Up || kind == KeyKind::Down || kind == KeyKind::Left ||
                       kind == KeyKind::Right || kind == KeyKind::Enter;
    // Plain arrows and Enter that led to nothing are still reported as Consumed, even when no
    // entry is visible; with Command they are not.
    if (arrow && !e.mods.command())
        return Consumed{};
    return std::monostate{};
}

} // namespace quarn::playground::nav
