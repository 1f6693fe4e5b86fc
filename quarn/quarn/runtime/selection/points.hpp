#pragma once
// The window selection's ends resolved against the current frame: which node an end names,
// whether it still holds (its text before the covered offset unchanged, the same scope on both
// sides), and where a point lies in document order. A resolved point is valid only within the
// frame that resolved it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/selectable/node_range.hpp"
#include "quarn/quarn/runtime/selectable/selection.hpp"

namespace quarn::runtime::selection {

using selectable::OrderKey;

// An end on a node of the current node list, or on a held piece of a virtual-list row that
// is not mounted; none stands for an end that did not resolve.
struct Point {
    std::size_t node = 0; // an element's node index
    // A held piece: its list's key and entry (stable while the list map is unchanged) and
    // its index among the list's held pieces.
    const std::string* list_key = nullptr;
    const scroll::VirtualListEntry* list = nullptr;
    std::size_t piece = 0;
    bool held() const { return list != nullptr; }
    friend bool operator==(const Point&, const Point&) = default;
};
using MaybePoint = std::optional<Point>;
using HeldPiece = virtual_list::HeldText;

// Whether a node roots a selection scope of its own.
inline bool is_selection_root(const Node& n) { return n.handlers && n.handlers->selection_root; }

// The held piece a point stands on; the point must be a held one.
const HeldPiece& held_piece(const Point& p);
// The node that stands for a point in the node list: the element itself, or the live node of
// a held piece's list.
std::optional<std::size_t> stand_in_node(const RuntimeCore& rt, const Point& p);
// A list key names a live list node.
bool is_live_list_key(const RuntimeCore& rt, std::string_view key);
// The list's mounted window holds row `index`.
bool row_mounted(const scroll::VirtualListEntry& entry, std::size_t index);

// Text a selection can take: a selectable, unconcealed text that is no text input.
bool carries_selectable_text(const Node& n);
// Not leaving, not inert, and inside the open modal when there is one.
bool is_live(const RuntimeCore& rt, std::size_t i);
// The first live node in tree order whose key path is `path`.
std::optional<std::size_t> find_live_node(const RuntimeCore& rt, std::string_view path);
// The nearest strict ancestor flagged as a selection root.
std::optional<std::size_t> scope_root_of(const RuntimeCore& rt, std::size_t i);
// Selectable, live, and directly in the scope of `root` (not in a nested one).
bool selectable_in_scope(const RuntimeCore& rt, std::size_t i, std::size_t root);

std::string_view node_text(const RuntimeCore& rt, std::size_t i);

// Elements outside virtual lists order by node index; inside one, by the list's place, then
// the row's index in the list, then the node index. A held piece orders by its list, its row
// and its place in the row.
OrderKey point_order(const RuntimeCore& rt, const Point& p);
// Order keys of nodes [from, to) in one pass, their list rows found from their parents.
std::vector<OrderKey> order_keys(const RuntimeCore& rt, std::size_t from, std::size_t to);
std::string_view point_text(const RuntimeCore& rt, const Point& p);
std::string point_key(const RuntimeCore& rt, const Point& p);
std::optional<std::string> point_scope_key(const RuntimeCore& rt, const Point& p);

MaybePoint resolve_point(const RuntimeCore& rt, std::string_view path, const selectable::VirtualEnd* end);
// The anchor, when there is a selection and its text before the covered part is unchanged.
MaybePoint selection_anchor(const RuntimeCore& rt);
// The focus for that anchor: the anchor itself without a focus path; none when it moved to
// another scope or its text before the focus changed.
MaybePoint selection_focus(const RuntimeCore& rt, const MaybePoint& anchor);

// The virtual-list end of a point: its list, row and path inside the row.
std::optional<selectable::VirtualEnd> virtual_end_of(const RuntimeCore& rt, const MaybePoint& p,
                                                     std::uint64_t offset);

} // namespace quarn::runtime::selection
