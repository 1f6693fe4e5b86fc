#include "quarn/quarn/memo/scope.hpp"

#include <algorithm>
#include <cstring>

#include "base/check.hpp"
#include "base/prefetch.hpp"
#include "base/same_chars.hpp"

namespace quarn::memo {

namespace {

thread_local std::vector<Scope> scopes;
thread_local bool busy = false;

// Exclusive access to this thread's scope stack; a view's builder runs outside it.
class Access {
  public:
    Access() {
        KESTRIN_ASSERT(!busy, "memo scope stack already in use");
        busy = true;
    }
    ~Access() { busy = false; }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
};

// The reserved key a selection read is noted under: it cannot be an element key.
constexpr std::string_view SELECTION_KEY = "\x01selection";

void note_for_runtime(Scope& s, const Read& r) {
    using runtime::layout_read::note_read;
    switch (r.kind) {
    case Read::Kind::Caret:
        s.caret_read = 1;
        break;
    case Read::Kind::Rect:
        note_read(s.noted, r.key, runtime::layout_read::Read::rect());
        break;
    case Read::Kind::Selection:
        note_read(s.noted, SELECTION_KEY, runtime::layout_read::Read::rect());
        break;
    case Read::Kind::With:
        note_read(s.noted, r.key, r.compare);
        break;
    }
}

// A check's input: a ready hash, or the hasher it comes from, finished only when needed.
class Input {
  public:
    explicit Input(std::uint64_t hash) : hash_(hash), known_(true) {}
    explicit Input(const base::SipHasher& h)
        : hasher_(&h), stream_(h.stream_size() <= INPUT_BYTES ? h.stream() : nullptr),
          stream_size_(static_cast<std::uint8_t>(h.stream_size())) {}

    // Whether `e` was built from this input: the same stream when both have one, else the same
    // input hash. Equal streams hash equal, so the rule is the same either way.
    bool built(const MemoEntry& e) {
        if (stream_ && e.input_size != NO_INPUT_STREAM)
            return e.input_size == stream_size_ && same_stream(e.input.data(), stream_);
        return e.input_hash == hash();
    }

    std::uint64_t hash() {
        if (!known_) {
            hash_ = hasher_->finish();
            known_ = true;
        }
        return hash_;
    }

    // The stream a miss keeps for its entry, when it has one.
    void keep(Miss& m) const {
        if (!stream_)
            return;
        std::memcpy(m.input.data(), stream_, INPUT_BYTES);
        m.input_size = stream_size_;
    }

  private:
    // Both hold zeros past their sizes, so whole arrays compare. Word by word straight from
    // memory: copying both into arrays first stored them in halves of other widths than the
    // loads that read them back, which then waited on the stores.
    static bool same_stream(const unsigned char* a, const unsigned char* b) {
        auto differ = [&](std::size_t at) {
            std::uint64_t x, y;
            std::memcpy(&x, a + at, 8);
            std::memcpy(&y, b + at, 8);
            return x ^ y;
        };
        return (differ(0) | differ(8) | differ(16) | differ(24)) == 0;
    }

    const base::SipHasher* hasher_ = nullptr;
    const unsigned char* stream_ = nullptr; // none when there is no hasher or its stream is long
    std::uint64_t hash_ = 0;
    std::uint8_t stream_size_ = NO_INPUT_STREAM;
    bool known_ = false;
};
static_assert(INPUT_BYTES == 4 * sizeof(std::uint64_t));

void record(Read r) {
    Access access;
    if (scopes.empty() || scopes.back().reads.empty())
        return;
    scopes.back().note(std::vector<Read>{std::move(r)});
}

// The entry of `full`. Views ask for their memos in the same order frame after frame, so the
// entry that followed the pass's last hit (`before`) last time is tried first: one compare of
// its key instead of hashing the key and probing the index. `guessed` tells which way it was
// found.
MemoEntry* find_entry(MemoCache& cache, const MemoEntry* before, std::string_view full, bool& guessed) {
    if (before)
        if (MemoEntry* guess = cache.entries.at(before->next);
            guess && guess->text.size() == full.size() &&
            base::same_chars(guess->text.data(), full.data(), full.size())) {
            guessed = true;
            return guess;
        }
    guessed = false;
    return cache.entries.find(full);
}

// Tells the previous hit of the pass (`before`) that `e` followed it, and fetches what the hit
// that followed `e` last time will read: its entry and its build's record. (Not the
// index: `find_entry` tries that entry first, and every fetch more queues behind the others.)
void learn_and_fetch_next(MemoCache& cache, MemoEntry* before, MemoEntry& e, bool guessed) {
    // A guess that held was `before`'s follower already; only its build may be new.
    const std::uint32_t here = guessed ? before->next : cache.entries.position(e);
    if (before && before != &e && (!guessed || !before->next_built.ptr_eq(e.built))) {
        before->next = here;
        before->next_built = e.built;
    }
    cache.last_hit = here;
    if (e.next_built) {
        if (const MemoEntry* next = cache.entries.at(e.next))
            base::prefetch_lines<sizeof(MemoEntry)>(next); // a hit reads every line of it
        base::prefetch_lines<sizeof(el::Built)>(e.next_built.get());
    }
}

} // namespace

std::uint64_t env_hash(const Env& env) {
    base::SipHasher h;
    using base::hash_append;
    const std::size_t d = env.dark ? 1 : 0;
    hash_append(h, static_cast<std::uint8_t>(d));
    hash_append(h, env.scale);
    hash_append(h, static_cast<std::uint8_t>(env.reduced_motion));
    const std::array<std::array<float, 4>, 2> shown{env.accents[d], env.accents[d + 2]};
    hash_append(h, shown);
    hash_append(h, static_cast<std::uint8_t>(env.blend));
    return h.finish();
}

void Scope::note(const std::vector<Read>& more) {
    if (reads.empty())
        return;
    std::vector<Read>& open = reads.back();
    for (const Read& r : more)
        if (std::find(open.begin(), open.end(), r) == open.end())
            open.push_back(r);
}

Guard enter(MemoCache cache, const Env& env, Seen seen) {
    Access access;
    cache.generation += 1;
    cache.met = 0;
    cache.hit_builts.clear();
    cache.last_hit = ~std::uint32_t{0};
    scopes.emplace_back(std::move(cache), std::move(seen), env_hash(env), env.scale);
    Guard g;
    g.armed_ = 1;
    return g;
}

Guard::~Guard() {
    if (!armed_)
        return;
    Access access;
    if (!scopes.empty())
        scopes.pop_back();
}

Finished Guard::finish() && {
    Access access;
    KESTRIN_ASSERT(armed_ && !scopes.empty(), "memo scope");
    armed_ = 0;
    Scope s = std::move(scopes.back());
    scopes.pop_back();
    return {std::move(s.cache), std::move(s.noted), s.caret_read, s.hits, s.misses};
}

bool in_pass() {
    Access access;
    return !scopes.empty();
}

void keep_nested(MemoCache& cache, const std::vector<Key>& keys, std::uint64_t stamp) {
    std::vector<Key> todo(keys.begin(), keys.end());
    while (!todo.empty()) {
        Key k = std::move(todo.back());
        todo.pop_back();
        MemoEntry* e = cache.entries.find(*k);
        if (!e || e->stamp == stamp)
            continue;
        e->stamp = stamp;
        cache.met += stamp == cache.generation ? 1 : 0;
        todo.insert(todo.end(), e->nested.begin(), e->nested.end());
    }
}

namespace {

Check check_input(Input& input, std::string_view key) {
    Access access;
    if (scopes.empty())
        return Off{};
    Scope& s = scopes.back();
    // Outside any memo the key is the full key; inside one it goes under the enclosing key.
    std::string nested_key;
    if (!s.keys.empty()) {
        nested_key.reserve(s.keys.back()->size() + 1 + key.size());
        nested_key += *s.keys.back();
        nested_key += '/';
        nested_key += key;
    }
    const std::string_view full = s.keys.empty() ? key : std::string_view(nested_key);

    bool may_store = true;
    MemoEntry* before = s.cache.entries.at(s.cache.last_hit);
    bool guessed = false;
    if (MemoEntry* found = find_entry(s.cache, before, full, guessed)) {
        MemoEntry& e = *found;
        if (e.stamp == s.cache.generation) {
            may_store = false; // met already in this pass: built fresh, never cached
        } else if (e.env_hash == s.env_hash && input.built(e) &&
                   (e.reads.empty() || std::all_of(e.reads.begin(), e.reads.end(),
                                                   [&](const Read& r) { return s.seen.holds(r); }))) {
            e.stamp = s.cache.generation;
            ++s.cache.met;
            if (!e.reads.empty()) {
                for (const Read& r : e.reads)
                    note_for_runtime(s, r);
                s.note(e.reads); // an enclosing memo depends on them too
            }
            if (!e.nested.empty())
                keep_nested(s.cache, e.nested, s.cache.generation);
            if (!s.nested.empty())
                s.nested.back().push_back(e.key);
            ++s.hits;
            s.cache.hit_builts.push_back(e.built->id);
            learn_and_fetch_next(s.cache, before, e, guessed);
            return Hit{&e.built};
        }
    }
    ++s.misses;
    Key shared =
        std::make_shared<const std::string>(s.keys.empty() ? std::string(key) : std::move(nested_key));
    if (!s.nested.empty())
        s.nested.back().push_back(shared);
    s.keys.push_back(shared);
    s.nested.emplace_back();
    s.reads.emplace_back();
    Miss m{may_store, input.hash(), std::move(shared)};
    input.keep(m);
    return m;
}

} // namespace

Check check(std::uint64_t input_hash, std::string_view key) {
    Input input(input_hash);
    return check_input(input, key);
}

Check check(const base::SipHasher& h, std::string_view key) {
    Input input(h);
    return check_input(input, key);
}

el::El store(el::El element, Miss miss) {
    Access access;
    KESTRIN_ASSERT(!scopes.empty() && !scopes.back().keys.empty(), "memo store without an open recording");
    Scope& s = scopes.back();
    s.keys.pop_back();
    std::vector<Key> nested = std::move(s.nested.back());
    s.nested.pop_back();
    std::vector<Read> reads = std::move(s.reads.back());
    s.reads.pop_back();
    s.note(reads);
    if (!miss.may_store)
        return element;
    auto [built, key] = new_built(std::move(element), s.scale);
    el::El result = placeholder(built, key);
    MemoEntry entry;
    entry.input_hash = miss.input_hash;
    entry.input = miss.input;
    entry.input_size = miss.input_size;
    entry.env_hash = s.env_hash;
    entry.stamp = s.cache.generation;
    entry.built = std::move(built);
    entry.reads = std::move(reads);
    entry.nested = std::move(nested);
    entry.key = std::move(miss.full_key);
    s.cache.entries.put(std::move(entry));
    return result;
}

el::El keyed(el::El element, std::string_view key) {
    element.key_ = std::string(key);
    return element;
}

void read_layout(std::string_view key, MaybeRect value) { record(Read::rect_of(std::string(key), value)); }

void read_layout_with(std::string_view key, runtime::layout_read::Read compare, MaybeRect value) {
    record(Read::with(std::string(key), std::move(compare), value));
}

void read_caret(std::string_view key, MaybeRect value) { record(Read::caret(std::string(key), value)); }

} // namespace quarn::memo
