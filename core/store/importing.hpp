#pragma once
// Writing an imported library into the library (`Store::import`), and the order in which its
// decks are created so that every parent exists before its children.

#include <cstddef>
#include <span>
#include <vector>

#include "core/model/export.hpp"

namespace kestrin_core::store::importing {

// The deck positions in creation order: passes over the list, each placing the decks
// whose parent within the export is already placed (or who have none there); decks
// caught in a cycle of parents come last, in position order.
std::vector<std::size_t> creation_order(std::span<const model::ExportDeck> decks);

} // namespace kestrin_core::store::importing
