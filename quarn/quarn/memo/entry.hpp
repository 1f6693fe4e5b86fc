#pragma once
// One cached subtree of a window: its full key, what it read while it was built, the keys
// built inside it, the build itself, its input and environment hashes and the pass that last
// met it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/memo/read.hpp"

namespace quarn::memo {

using Key = std::shared_ptr<const std::string>;

// An input record's hash stream is kept when it is this short: a hit compares it with the new
// stream instead of finishing the new hash. Zeros past its size, so whole arrays compare.
inline constexpr std::size_t INPUT_BYTES = 32;
using InputStream = std::array<unsigned char, INPUT_BYTES>;
inline constexpr std::uint8_t NO_INPUT_STREAM = 0xff; // only the input hash is known

// A hit reads the entry's three lines in the order below: the key's text (held inline, so a
// lookup does not wait on the shared key as well) and the input stream; the environment hash,
// stamp, build and next-hit links; whether there are reads and nested keys (the lists' first
// two words).
struct alignas(64) MemoEntry {
    std::string text;    // the full key's text (set by `EntryTable::put`)
    InputStream input{}; // `input_size` bytes of it, or none (see `INPUT_BYTES`)
    // The input hash and the environment hash the entry was built under: a hit compares both
    // (the input as its stream when both have one).
    std::uint64_t env_hash = 0;
    std::uint64_t stamp = 0; // the generation of the last pass that met the entry
    base::Rc<el::Built> built;
    // The hit that followed this one in the last pass that had one: views ask for their memos
    // in the same order frame after frame, so a hit fetches the next hit's records while the
    // view goes on, and the next lookup tries that entry first. Only ever a guess.
    base::Rc<el::Built> next_built;
    std::uint32_t next = ~std::uint32_t{0};
    std::uint8_t input_size = NO_INPUT_STREAM;
    std::uint64_t input_hash = 0;
    std::vector<Key> nested; // full keys of the memoised subtrees built or reused inside
    std::vector<Read> reads;
    Key key;
};

} // namespace quarn::memo
