#pragma once
// Clean spans: node ranges that memo reuse copied from the previous list and that are provably
// what the scene already shows, settled, so the apply phase hands none of their nodes to the
// scene. A rebuild that changes one card of a thousand pays for that card, not the thousand.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// Whether this apply may look for clean spans at all: not the first apply, not a frame that
// conceals a secret or starts afresh, no switch of reduced motion (every node takes the new
// setting), and no motion trace being recorded (it would miss the skipped nodes).
struct SpanGate {
    bool first = false;
    bool concealing = false;
    bool fresh = false;
    bool reduced_motion_switched = false;
};
bool spans_allowed(const RuntimeCore& rt, const SpanGate& gate);

// Fills `out` (emptied first, in node order) with the ranges of `nodes` that the memo ranges
// `reused` took over from `previous` and that need no presence or property work: every node
// has its predecessor's id and layout and is present and at rest in the scene; a range's root
// also keeps its parent, sits where its frame is, waits for no reorder jump, and is no row of a
// virtual list whose keys were all replaced. A range whose root alone fails still gives its
// other nodes, when nothing travels. `generation` is the apply count the measure step ran at.
void find_clean_spans(const RuntimeCore& rt, std::span<const Node> nodes, std::span<const Node> previous,
                      std::span<const memo::ReusedRange> reused, std::uint64_t generation,
                      std::vector<memo_reuse::CleanSpan>& out);

// Walks the previous nodes that no clean span took over (those a span took are built again,
// unchanged), skipping each span whole: asked with increasing indexes, the first index from `i`
// on outside every span.
class KeptBefore {
  public:
    explicit KeptBefore(std::span<const memo_reuse::CleanSpan> spans);
    std::size_t next_uncovered(std::size_t i);

  private:
    std::vector<std::pair<std::size_t, std::size_t>> ranges_; // [first, end), by first
    std::size_t at_ = 0;
};

} // namespace quarn::runtime::place
