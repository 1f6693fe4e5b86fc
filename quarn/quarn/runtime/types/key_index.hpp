#pragma once
// An optional accelerator for finding the nodes that answer to a key-path selector. Layout
// reads, focus requests, link lookups and scripted input ask many times per frame; a rebuild
// touches every node, so it is only made for lists that will be asked about often.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/hash.hpp"
#include "base/open_index.hpp"

namespace quarn::runtime::key_index {

// What the index reads of a window's flattened node list. The runtime's node type answers
// through an adapter, so the index never depends on the rest of the node record.
class NodeList {
  public:
    virtual ~NodeList() = default;
    virtual std::size_t size() const = 0;
    // The element key of node i, if it has one.
    virtual std::optional<std::string_view> key(std::size_t i) const = 0;
    // The node's full key path.
    virtual std::string_view path(std::size_t i) const = 0;
    // The mark list of the node's handler record; absent entries read as none.
    virtual std::size_t mark_count(std::size_t i) const = 0;
    virtual std::optional<std::string_view> mark(std::size_t i, std::size_t j) const = 0;
    // Where the list lives: with the generation and the length, what tells one list from
    // another between frames.
    virtual const void* address() const = 0;
};

// Which node list an index or a prepare call was for.
struct ListId {
    std::uint64_t generation = 0;
    const void* address = nullptr;
    std::size_t length = 0;
    friend bool operator==(const ListId&, const ListId&) = default;
};

// More expected lookups than this pay for a rebuild at once.
inline constexpr std::size_t REBUILD_LOOKUPS = 8;

class KeyIndex {
  public:
    // A fresh index over a one-off list.
    static KeyIndex of(const NodeList& nodes);

    // Rebuilds when the list is new and either more than 8 lookups are expected or the same
    // list was prepared last time; records the call either way.
    void prepare(const NodeList& nodes, std::uint64_t generation, std::size_t expected_lookups);
    // Whether the index may answer for this list; otherwise use `scan_first`.
    bool is_built_for(const NodeList& nodes, std::uint64_t generation) const {
        return built_for_ && *built_for_ == ListId{generation, nodes.address(), nodes.size()};
    }
    const std::optional<ListId>& built_for() const { return built_for_; }

    // The first node that answers to the selector.
    std::optional<std::size_t> first(const NodeList& nodes, std::string_view selector) const;
    // Candidates (sorted, without repeats) whose marks equal the selector or one of its
    // "/"-suffixes; the caller confirms each.
    std::vector<std::uint32_t> marked(std::string_view selector) const;

    // The chain of nodes whose key hashes like `key`, lowest index first: its head, then
    // `next_in_chain` of each entry; -1 ends it. Candidates still need confirming.
    std::int32_t chain_head(std::string_view key) const;
    std::int32_t next_in_chain(std::size_t node) const { return next_[node]; }
    // The same for nodes by their key and the nearest enclosing segment of their path that
    // isn't positional: what a selector "scope/key" walks when more than one node has the
    // key's hash.
    std::int32_t scoped_chain_head(std::string_view scope, std::string_view key) const;
    std::int32_t next_in_scoped_chain(std::size_t node) const { return scoped_next_[node]; }

  private:
    void rebuild(const NodeList& nodes);
    void add_scoped(const NodeList& nodes, std::size_t i, std::uint64_t key_hash);

    struct MarkLink {
        std::uint32_t node;
        std::int32_t next;
    };

    std::optional<ListId> built_for_;
    std::optional<ListId> last_prepared_;
    // Keys and marks are told apart by their text hash alone (the caller confirms candidates):
    // each index maps a hash to the head of its chain.
    base::OpenIndex keys_;
    bool keys_have_slash_ = false;
    std::vector<std::int32_t> next_;
    // A key shared by thousands of nodes (every row's "title") would make a scoped selector
    // walk them all; paired with the enclosing key, the chain is as long as the pair is
    // common, usually one node. Only nodes whose key hash is shared are in these chains.
    base::OpenIndex scoped_;
    std::vector<std::int32_t> scoped_next_;
    base::OpenIndex marks_;
    std::vector<MarkLink> mark_links_;
};

// A node's key in 32 bits for a list of key hashes beside the node list: never 0, which
// stands for a node without a key. Equal hashes still need the keys compared.
inline std::uint32_t key_hash(std::string_view key) {
    const std::uint64_t h = base::fnv1a64(key);
    const auto folded = static_cast<std::uint32_t>(h ^ (h >> 32));
    return folded == 0 ? 1 : folded;
}

// The same answer as `KeyIndex::first`, by scanning the list.
std::optional<std::size_t> scan_first(const NodeList& nodes, std::string_view selector);

} // namespace quarn::runtime::key_index
