#pragma once
// One cached subtree of a window: its full key, what it read while it was built, the keys
// built inside it, the build itself, its hash and the pass that last met it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/memo/read.hpp"

namespace quarn::memo {

using Key = std::shared_ptr<const std::string>;

// What a hit reads first (the key's text, hash, stamp, build) lies in the entry's first line;
// the key's text is held inline too, so a lookup does not wait on the shared key as well.
struct alignas(64) MemoEntry {
    std::string text;        // the full key's text (set by `EntryTable::put`)
    std::uint64_t hash = 0;  // the input hash combined with the environment hash
    std::uint64_t stamp = 0; // the generation of the last pass that met the entry
    base::Rc<el::Built> built;
    // The input and environment hashes `hash` was last found to combine from: a hit with the
    // same pair skips the combining hash run. Set once a pass has checked the pair.
    std::uint64_t combined_input = 0;
    std::uint64_t combined_env = 0;
    std::vector<Read> reads;
    std::vector<Key> nested; // full keys of the memoised subtrees built or reused inside
    Key key;
    // The hit that followed this one in the last pass that had one, and its key hash: views
    // ask for their memos in the same order frame after frame, so a hit fetches the next
    // hit's records while the view goes on. Only ever a guess.
    base::Rc<el::Built> next_built;
    const void* next_body = nullptr; // where `next_built`'s body lies, which `next_built` keeps
    std::uint64_t next_hash = 0;
    std::uint32_t next = ~std::uint32_t{0};
    std::uint8_t combined_known = 0; // whether combined_input and combined_env are set
};

} // namespace quarn::memo
