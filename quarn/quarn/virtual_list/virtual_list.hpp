#pragma once
// The state of one virtual stack: every row's key and height (measured, or an estimate while
// unmeasured), prefix sums over the heights, and the mounted window of rows around the
// visible part. Every positional question is a binary search over the cached sums.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/virtual_rows.hpp"
#include "quarn/quarn/virtual_list/big_array.hpp"
#include "quarn/quarn/virtual_list/held.hpp"

namespace quarn::virtual_list {

// A row that holds the scroll position: its key and its top, padding included.
struct RowAnchor {
    std::string key;
    float top = 0;
    friend bool operator==(const RowAnchor&, const RowAnchor&) = default;
};

struct Range {
    std::size_t first = 0, end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

using KeySet = std::unordered_set<std::string>;

class VirtualList {
  public:
    VirtualList() = default;
    // The key map looks into the key list's strings, so a list is never copied.
    VirtualList(const VirtualList&) = delete;
    VirtualList& operator=(const VirtualList&) = delete;
    VirtualList(VirtualList&&) = default;
    VirtualList& operator=(VirtualList&&) = default;

    // ---- layout inputs ----
    std::optional<std::uint64_t> source_version;
    float viewport = 0;
    float stack_top = 0;
    float pad_top = 0, pad_bottom = 0;
    bool lazy = false;
    std::string viewport_key;
    std::vector<std::string> kept_keys;
    std::optional<std::string> focused_row; // the own key of the row holding focus

    // ---- the mounted window, written by `select` ----
    std::size_t start = 0, end = 0;
    float window_top = 0;
    float below = 0;
    std::optional<RowAnchor> anchor;
    KeySet mounted_keys;
    KeySet entered_keys;

    bool keys_changed = false;
    bool carried_over = false;
    // The visible rows last reported to the list's element, and the offset the mounted rows
    // were last chosen for.
    std::optional<Range> reported;
    std::optional<float> chosen_at;

    // ---- written by the measure; the list's own operations leave them alone ----
    // Static rows taken out of the tree while outside the window, by row index, until the
    // next mount empties the map.
    std::unordered_map<std::size_t, el::El> parked_rows;
    base::Rc<el::VirtualRows> rows; // the row source of the last measure
    std::vector<HeldText> held_texts;
    std::vector<std::string> held_rows; // the keys of the rows a selection end lies in
    std::vector<HeldHandler> held_handlers;
    std::vector<HeldLink> held_links;
    std::optional<std::string> scope_path;
    bool no_select = false;
    std::optional<std::string> focused_child; // the key of the focused static child

    std::size_t count() const { return keys_.size(); }
    const std::vector<std::string>& keys() const { return keys_; }
    std::span<const float> heights() const { return heights_; }
    std::span<const std::uint64_t> first_seen() const { return first_seen_; }
    float estimate() const { return estimate_; }
    bool sums_stale() const { return sums_dirty_; }
    float gap() const { return gap_; }
    void set_gap(float gap);

    // Prefix sums: sums[0] = 0, sums[i + 1] = sums[i] + (heights[i] + gap).
    const std::vector<float>& sums() const;
    // The top of row i; for i = count the content height without the trailing gap.
    float prefix(std::size_t i) const;
    // The bottom of row i - 1 (0 for i = 0).
    float row_end(std::size_t i) const;
    float max_offset() const;

    Range visible_range(bool pinned, float offset) const;
    Range keep_range(float offset) const;
    // The row at a content offset, with its top (padding included); none past the last row.
    std::optional<RowAnchor> row_at(float offset) const;

    // Picks the mounted window for the offset, records the anchor, and returns `below`.
    float select(bool pinned, const KeySet* mounted, float offset);
    bool needs_window(bool pinned, float offset) const;
    float spare(bool pinned, float offset) const;

    // Replaces the row keys (which must be unique); measured heights survive by key. With
    // `hold`, returns the row that holds the scroll position at `offset`.
    std::optional<RowAnchor> set_keys(std::vector<std::string> new_keys, std::uint64_t generation, bool hold,
                                      float offset);
    void set_estimate(float estimate);
    void set_height(std::string_view key, float height);
    float height(std::string_view key) const;
    bool has(std::string_view key) const { return index_of(key).has_value(); }
    std::optional<std::size_t> index_of(std::string_view key) const;
    // The scroll correction that puts the anchor row back where it was on screen.
    float anchor_delta() const;
    // True when the row mounts without its enter transition; otherwise notes it as entered.
    bool mounts_quietly(std::size_t index, std::uint64_t generation);

  private:
    // The key map: an open-addressed table over the key list. A slot holds the top half of
    // the key's hash beside row index + 1 (0 empty), so a probe reads the key itself only on a
    // likely match. Each row's full hash is kept too, for lookups of old rows in a new table.
    struct KeyTable {
        BigArray<std::uint64_t> slots;
        BigArray<std::uint64_t> hashes;
        std::size_t home(std::uint64_t hash) const { return hash & (slots.size() - 1); }
        std::optional<std::size_t> find(const std::vector<std::string>& keys, std::string_view key,
                                        std::uint64_t hash) const;
        // False when the key is already there.
        bool insert(const std::vector<std::string>& keys, std::size_t row, std::uint64_t hash);
    };
    // The arrays of the list before the last key change, kept so the next change writes into
    // memory that is already mapped rather than faulting in fresh pages for a million rows.
    struct Spare {
        KeyTable table;
        BigArray<std::optional<float>> measured;
        BigArray<std::uint64_t> seen;
        BigArray<float> heights;
    };

    // Rows that end at or above y, and rows that start above y.
    std::size_t first_row_at(float y) const;
    std::size_t end_row_at(float y) const;
    // max(end_row_at(y), from), searched outward from `from`.
    std::size_t end_row_from(std::size_t from, float y) const;
    RowAnchor anchor_of(std::size_t row) const;

    std::vector<std::string> keys_;
    BigArray<std::uint64_t> first_seen_;
    BigArray<float> heights_;
    KeyTable table_;
    BigArray<std::optional<float>> measured_;
    float estimate_ = 0;
    float gap_ = 0;
    Spare spare_;
    mutable std::vector<float> sums_{0.0f};
    mutable bool sums_dirty_ = false;
};

} // namespace quarn::virtual_list
