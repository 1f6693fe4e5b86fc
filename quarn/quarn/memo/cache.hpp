#pragma once
// The per-window memo cache: the cached subtrees by full key, the node ranges of inert ones,
// and the scratch buffers flattening reuses from pass to pass.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/memo/entry_table.hpp"
#include "quarn/quarn/memo/range_table.hpp"
#include "quarn/quarn/memo/read.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::memo {

struct MemoCache {
    MemoCache();

    // Buffers of the last pass, kept empty for their capacity.
    std::vector<Span> spans;
    std::vector<ReusedRange> moved;
    std::vector<std::uint64_t> third;
    std::vector<std::uint64_t> stack;
    std::string path;
    // The builds the last pass handed out as placeholders for hits, by id.
    std::vector<std::uint64_t> hit_builts;
    // The position of this pass's last hit, which learns what follows it.
    std::uint32_t last_hit = ~std::uint32_t{0};

    EntryTable entries;
    RangeTable ranges; // by `Built` id
    std::uint64_t kept_nodes = 0;
    std::uint64_t generation = 0;
    // Entries stamped with `generation`, so a frame that met them all skips the sweep.
    std::uint64_t met = 0;

    // Drops the entries no pass met since `generation` (nothing when no pass ran since).
    void keep_since(std::uint64_t generation);
    void clear();

    // After the new node list replaced the old one and its nodes have their stamps.
    void commit_flattened(std::span<const runtime::Node> nodes, std::uint64_t kept, std::vector<Span>* spans,
                          std::vector<ReusedRange>& records);
    // After pruning: `map[i]` is (kept, new index) of old node i.
    void on_prune(std::span<const std::pair<bool, std::uint64_t>> map, std::uint64_t count);
};

} // namespace quarn::memo
