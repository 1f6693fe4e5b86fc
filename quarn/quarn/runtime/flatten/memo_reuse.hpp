#pragma once
// Memo reuse after flattening: a placeholder standing for an inert cached subtree that sat in
// a known node range last frame takes that whole range over from the previous node list
// (moved, copied, or copied under new paths) instead of being flattened again, and its
// retained layout nodes stay as they are.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/flatten/context.hpp"

namespace quarn::runtime::memo_reuse {

// What `try_reuse` gives when the subtree must be flattened: no layout node has this
// identifier, since no engine slot is ever all ones.
constexpr std::uint64_t NOT_TAKEN = ~std::uint64_t{0};

// The layout node identifier of the subtree root when the element's subtree was taken over
// from the previous node list; `NOT_TAKEN` when it must be flattened. A plain word, so the
// answer comes back in a register.
std::uint64_t try_reuse(const el::El& e, const flatten::Inherit& in, flatten::Context& cx);

// Starts fetching what `try_reuse` will read for the siblings after `at`: the build four
// siblings ahead, its root and range records two ahead, and the previous nodes read next
// (past the write cursor when writing over the previous list, else the next sibling's range).
void prefetch_ahead(std::span<const el::El> siblings, std::size_t at, flatten::Context& cx);

// Before a flattened node is written over the previous list: when the node it would
// overwrite starts a range a placeholder of this pass may still take, the rest of the
// previous list moves aside first, so the range survives.
void before_overwrite(flatten::Context& cx);

// The placeholder is the `Built`'s element with only its key, children, memo link,
// needs-measure byte, quiet-mount flag and size hint (`descendants`) free to differ, holding
// the `Built`'s own body.
bool placeholder_unchanged(const el::El& e, const el::Built& built);

// Whether the previous root path `q` is the child path (parent `p`, key or index) still.
bool path_matches(std::string_view q, std::string_view p, std::optional<std::string_view> key,
                  std::uint64_t index);

// Undoes the takes of an abandoned pass: the previous list holds its own nodes again (their
// per-node caches dropped), the new list the empty ones left behind.
void restore_moved_nodes(std::vector<Node>& previous, std::vector<Node>& fresh,
                         std::span<const memo::ReusedRange> records);

struct CleanSpan {
    std::uint64_t start = 0;
    std::uint64_t old_start = 0;
    std::uint64_t length = 0;
    friend bool operator==(const CleanSpan&, const CleanSpan&) = default;
};
// Whether `v` lies in one of the spans, sorted by start.
bool is_in_clean_spans(std::span<const CleanSpan> spans, std::uint64_t v);

} // namespace quarn::runtime::memo_reuse
