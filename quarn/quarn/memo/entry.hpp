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

// A hit reads the entry's first two lines only, in the order below: the key's text (held inline,
// so a lookup does not wait on the shared key as well), the two hashes, stamp and build, then
// the next-hit links and whether there are reads and nested keys (the lists' first two words).
struct alignas(64) MemoEntry {
    std::string text; // the full key's text (set by `EntryTable::put`)
    // The input hash and the environment hash the entry was built under: a hit compares both,
    // which is exact where the combined hash alone would let a collision through.
    std::uint64_t input_hash = 0;
    std::uint64_t env_hash = 0;
    std::uint64_t stamp = 0; // the generation of the last pass that met the entry
    base::Rc<el::Built> built;
    // The hit that followed this one in the last pass that had one: views ask for their memos
    // in the same order frame after frame, so a hit fetches the next hit's records while the
    // view goes on, and the next lookup tries that entry first. Only ever a guess.
    base::Rc<el::Built> next_built;
    const void* next_body = nullptr; // where `next_built`'s body lies, which `next_built` keeps
    std::uint32_t next = ~std::uint32_t{0};
    std::vector<Key> nested; // full keys of the memoised subtrees built or reused inside
    std::vector<Read> reads;
    std::uint64_t hash = 0; // the input hash combined with the environment hash
    Key key;
};

} // namespace quarn::memo
