#pragma once
// A node's element path. Almost every path is short ("#0/#12/tile-1234/#1"), and a window
// makes one per node on every flatten: the standard string's 15 inline bytes make that a heap
// allocation per node. This one is the same 32 bytes and holds up to 31 bytes inline; longer
// paths go to the heap. Readers take it as a std::string_view.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::runtime::types {

class NodePath {
  public:
    static constexpr std::size_t INLINE = 31;

    NodePath() noexcept = default;
    explicit NodePath(std::string_view s) { assign(s); }
    NodePath(const NodePath& o) { assign(o.view()); }
    NodePath(NodePath&& o) noexcept : bytes_(o.bytes_) { o.bytes_[INLINE] = 0; }
    NodePath& operator=(const NodePath& o) {
        if (this != &o)
            assign(o.view());
        return *this;
    }
    NodePath& operator=(NodePath&& o) noexcept {
        if (this != &o) {
            release();
            bytes_ = o.bytes_;
            o.bytes_[INLINE] = 0;
        }
        return *this;
    }
    NodePath& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    ~NodePath() { release(); }

    // Replaces the text. A heap buffer is kept only while the text needs one and it is large
    // enough; `s` may lie inside this path's own text.
    void assign(std::string_view s) {
        if (s.size() <= INLINE) {
            char* old = on_heap() ? heap_data() : nullptr;
            std::memmove(bytes_.data(), s.data(), s.size());
            bytes_[INLINE] = static_cast<char>(s.size());
            delete[] old;
            return;
        }
        if (on_heap() && heap_word(2) >= s.size()) {
            std::memmove(heap_data(), s.data(), s.size());
            set_heap_word(1, s.size());
            return;
        }
        char* data = new char[s.size()];
        std::memcpy(data, s.data(), s.size());
        release();
        set_heap_word(0, reinterpret_cast<std::uintptr_t>(data));
        set_heap_word(1, s.size());
        set_heap_word(2, s.size());
        bytes_[INLINE] = static_cast<char>(HEAP);
    }
    void clear() noexcept {
        release();
        bytes_[INLINE] = 0;
    }

    const char* data() const noexcept { return on_heap() ? heap_data() : bytes_.data(); }
    std::size_t size() const noexcept {
        return on_heap() ? heap_word(1) : static_cast<std::uint8_t>(bytes_[INLINE]);
    }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }

    friend bool operator==(const NodePath& a, const NodePath& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const NodePath& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& os, const NodePath& p) { return os << p.view(); }

  private:
    // The last byte tells the two forms apart: the inline length, or HEAP. On the heap the
    // first three words hold the buffer, the length and the capacity.
    static constexpr std::uint8_t HEAP = 0xFF;

    bool on_heap() const noexcept { return static_cast<std::uint8_t>(bytes_[INLINE]) == HEAP; }
    std::size_t heap_word(std::size_t i) const noexcept {
        std::uint64_t w;
        std::memcpy(&w, bytes_.data() + 8 * i, 8);
        return static_cast<std::size_t>(w);
    }
    void set_heap_word(std::size_t i, std::uint64_t w) noexcept { std::memcpy(bytes_.data() + 8 * i, &w, 8); }
    char* heap_data() const noexcept {
        return reinterpret_cast<char*>(static_cast<std::uintptr_t>(heap_word(0)));
    }
    void release() noexcept {
        if (on_heap())
            delete[] heap_data();
    }

    alignas(8) std::array<char, INLINE + 1> bytes_{};
};

static_assert(sizeof(NodePath) == 32);

// The path grammar. A node's path is the segments from the root down to it, joined by "/": a
// segment is the element's key, or "#" and its index among its siblings when it has none
// ("#0/sidebar/#2"). Nothing escapes a "/" inside a key, so every rule here reads such a key as
// two segments. No node's path is empty: nothing lies under the empty path, and a child of it
// is a root.

// Appends a child's segment to its parent's path.
inline void push_segment(std::string& path, std::optional<std::string_view> key, std::uint64_t index) {
    if (!path.empty())
        path += '/';
    if (key) {
        path += *key;
        return;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    path += '#';
    path.append(digits, end);
}

// The path of a parent's child with `key`, or of its child number `index` when it has none.
inline std::string child_path(std::string_view parent, std::optional<std::string_view> key,
                              std::uint64_t index) {
    std::string out(parent);
    push_segment(out, key, index);
    return out;
}

// A segment that stands for an index, not a key.
inline bool positional(std::string_view segment) { return segment.starts_with('#'); }

// Whether one of the path's segments is `segment`.
inline bool has_segment(std::string_view path, std::string_view segment) {
    while (true) {
        const std::size_t slash = path.find('/');
        if (path.substr(0, slash) == segment)
            return true;
        if (slash == std::string_view::npos)
            return false;
        path.remove_prefix(slash + 1);
    }
}

// Whether `path` lies below `scope`: `scope`, "/" and at least the start of a segment.
inline bool is_under(std::string_view path, std::string_view scope) {
    return path.size() > scope.size() && path.starts_with(scope) && path[scope.size()] == '/';
}

// Whether `path` is `scope` or lies below it.
inline bool is_at_or_under(std::string_view path, std::string_view scope) {
    return path == scope || is_under(path, scope);
}

// What follows `scope` and its "/" in a path below it: "b/c" of "a/b/c" below "a".
inline std::optional<std::string_view> relative_path(std::string_view path, std::string_view scope) {
    if (!is_under(path, scope))
        return std::nullopt;
    return path.substr(scope.size() + 1);
}

// The path without its last segment: empty for a root's.
inline std::string_view parent_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The last segment: the node's own key or index.
inline std::string_view last_segment(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The segments without the positional ones, ready to be joined again with "/".
std::vector<std::string_view> keyed_segments(std::string_view path);

} // namespace quarn::runtime::types
