#pragma once
// Memoised views. A view marks a subtree with a key and a hash of the inputs it was built
// from; while neither those, nor the window's environment, nor any layout fact the subtree
// read has changed, the previous build comes back as a placeholder sharing the cached
// children, and nothing below the key is built again.
//
// A measure pass moves the window's cache onto this thread's stack of scopes (`enter`), the
// view runs and calls `cached` at any depth, and `Guard::finish` hands the cache back.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/hash_append.hpp"
#include "quarn/quarn/memo/built.hpp"
#include "quarn/quarn/memo/cache.hpp"
#include "quarn/quarn/memo/read.hpp"

namespace quarn::memo {

// The window facts every cached subtree depends on.
struct Env {
    bool dark = false;
    // Accent colour light and dark, then focus-ring colour light and dark.
    std::array<std::array<float, 4>, 4> accents{};
    bool reduced_motion = false;
    bool blend = false;
    float scale = 1.0f;
};

// The environment hash: what of `Env` the current appearance shows, as one byte stream.
std::uint64_t env_hash(const Env& env);

struct Scope {
    // Built around the cache it is given: a default cache would seed itself first.
    Scope(MemoCache c, Seen s, std::uint64_t env, float sc)
        : cache(std::move(c)), seen(std::move(s)), env_hash(env), scale(sc) {}

    MemoCache cache;
    std::vector<Key> keys;
    std::vector<std::vector<Key>> nested;
    std::vector<std::vector<Read>> reads;
    std::vector<runtime::layout_read::LayoutRead> noted;
    std::uint8_t caret_read = 0;
    Seen seen;
    std::uint64_t env_hash = 0;
    float scale = 1.0f;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;

    // Adds to the innermost open recording the reads it does not hold yet.
    void note(const std::vector<Read>& reads);
};

struct Finished {
    MemoCache cache;
    std::vector<runtime::layout_read::LayoutRead> noted;
    std::uint8_t caret_read = 0;
    std::uint64_t hits = 0; // for tools: how many memo calls were reused or built
    std::uint64_t misses = 0;
};

class Guard {
  public:
    Guard() = default;
    Guard(Guard&& o) noexcept : armed_(std::exchange(o.armed_, 0)) {}
    Guard& operator=(Guard&&) = delete;
    // Still armed: the pass failed, and its scope goes with everything in it.
    ~Guard();
    // The cache with every entry stored or met in the pass, the reads noted for the runtime.
    Finished finish() &&;

  private:
    friend Guard enter(MemoCache cache, const Env& env, Seen seen);
    std::uint8_t armed_ = 0;
};

// Opens a measure pass: raises the cache's generation and pushes a scope.
Guard enter(MemoCache cache, const Env& env, Seen seen);

struct Hit {
    // The entry's build: valid until the next call into the pass (the entry table may grow).
    const base::Rc<el::Built>* built;
};
struct Miss {
    bool may_store = true;
    std::uint64_t input_hash = 0;
    Key full_key;
    InputStream input{}; // the input's hash stream when it is short (see `MemoEntry`)
    std::uint8_t input_size = NO_INPUT_STREAM;
};
struct Off {};
using Check = std::variant<Hit, Miss, Off>;

Check check(std::uint64_t input_hash, std::string_view key);
// The same for an input record written into `h`, a hasher with the default keys and rounds: a
// short stream is compared as it stands, and the hash finished only when it must be.
Check check(const base::SipHasher& h, std::string_view key);
// Closes the recording a miss opened; caches the element when the miss may store.
el::El store(el::El element, Miss miss);
el::El keyed(el::El element, std::string_view key);

// Layout reads while a view builds, recorded in the innermost open recording.
void read_layout(std::string_view key, MaybeRect value);
void read_layout_with(std::string_view key, runtime::layout_read::Read compare, MaybeRect value);
// A look at the focused input's caret under `key`: the subtree builds again when it moves.
void read_caret(std::string_view key, MaybeRect value);

// Stamps the entries of `keys` and, recursively, of theirs.
void keep_nested(MemoCache& cache, const std::vector<Key>& keys, std::uint64_t stamp);

// Whether a pass is running on this thread.
bool in_pass();

// The element for a check's result: the hit's placeholder, or the subtree `build` makes.
template <class Build>
el::El answer(Check c, std::string_view key, Build&& build) {
    if (Hit* hit = std::get_if<Hit>(&c))
        return placeholder(*hit->built, key);
    if (Miss* miss = std::get_if<Miss>(&c))
        return store(keyed(build(), key), std::move(*miss));
    return keyed(build(), key);
}

// The memoised subtree under `key`, built by `build` when `input_hash` or anything it
// depended on changed.
template <class Build>
el::El cached_hash(std::string_view key, std::uint64_t input_hash, Build&& build) {
    return answer(check(input_hash, key), key, std::forward<Build>(build));
}

// The same with the inputs hashed from a record (its `hash_append`, found by lookup).
template <class Input, class Build>
el::El cached(std::string_view key, const Input& input, Build&& build) {
    base::SipHasher h;
    using base::hash_append;
    hash_append(h, input);
    return answer(check(h, key), key, std::forward<Build>(build));
}

} // namespace quarn::memo
