#pragma once
// The text of virtual-list rows that are not mounted. Such a row is built offscreen with the
// list's own row builder, never mounted, and its selectable texts become held pieces: kept in
// the list's entry while a selection end lies in the row, or used once by a copy that runs
// through it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/selection/points.hpp"

namespace quarn::runtime::selection {

// No more rows than this are built offscreen for one copy, span or request, over all lists.
inline constexpr std::size_t MAX_OFFSCREEN_ROWS = 10'000;

// What one pass may still build offscreen.
struct RowBudget {
    std::size_t left = MAX_OFFSCREEN_ROWS;
    // False, taking nothing, once the budget is spent.
    bool take() {
        if (left == 0)
            return false;
        --left;
        return true;
    }
};

struct RowPieces {
    std::vector<HeldPiece> pieces;
    std::vector<virtual_list::HeldHandler> handlers;
};

// Walks a built row depth first, as the row would be flattened at `list_key`/`row_key`: one
// piece per selectable, unconcealed text that is no input, one handler per element with a
// selection handler. An inert element yields nothing below it.
void collect_virtual_row_selection(el::El& row, std::string_view list_key, std::string_view row_key,
                                   std::uint64_t row_index, const std::optional<std::string>& scope_key,
                                   bool inert, RowPieces& out);

// The scope rows of a list take: its nearest selection root at or above the list node.
std::optional<std::string> list_scope_key(const RuntimeCore& rt, std::size_t list_node);

// Builds row `index` of the list offscreen and appends its pieces; nothing for a list that is
// not registered or has no live node, an index past the rows, or a row the list cannot build.
void build_offscreen_row(const RuntimeCore& rt, std::string_view list_key, std::size_t index, RowPieces& out);

// Keeps the pieces of an unmounted row in the list's entry while a selection end needs them.
// A row that already has pieces is not built again.
void hold_offscreen_row(RuntimeCore& rt, std::string_view list_key, std::size_t index);

// A piece's share [start, end) as selection content; with a root path, the path below it.
selectable::SelectionPiece offscreen_piece(const HeldPiece& piece, std::uint64_t start, std::uint64_t end,
                                           const std::optional<std::string_view>& root_path);

// The first and last selectable points under node n when its subtree holds a virtual list
// with rows; the ends may lie in rows that are not mounted, which are then held.
std::optional<std::pair<Point, Point>> virtual_list_span(RuntimeCore& rt, std::size_t n);

} // namespace quarn::runtime::selection
