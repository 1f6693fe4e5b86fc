#pragma once
// The measure pass of one window as far as memo and flattening take part: the view runs in a
// memo scope, the tree is flattened with reuse into a new node list, unseen layout nodes go,
// the list is adopted, stamped and committed. The runtime's frame runs it between its other
// steps; tools, tests and benchmarks drive it alone.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/layout/tree.hpp"
#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/flatten/context.hpp"

namespace quarn::runtime::flatten {

// Stamps as the apply phase gives them: one per path, the same for as long as the path lives.
class Stamps {
  public:
    std::uint64_t of(const std::string& path);

  private:
    std::unordered_map<std::string, std::uint64_t, PathHash, std::equal_to<>> by_path_;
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
