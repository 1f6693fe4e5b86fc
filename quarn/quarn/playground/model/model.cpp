/*
 * Builds the entry table once and then answers questions about it by index. `build` puts scenes
 * before stories, so an index below `scene_count` means a scene, and it fills the group and
 * lower-case name caches that filtering and revealing read later. Those caches follow the names as
 * they were at build time, so a name changed afterwards would leave them stale. `reveal` and
 * `toggle_group` both edit the collapsed list and report a real change through
 * `collapsed_changed`, which passes it to the saver when one is set.
 */
#include "quarn/quarn/playground/model/model.hpp"

#include <algorithm>

#include "quarn/quarn/playground/model/open.hpp"
#include "quarn/quarn/playground/model/text.hpp"
#include "quarn/quarn/playground/model/tree.hpp"

namespace quarn::playground {

// "A/B/C" gives "A/B" and "C"; a name ending in "/" gives an empty leaf.
std::pair<std::string, std::string> split(std::string_view name, std::string_view fallback) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string(fallback), std::string(name)};
    return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

Model Model::build(std::vector<Entry> scenes, std::vector<Entry> stories,
                   std::vector<std::string> group_order, bool collapsed_by_default,
                   const std::function<bool(std::string_view)>& scene_predicate) {
    Model m;
    m.scene_count = scenes.size();
    m.entries = std::move(scenes);
    for (Entry& s : stories)
        m.entries.push_back(std::move(s));
    m.group_order = std::move(group_order);
    m.collapsed_by_default = collapsed_by_default;
    std::vector<std::size_t> base;
    // The predicate is tested before it is called, since calling an empty std::function throws.
    // Stories are never put to it.
    for (std::size_t i = 0; i < m.entries.size(); ++i)
        if (i >= m.scene_count || !scene_predicate || scene_predicate(m.entries[i].name))
            base.push_back(i);
    // Left-out scenes get their row here too, because both caches are indexed by entry, not by
    // place in `display`.
    for (std::size_t i = 0; i < m.entries.size(); ++i) {
        m.ancestry.push_back(text::ancestors(m.entry_path(i).first));
        m.lower_names.push_back(text::lower(m.entries[i].name));
    }
    m.display = tree::order(m, base, 0);
    for (std::size_t i : m.display)
        for (const std::string& g : m.ancestry[i])
            if (std::none_of(m.first_of_group.begin(), m.first_of_group.end(),
                             [&](const auto& f) { return f.first == g; }))
                m.first_of_group.emplace_back(g, i);
    m.selected = m.display.empty() ? 0 : m.display.front();
    m.variant_choice.assign(m.entries.size(), 0);
    // Assigned directly, so the starting state doesn't count as a change to save.
    if (collapsed_by_default)
        m.collapsed = tree::all_groups(m);
    return m;
}

std::pair<std::string, std::string> Model::entry_path(std::size_t i) const {
    return split(entries[i].name, i < scene_count ? "Scenes" : "Pages");
}

bool Model::passes_filter(std::size_t i) const { return passes(i, text::words(text::lower(filter))); }

bool Model::passes(std::size_t i, const std::vector<std::string>& words) const {
    const std::string& name = lower_names[i];
    // Words may match anywhere and in any order: "emp rev" passes "review/empty". Without words
    // all_of is true, so each entry passes.
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return name.find(w) != std::string::npos; });
}

std::optional<std::size_t> Model::find_entry(std::string_view name,
                                             const std::vector<std::size_t>& candidates) const {
    // Each rule runs over all candidates before the next, so an exact match late in the list beats
    // a case-insensitive one early in it. Within a rule the first candidate wins, which decides
    // between equal leaf names in two groups.
    for (std::size_t c : candidates)
        if (entries[c].name == name || entry_path(c).second == name)
            return c;
    for (std::size_t c : candidates)
        if (text::ascii_equal(entries[c].name, name) || text::ascii_equal(entry_path(c).second, name))
            return c;
    for (std::size_t c : candidates)
        if (open::slug(entries[c].name) == name)
            return c;
    return std::nullopt;
}

std::optional<std::size_t> Model::first_visible_row() const {
    if (!focused_header && selected < entries.size() && passes_filter(selected))
        return std::nullopt;
    for (std::size_t i : display)
        if (passes_filter(i))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> Model::first_story() const {
    for (const tree::Row& r : tree::rows(*this))
        if (!r.header)
            return r.entry;
    return std::nullopt;
}

void Model::reveal(std::size_t i) {
    focused_header.reset();
    if (i >= entries.size())
        return;
    const std::vector<std::string>& around = ancestry[i];
    const std::size_t before = collapsed.size();
    // Parents are in `ancestry` too, so a collapsed outer group opens along with the inner one.
    // The size before and after tells whether the saver has to hear of it.
    std::erase_if(collapsed, [&](const std::string& c) {
        return std::find(around.begin(), around.end(), c) != around.end();
    });
    if (collapsed.size() != before)
        collapsed_changed();
}

void Model::select(std::size_t i) {
    // The empty check comes first because `size() - 1` would wrap around to a huge index.
    selected = entries.empty() ? 0 : std::min(i, entries.size() - 1);
    reveal(selected);
}

void Model::toggle_group(const std::string& path, GroupToggle mode) {
    if (!text::words(filter).empty())
        return;
    const auto at = std::find(collapsed.begin(), collapsed.end(), path);
    const bool is = at != collapsed.end();
    // `collapse` is the wanted state and `is` the present one. Once they differ, expanding implies
    // that `at` points at an element, so the erase below is valid.
    const bool collapse = mode == GroupToggle::Collapse || (mode == GroupToggle::Toggle && !is);
    if (collapse == is)
        return;
    if (collapse)
        collapsed.push_back(path);
    else
        collapsed.erase(at);
    collapsed_changed();
}

void Model::collapsed_changed() {
    if (!collapsed_saver)
        return;
    // With groups A, B and C of which A and C are collapsed, the saver gets only B here.
    if (!collapsed_by_default) {
        collapsed_saver(collapsed);
        return;
    }
    std::vector<std::string> expanded;
    for (std::string& g : tree::all_groups(*this))
        if (std::find(collapsed.begin(), collapsed.end(), g) == collapsed.end())
            expanded.push_back(std::move(g));
    collapsed_saver(expanded);
}

} // namespace quarn::playground
