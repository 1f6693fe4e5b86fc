#pragma once
// The undo history: pairs of whole-editor snapshots, bounded by entry count and by an
// estimate of their memory, shared between copies of an editor until one of them changes it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/edit/model.hpp"

namespace quarn::edit::history {

// The text is shared and never changed, so consecutive snapshots of an unchanged text can
// hold the same buffer.
using SharedText = std::shared_ptr<const base::SecretString>;

struct Snapshot {
    std::vector<model::MarkSpan> marks;
    std::vector<model::Block> blocks;
    std::vector<std::uint32_t> line_breaks;
    SharedText text;
    std::uint64_t anchor = 0;
    std::uint64_t focus = 0;

    std::string_view text_view() const { return text ? text->view() : std::string_view(); }
    bool same_text(const Snapshot& o) const { return text == o.text || text_view() == o.text_view(); }
    friend bool operator==(const Snapshot& a, const Snapshot& b) {
        return a.anchor == b.anchor && a.focus == b.focus && a.same_text(b) && a.marks == b.marks &&
               a.blocks == b.blocks && a.line_breaks == b.line_breaks;
    }
};

struct Entry {
    Snapshot before;
    Snapshot after;
};

constexpr std::size_t MAX_ENTRIES = 128;
constexpr std::size_t MAX_BYTES = 1 << 20;

struct History {
    std::deque<Entry> undo;  // oldest first
    std::vector<Entry> redo; // next to redo last
    std::size_t size = 0;    // estimated bytes of every entry in both lists
    bool group_open = false;

    static std::size_t entry_size(const Entry& e);

    void clear();
    // Drops the oldest entries until both limits hold.
    void trim();
};

} // namespace quarn::edit::history
