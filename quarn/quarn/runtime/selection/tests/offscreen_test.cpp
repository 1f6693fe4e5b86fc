// The text of a virtual row that is not mounted: the walk that holds its selectable texts, the
// path of an end inside such a row, and the piece a held text gives a copy.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/selectable/selection.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"

namespace quarn::runtime::selection {
namespace {

el::El words(const char* key, const char* s) { return el::text(s).selectable(true).key(key); }

// Each walk uses the same place, row "r7" with index 7 in the list "doc/list", so expected full
// paths begin with "doc/list/r7".
RowPieces walk(el::El row, std::optional<std::string> scope = std::nullopt) {
    RowPieces out;
    collect_virtual_row_selection(row, "doc/list", "r7", 7, scope, false, out);
    return out;
}

// The fields of a held piece that describe its place, with a defaulted comparison so that whole
// vectors can be compared at once.
struct Held {
    std::string full_path;
    std::string relative_path;
    std::optional<std::string> scope;
    bool tab_before;
    friend bool operator==(const Held&, const Held&) = default;
};

std::vector<Held> held(const RowPieces& p) {
    std::vector<Held> out;
    for (const HeldPiece& h : p.pieces)
        out.push_back({h.full_path, h.relative_path, h.scope_path, h.tab_before});
    return out;
}

TEST(OffscreenRow, EachSelectableTextIsHeldWithItsPlaceInTheRow) {
    // Built ahead of the table because the secure flag is set through the mutable spec; the
    // element is then moved into its case.
    el::El secret = words("pin", "1234");
    secret.text_spec_mut().secure = true;
    struct Case {
        const char* name;
        el::El row;
        std::vector<Held> want;
    };
    // The array is not const, so each row can be moved into walk. In the nested case the text has
    // no key and becomes segment "0", and the box, being a selection root, replaces the scope with
    // its own path. A text that is the row itself has an empty relative path.
    Case cases[] = {
        {"cells side by side: the second follows a tab",
         el::row().child(words("a", "one")).child(words("b", "two")),
         {{"doc/list/r7/a", "a", std::nullopt, false}, {"doc/list/r7/b", "b", std::nullopt, true}}},
        {"lines in a column: no tab",
         el::col().child(words("a", "one")).child(words("b", "two")),
         {{"doc/list/r7/a", "a", std::nullopt, false}, {"doc/list/r7/b", "b", std::nullopt, false}}},
        {"the row itself is the text", words("r7", "whole"), {{"doc/list/r7", "", std::nullopt, false}}},
        {"an unkeyed cell by its index, under a nested scope",
         el::row().child(el::col().key("box").selection_root(true).child(el::text("x").selectable(true))),
         {{"doc/list/r7/box/0", "box/0", "doc/list/r7/box", false}}},
        {"inert, secure and unselectable texts give nothing",
         el::row()
             .child(el::col().key("off").inert(true).child(words("a", "one")))
             .child(std::move(secret))
             .child(el::text("plain").key("p"))
             .child(words("b", "two")),
         {{"doc/list/r7/b", "b", std::nullopt, false}}},
    };
    for (Case& c : cases)
        EXPECT_EQ(held(walk(std::move(c.row))), c.want) << c.name;

    const RowPieces scoped = walk(el::col().child(words("a", "one")), "doc");
    // Stops the test here if the count is wrong, as the lines below index into the pieces.
    ASSERT_EQ(scoped.pieces.size(), 1u);
    EXPECT_EQ(scoped.pieces[0].scope_path, "doc") << "the list's scope when the row has none of its own";
    EXPECT_EQ(scoped.pieces[0].row, 7u);
}

// An empty path below the row must add no trailing slash, so that the result equals the row's own
// path.
TEST(OffscreenRow, AnEndInsideARowNamesTheListTheRowAndThePathBelowIt) {
    EXPECT_EQ((selectable::VirtualEnd{"doc/list", "r7", ""}.full_path()), "doc/list/r7");
    EXPECT_EQ((selectable::VirtualEnd{"doc/list", "r7", "title"}.full_path()), "doc/list/r7/title");
    EXPECT_EQ((selectable::VirtualEnd{"doc/list", "r7", "box/0"}.full_path()), "doc/list/r7/box/0");
}

TEST(OffscreenRow, APieceTakesItsPathBelowTheScopeAndSaysWhetherItIsWhole) {
    const RowPieces row = walk(el::row()
                                   .child(words("x", "hello"))
                                   .child(el::text("ab cd").selectable(true).key("y").uncopied(0, 3)));
    ASSERT_EQ(row.pieces.size(), 2u);
    // These references, and the pointers in the table, point into `row`, which must stay alive and
    // unchanged until the loop ends.
    const HeldPiece& x = row.pieces[0]; // doc/list/r7/x
    const HeldPiece& y = row.pieces[1]; // its first three bytes are not copied
    // A scope matches only at a segment border: "doc/list/r" is a prefix of "doc/list/r7/x", but
    // the next byte is "7" and not a slash, so the full path stays. For "ab cd" the first three
    // bytes are not copied, so 3 to 5 gives "cd" and already counts as whole. An empty range is
    // not whole.
    struct Case {
        const char* name;
        const HeldPiece* piece;
        std::uint64_t start, end;
        std::optional<std::string_view> scope;
        const char* path;
        const char* text;
        bool whole;
    } cases[] = {
        {"no scope: the full path", &x, 0, 5, std::nullopt, "doc/list/r7/x", "hello", true},
        {"below the scope", &x, 1, 5, "doc/list", "r7/x", "ello", false},
        {"the scope itself", &x, 0, 5, "doc/list/r7/x", "", "hello", true},
        {"a scope that only begins a segment", &x, 0, 5, "doc/list/r", "doc/list/r7/x", "hello", true},
        {"a scope longer than the path", &x, 0, 5, "doc/list/r7/x/z", "doc/list/r7/x", "hello", true},
        {"nothing selected", &x, 2, 2, std::nullopt, "doc/list/r7/x", "", false},
        {"all that is copied, though not every byte", &y, 3, 5, std::nullopt, "doc/list/r7/y", "cd", true},
    };
    for (const Case& c : cases) {
        const selectable::SelectionPiece p = offscreen_piece(*c.piece, c.start, c.end, c.scope);
        EXPECT_EQ(p.path, c.path) << c.name;
        EXPECT_EQ(p.text, c.text) << c.name;
        EXPECT_EQ(p.complete, c.whole) << c.name;
        EXPECT_EQ(p.key, c.piece->key) << c.name;
        // The length is that of the full source text, whatever part is selected: 5 for "ab cd"
        // even when the piece holds "cd".
        EXPECT_EQ(p.length, c.piece->spec.source_text().size()) << c.name;
    }
}

} // namespace
} // namespace quarn::runtime::selection
