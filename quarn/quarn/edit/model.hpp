#pragma once
// The records of the rich-text model: paragraph blocks, inline marks and their ranges, the
// input-method composition and what a paragraph query returns. Offsets are byte offsets
// into UTF-8 text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/secret.hpp"

namespace quarn::edit::model {

enum class BlockKind : std::uint8_t { Paragraph = 0, Bulleted = 1, Numbered = 2, Quote = 3, Code = 4 };
constexpr int BLOCK_KIND_COUNT = 5;

inline bool is_list(BlockKind k) { return k == BlockKind::Bulleted || k == BlockKind::Numbered; }

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    std::uint8_t depth = 0; // nesting level; only list kinds use it

    // The indent in points at text size `size`.
    static float indent_pt(BlockKind kind, std::uint8_t depth, float size);

    // Depth only tells list blocks apart.
    friend bool operator==(Block a, Block b) {
        return a.kind == b.kind && (!is_list(a.kind) || a.depth == b.depth);
    }
};

enum class MarkKind : std::uint8_t {
    Bold = 0,
    Italic = 1,
    Underline = 2,
    Strike = 3,
    Code = 4,
    Link = 5,
    Pill = 6
};
constexpr int MARK_KIND_COUNT = 7;

inline bool has_payload(MarkKind k) { return k == MarkKind::Link || k == MarkKind::Pill; }

// An inline mark without its range; links carry an href, pills a value.
struct Mark {
    MarkKind kind = MarkKind::Bold;
    std::string value;

    friend bool operator==(const Mark& a, const Mark& b) {
        return a.kind == b.kind && (!has_payload(a.kind) || a.value == b.value);
    }
};

struct MarkSpan {
    MarkKind kind = MarkKind::Bold;
    std::string value;
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    Mark mark() const { return {kind, value}; }
    friend bool operator==(const MarkSpan& a, const MarkSpan& b) {
        return a.start == b.start && a.end == b.end && a.kind == b.kind &&
               (!has_payload(a.kind) || a.value == b.value);
    }
};

// The input-method composition, shown at the selection but not part of the text.
struct Preedit {
    base::SecretString text;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> caret;
};

// Marks that the next typed text takes, valid while the selection is still the recorded one.
struct Pending {
    std::uint64_t anchor = 0;
    std::uint64_t focus = 0;
    std::vector<Mark> marks;
};

struct ParagraphInfo {
    std::uint64_t index = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0; // the paragraph's newline, or the text length for the last
    BlockKind kind = BlockKind::Paragraph;
    std::uint8_t depth = 0;
    bool soft = false; // continues the previous paragraph's block
    friend bool operator==(const ParagraphInfo&, const ParagraphInfo&) = default;
};

enum class LineMode : std::uint8_t { Unbound = 0, SingleLine = 1, MultiLine = 2 };

// What an input shows: the text with the composition in place of the selection, or bullets
// for hidden secret text; `preedit` is the composition's display range when one is shown.
struct DisplayText {
    base::SecretString text;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> preedit;
};

} // namespace quarn::edit::model
