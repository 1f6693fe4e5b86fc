#include "quarn/quarn/runtime/types/key_index.hpp"

#include <algorithm>
#include <bit>

#include "base/check.hpp"
#include "base/hash.hpp"
#include "base/small_sort.hpp"
#include "quarn/quarn/flight/selects.hpp"

namespace quarn::runtime::key_index {

namespace {

constexpr std::uint32_t NONE = base::OpenIndex::NONE;

// The text's hash as the indexes hold it. The index finds a hash's home in its low bits, which
// for short keys cluster, so the high half of a multiplicative scramble is rotated down; the
// map is one to one, so equal slots still mean equal hashes.
std::uint64_t scrambled(std::uint64_t h) { return std::rotr(h * 0x9e3779b97f4a7c15ULL, 32); }
std::uint64_t text_hash(std::string_view s) { return scrambled(base::fnv1a64(s)); }
// The hash of a key under a scope segment, from the key's text hash (which building has at
// hand already) and the scope's plain FNV-1a.
std::uint64_t scoped_hash(std::string_view scope, std::uint64_t key_hash) {
    return scrambled(base::fnv1a64(scope) * 0xff51afd7ed558ccdULL ^ key_hash);
}

bool positional(std::string_view seg) { return !seg.empty() && seg[0] == '#'; }

// The segment a scoped selector's last scope segment must equal for this node to answer: the
// last non-positional segment of the path before "/" + key, as the selector match reads it.
// None when the path doesn't end with the key or holds only positional segments before it.
std::optional<std::string_view> enclosing_key(std::string_view path, std::string_view key) {
    if (path.size() < key.size() + 1 || !path.ends_with(key) || path[path.size() - key.size() - 1] != '/')
        return std::nullopt;
    path.remove_suffix(key.size() + 1);
    for (;;) {
        const std::size_t slash = path.rfind('/');
        const std::string_view seg = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!positional(seg))
            return seg;
        if (slash == std::string_view::npos)
            return std::nullopt;
        path = path.substr(0, slash);
    }
}

// The hash is the whole identity: any position in a slot of equal hash is the one asked for.
constexpr auto ANY = [](std::uint32_t) { return true; };

// A chain head as the chains hold it: NONE, all bits set, reads as -1 (lists stay below
// INT32_MAX nodes).
std::int32_t as_head(std::uint32_t position) { return static_cast<std::int32_t>(position); }

// The head of the chain for a hash. Kept out of line, so a lookup inlines the text hashing
// around one small call.
[[gnu::noinline]] std::int32_t head_of(const base::OpenIndex& index, std::uint64_t h) {
    return as_head(index.find(h, ANY));
}

// Calls f with the whole selector, then each part that follows a "/" (a/b/c, b/c, c).
template <class F>
void for_each_suffix(std::string_view selector, F&& f) {
    f(selector);
    for (std::size_t i = 0; i < selector.size(); ++i)
        if (selector[i] == '/')
            f(selector.substr(i + 1));
}

// Calls f(scope, key) for each "/"-suffix of the selector that has a scope in front: the
// suffix and the scope's last segment (a/b/c: (a, b/c), then (b, c)).
template <class F>
void for_each_scoped_suffix(std::string_view selector, F&& f) {
    std::size_t segment_start = 0;
    for (std::size_t i = 0; i < selector.size(); ++i)
        if (selector[i] == '/') {
            f(selector.substr(segment_start, i - segment_start), selector.substr(i + 1));
            segment_start = i + 1;
        }
}

} // namespace

KeyIndex KeyIndex::of(const NodeList& nodes) {
    KeyIndex index;
    index.rebuild(nodes);
    return index;
}

void KeyIndex::rebuild(const NodeList& nodes) {
    const std::size_t n = nodes.size();
    KESTRIN_ASSERT(n < static_cast<std::size_t>(INT32_MAX), "node list too long for the key index");
    built_for_.reset();
    keys_.reset(n);
    marks_.reset(0);
    mark_links_.clear();
    next_.assign(n, -1);
    scoped_.reset(n);
    scoped_next_.assign(n, -1);
    keys_have_slash_ = false;
    bool has_marks = false;
    for (std::size_t i = n; i-- > 0;) {
        if (const auto key = nodes.key(i)) {
            keys_have_slash_ |= key->find('/') != std::string_view::npos;
            const std::uint64_t h = text_hash(*key);
            const std::size_t slot = keys_.locate(h, ANY);
            const std::uint32_t later = keys_.at(slot);
            if (later != NONE) {
                // A shared key: the node joins its scoped chain, and so does the later node
                // that was alone with the key until now. Both go in descending order, so
                // scoped chains ascend too.
                if (next_[later] < 0)
                    add_scoped(nodes, later, h);
                add_scoped(nodes, i, h);
                next_[i] = as_head(later);
            }
            keys_.set(slot, h, static_cast<std::uint32_t>(i));
        }
        const std::size_t mark_count = nodes.mark_count(i);
        for (std::size_t j = 0; j < mark_count; ++j) {
            const auto mark = nodes.mark(i, j);
            if (!mark)
                continue;
            if (!has_marks) {
                // Marks are rare; size their map only when the list has some.
                marks_.reset(n);
                has_marks = true;
            }
            const std::uint64_t h = text_hash(*mark);
            const std::size_t slot = marks_.locate(h, ANY);
            const std::int32_t head = as_head(marks_.at(slot));
            if (head >= 0 && mark_links_[static_cast<std::size_t>(head)].node == i)
                continue;
            mark_links_.push_back({static_cast<std::uint32_t>(i), head});
            marks_.set(slot, h, static_cast<std::uint32_t>(mark_links_.size() - 1));
        }
    }
}

void KeyIndex::add_scoped(const NodeList& nodes, std::size_t i, std::uint64_t key_hash) {
    const auto scope = enclosing_key(nodes.path(i), *nodes.key(i));
    if (!scope)
        return;
    const std::uint64_t h = scoped_hash(*scope, key_hash);
    const std::size_t slot = scoped_.locate(h, ANY);
    if (scoped_.at(slot) != NONE)
        scoped_next_[i] = as_head(scoped_.at(slot));
    scoped_.set(slot, h, static_cast<std::uint32_t>(i));
}

void KeyIndex::prepare(const NodeList& nodes, std::uint64_t generation, std::size_t expected_lookups) {
    const ListId id{generation, nodes.address(), nodes.size()};
    if (built_for_ != id && (expected_lookups > REBUILD_LOOKUPS || last_prepared_ == id)) {
        rebuild(nodes);
        built_for_ = id;
    }
    last_prepared_ = id;
}

std::optional<std::size_t> KeyIndex::first(const NodeList& nodes, std::string_view selector) const {
    std::int32_t best = -1;
    const auto walk = [&](std::int32_t head, const std::vector<std::int32_t>& next) {
        for (std::int32_t i = head; i >= 0; i = next[static_cast<std::size_t>(i)]) {
            // Chains run in ascending order: nothing further down can beat the best so far.
            if (best >= 0 && i >= best)
                break;
            const auto n = static_cast<std::size_t>(i);
            if (flight::selects(selector, nodes.path(n), nodes.key(n))) {
                best = i;
                break;
            }
        }
    };
    // A node answers only to a selector that is its key or ends with "/" + key, so when no key
    // holds a "/" only the last segment can name one.
    const bool slashed = selector.find('/') != std::string_view::npos;
    if (keys_have_slash_ || !slashed)
        walk(chain_head(selector), next_);
    // A key with a scope before it: only nodes whose enclosing key is the scope's last segment
    // can answer.
    for_each_scoped_suffix(selector, [&](std::string_view scope, std::string_view key) {
        if (!keys_have_slash_ && key.find('/') != std::string_view::npos)
            return;
        // A key held by one node has no scoped chain: that node is the only candidate.
        const std::uint64_t h = text_hash(key);
        const std::int32_t head = head_of(keys_, h);
        if (head >= 0 && next_[static_cast<std::size_t>(head)] < 0)
            walk(head, next_);
        else if (head >= 0)
            walk(head_of(scoped_, scoped_hash(scope, h)), scoped_next_);
    });
    if (best < 0)
        return std::nullopt;
    return static_cast<std::size_t>(best);
}

std::int32_t KeyIndex::chain_head(std::string_view key) const { return head_of(keys_, text_hash(key)); }

std::int32_t KeyIndex::scoped_chain_head(std::string_view scope, std::string_view key) const {
    return head_of(scoped_, scoped_hash(scope, text_hash(key)));
}

std::vector<std::uint32_t> KeyIndex::marked(std::string_view selector) const {
    std::vector<std::uint32_t> out;
    if (mark_links_.empty())
        return out;
    for_each_suffix(selector, [&](std::string_view t) {
        for (std::int32_t e = head_of(marks_, text_hash(t)); e >= 0;) {
            const MarkLink& link = mark_links_[static_cast<std::size_t>(e)];
            out.push_back(link.node);
            e = link.next;
        }
    });
    base::sort_small(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::size_t> scan_first(const NodeList& nodes, std::string_view selector) {
    const std::size_t n = nodes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto key = nodes.key(i);
        if (!key)
            continue;
        const bool names_key =
            selector == *key || (selector.size() > key->size() && selector.ends_with(*key) &&
                                 selector[selector.size() - key->size() - 1] == '/');
        if (names_key && flight::selects(selector, nodes.path(i), key))
            return i;
    }
    return std::nullopt;
}

} // namespace quarn::runtime::key_index
