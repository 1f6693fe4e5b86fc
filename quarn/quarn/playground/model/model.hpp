#pragma once
// What the playground knows of its entries by name: the scenes and stories with their groups,
// the navigator's tree order, the filter, the selection, the collapsed groups and the focused
// header. Everything here is plain data; the states the entries run on live elsewhere.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::playground {

enum class EntryKind : std::uint8_t { Scene, StaticPage, LiveStory };

struct Trigger {
    std::string key; // one character
    std::string label;
};

struct Entry {
    std::string name; // with its group path, "Review/Empty"
    EntryKind kind = EntryKind::Scene;
    std::vector<std::string> variants; // labels in registration order
    std::vector<Trigger> triggers;     // a scene's, or a live story's own while it has a state
    bool has_state = false;            // a live story whose state exists
};

// (group path, leaf name): the name split at its last "/"; without one, `fallback` and the name.
std::pair<std::string, std::string> split(std::string_view name, std::string_view fallback);

enum class GroupToggle : std::uint8_t { Expand = 0, Collapse = 1, Toggle = 2 };

struct Model {
    std::vector<Entry> entries; // scenes first, then stories
    std::size_t scene_count = 0;
    std::vector<std::string> group_order; // top-level groups that come first, in this order
    bool collapsed_by_default = false;
    std::vector<std::size_t> display;   // entry indices in tree order
    std::vector<std::string> collapsed; // in the order they were collapsed
    std::size_t selected = 0;
    std::optional<std::string> focused_header;
    std::string filter;
    std::vector<std::uint32_t> variant_choice; // one per entry
    bool open = false;
    // Called whenever the collapsed list changes: the expanded groups with collapsed by default,
    // else the collapsed ones.
    std::function<void(const std::vector<std::string>&)> collapsed_saver;

    // Kept by `build` for the navigator's every frame: each entry's group with its ancestors,
    // its name in lower case, and each group's first entry in display order.
    std::vector<std::vector<std::string>> ancestry;
    std::vector<std::string> lower_names;
    std::vector<std::pair<std::string, std::size_t>> first_of_group; // in display order

    // Scenes the predicate leaves out (`excluded`) have indices but no place in the tree.
    static Model build(std::vector<Entry> scenes, std::vector<Entry> stories,
                       std::vector<std::string> group_order, bool collapsed_by_default,
                       const std::function<bool(std::string_view)>& scene_predicate = {});

    // "Scenes" for a scene, "Pages" for a story without a group of its own.
    std::pair<std::string, std::string> entry_path(std::size_t i) const;
    bool passes_filter(std::size_t i) const;
    // The same for the filter's words, lowered once by the caller.
    bool passes(std::size_t i, const std::vector<std::string>& words) const;
    // By full or leaf name, then the same ignoring ASCII case, then by slug.
    std::optional<std::size_t> find_entry(std::string_view name,
                                          const std::vector<std::size_t>& candidates) const;
    // The first entry to show when the selection isn't visible (or a header holds the focus).
    std::optional<std::size_t> first_visible_row() const;
    // The entry of the first visible entry row.
    std::optional<std::size_t> first_story() const;
    // Expands every group around the entry and drops the header focus.
    void reveal(std::size_t i);
    // Selects `i`, limited to the last entry first, so no index past the table is read.
    void select(std::size_t i);
    // Applies a ToggleGroup; nothing while the filter has text.
    void toggle_group(const std::string& path, GroupToggle mode);

  private:
    void collapsed_changed();
};

} // namespace quarn::playground
