#pragma once
// The navigator's tree: entries ordered by group, the rows a filter and the collapsed groups
// leave visible, and where the focus settles when groups close around it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/playground/model/model.hpp"

namespace quarn::playground::tree {

struct Row {
    bool header = false;
    std::string path;      // a header's group path
    std::size_t entry = 0; // an entry row's entry; a header's first entry in display order
    std::size_t depth = 0;
    bool operator==(const Row&) const = default;

    // A header's element key: "playground-group-{first entry}", with "-{depth}" below the top.
    static std::string header_key(std::size_t entry, std::size_t depth) {
        std::string k = "playground-group-" + std::to_string(entry);
        if (depth != 0)
            k += "-" + std::to_string(depth);
        return k;
    }
};

// `base` grouped by the ancestor path at `depth`; at depth 0 the groups named in `group_order`
// come first, in its order; everything else keeps its first appearance.
std::vector<std::size_t> order(const Model& m, const std::vector<std::size_t>& base, std::size_t depth);
std::vector<Row> rows(const Model& m);
// Every group path of the entries with its ancestors, outermost first, in display order.
std::vector<std::string> all_groups(const Model& m);
std::optional<std::string> parent(std::string_view path);
bool is_collapsed(const Model& m, std::string_view path);
// Moves the header focus out of collapsed groups, and onto the outermost collapsed group that
// hides the selection.
void settle_focus(Model& m);

} // namespace quarn::playground::tree
