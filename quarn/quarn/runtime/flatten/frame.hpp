#pragma once
// The measure pass of one window as far as memo and flattening take part: the view runs in a
// memo scope, the tree is flattened with reuse into a new node list, unseen layout nodes go,
// the list is adopted, stamped and committed. The runtime's frame runs it between its other
// steps; tools, tests and benchmarks drive it alone.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_index.hpp"
#include "quarn/layout/tree.hpp"
#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/flatten/context.hpp"

namespace quarn::runtime::flatten {

// Stamps as the apply phase gives them: one per path, the same for as long as the path lives.
// Paths lie end to end in one buffer, found through an open-addressing index.
class Stamps {
  public:
    std::uint64_t of(std::string_view path);
    // Fetches the index slot `of(path)` reads first, ahead of that call.
    void prefetch(std::string_view path) const { index_.prefetch(PathHash{}(path)); }

  private:
    struct Item {
        std::uint64_t hash = 0;
        std::uint64_t stamp = 0;
        std::size_t path_at = 0;
        std::size_t path_size = 0;
    };
    std::string_view path_of(std::uint32_t i) const {
        return {paths_.data() + items_[i].path_at, items_[i].path_size};
    }

    std::vector<Item> items_;
    std::string paths_;
    base::OpenIndex index_;
    std::uint64_t next_ = 1;
};

struct Window {
    memo::MemoCache cache;
    std::vector<Node> nodes;
    layout::Tree tree;
    LayoutTable layout_nodes;
    Stamps stamps;
    std::uint64_t root = 0;  // the root's layout node
    std::vector<Node> spare; // the list before last, emptied: its memory serves the next pass
};

struct PassStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t taken = 0;
    std::uint64_t copied = 0;
    std::uint64_t repathed = 0;
    LayoutTable::Counts layout;
};

// One measure pass. `take` lets reuse move nodes out of the previous list.
PassStats measure(Window& w, const memo::Env& env, memo::Seen seen, const std::function<el::El()>& view,
                  bool take = true);

} // namespace quarn::runtime::flatten
