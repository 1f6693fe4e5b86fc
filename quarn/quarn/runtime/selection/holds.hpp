#pragma once
// Keeping the window selection honest across frames: the stored virtual-list ends follow the
// resolved points, a fingerprint of the covered text between the ends is taken whenever the
// selection is set, and after every rebuild a lost end is re-keyed, and a selection whose
// ends are gone or whose covered text changed is dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/quarn/runtime/selection/points.hpp"

namespace quarn::runtime::selection {

// SipHash-1-3 over nothing: the fingerprint of an empty span.
std::uint64_t empty_span_fingerprint();

// The fingerprint of the selectable text strictly between two points of one scope; the ends'
// own text is guarded by the kept test instead.
std::uint64_t span_fingerprint(const RuntimeCore& rt, const MaybePoint& a, const MaybePoint& b);

// The rows of one list that a selection covers, both ends included.
struct VirtualRange {
    std::string list;
    std::size_t first = 0;
    std::size_t last = 0;
};
std::optional<VirtualRange> virtual_range_between(const RuntimeCore& rt, const Point& a, const Point& b);

// The fingerprint of a mounted row's selectable text in one scope; none when the row is not
// mounted.
std::optional<std::uint64_t> scope_fingerprint(const RuntimeCore& rt, std::string_view list_key,
                                               std::string_view row_key, std::string_view scope_key);

// Renews the stored virtual-list ends from the resolved points.
void refresh_virtual_holds(RuntimeCore& rt);
// Run after every programmatic or pointer change of the selection.
void refresh_selection_holds(RuntimeCore& rt);
// Run after a new tree is applied.
void refresh_after_rebuild(RuntimeCore& rt);

// Records the scope of the current anchor as the one last used.
void remember_scope_key(RuntimeCore& rt);

} // namespace quarn::runtime::selection
