#pragma once
// Moving the memo cache's node ranges into a new node list.

#include <span>

#include "quarn/quarn/memo/range_table.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::memo {

// Moves each range with the reused record that holds it (from its old start to its new one);
// a range taken under another path reads its first and last stamps again from `nodes`. Ranges
// that no record holds are dropped.
void rebase_ranges(RangeTable& ranges, std::span<const ReusedRange> records,
                   std::span<const runtime::Node> nodes);

} // namespace quarn::memo
