/*
 * Joins a virtual-list end's parts into one key path, and drops a selection's ends and row
 * fingerprints while its text snapshots, offsets and scope key keep their old values.
 */
#include "quarn/quarn/runtime/selectable/selection.hpp"

namespace quarn::runtime::selectable {

std::string VirtualEnd::full_path() const {
    std::string out;
    out.reserve(list.size() + row.size() + path.size() + 2);
    out.append(list).append("/").append(row);
    if (!path.empty())
        out.append("/").append(path);
    return out;
}

void clear_selection(Selection& s) {
    s.anchor_path.reset();
    s.focus_path.reset();
    s.anchor_end.reset();
    s.focus_end.reset();
    s.row_fingerprints.clear();
    s.selecting = false;
}

} // namespace quarn::runtime::selectable
