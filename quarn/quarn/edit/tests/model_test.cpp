/*
 * Builds small editors, changes them through operations or by writing their public fields, and
 * compares the resulting text, marks, blocks and selection with values worked out by hand. All
 * positions are byte offsets. Where a test writes fields directly, the model is put in order by a
 * later `sync_invariants` or by the next key. One test also compares the quick restore with the
 * full one through `TextEdit::fast_paths`, a flag shared by all editors that must be back on when
 * it ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "invariants.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

using model::Block;
using model::BlockKind;
using model::MarkKind;
using testing::span;

// The last newline opens an empty third paragraph, and the caret goes to 4, the length in bytes.
// An empty text still has one block; a secure editor has none, and a restore must not bring any
// back.
TEST(Model, NewEditorHasOneParagraphPerLineAndCaretAtEnd) {
    TextEdit e("a\nb\n");
    EXPECT_EQ(e.blocks.size(), 3u);
    EXPECT_EQ(e.anchor, 4u);
    EXPECT_EQ(e.focus, 4u);
    EXPECT_EQ(TextEdit("").blocks.size(), 1u);
    TextEdit secret("");
    secret.set_secure(true);
    secret.sync_invariants();
    EXPECT_TRUE(secret.blocks.empty());
}

TEST(Model, CountNewlinesMatchesNaiveCountAcrossChunkSizes) {
    std::mt19937 rng(7);
    // Lengths one below, at and one above 16 and 4080 catch a count that goes wrong where one
    // chunk ends and the next begins.
    for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 4079u, 4080u, 4081u, 10000u, 100000u}) {
        std::string s(len, 'x');
        // About one byte in three is made a newline and the others take any value, including bytes
        // above 0x7F and further newlines. The expected number is therefore counted, not computed.
        // The fixed seed makes a failure repeat.
        for (auto& c : s)
            c = rng() % 3 == 0 ? '\n' : static_cast<char>(rng());
        EXPECT_EQ(count_newlines(s), static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'))) << len;
    }
    EXPECT_EQ(count_newlines(std::string(100000, '\n')), 100000u); // every lane full in every chunk
}

TEST(Model, CaretInsideMultiByteCharacterSnapsToItsFirstByte) {
    TextEdit e("a\xF0\x9F\x98\x80z"); // a, U+1F600, z
    // The emoji occupies bytes 1 to 4, so 2, 3 and 4 all lie inside it and go back to 1. The caret
    // at 99 below is clamped to the length, 6.
    for (std::uint64_t at : {2u, 3u, 4u}) {
        e.set_caret(at);
        EXPECT_EQ(e.anchor, 1u) << at;
    }
    e.set_caret(99);
    EXPECT_EQ(e.anchor, 6u);
}

TEST(Model, CaretInsidePillGoesToTheNearerEdge) {
    struct Case {
        std::uint64_t pill_end, caret, expected;
    };
    // In the pill [2, 5) the caret at 3 is nearer to 2, and at 4 nearer to 5. In [2, 6) the caret
    // at 4 is equally far from both edges and goes to the end, 6. The caret at 2 is already on an
    // edge and stays.
    const Case cases[] = {{5, 3, 2}, {5, 4, 5}, {6, 4, 6}, {6, 2, 2}};
    for (const auto& c : cases) {
        auto e = TextEdit::from_parts("0123456789", {span(MarkKind::Pill, 2, c.pill_end, "p")}, {});
        e.set_caret(c.caret);
        EXPECT_EQ(e.anchor, c.expected) << c.pill_end << " " << c.caret;
        EXPECT_EQ(e.focus, c.expected);
    }
}

TEST(Model, RangeSelectionGrowsToWholePills) {
    auto e = TextEdit::from_parts("0123456789",
                                  {span(MarkKind::Pill, 2, 5, "p"), span(MarkKind::Pill, 6, 9, "q")}, {});
    // Each end moves outward, not to the nearer edge: 7 is closer to 6, yet the range grows to 9
    // to take in the whole second pill. The reversed selection below keeps its direction.
    e.set_selection(3, 7);
    EXPECT_EQ(e.anchor, 2u);
    EXPECT_EQ(e.focus, 9u);
    e.set_selection(7, 3);
    EXPECT_EQ(e.anchor, 9u);
    EXPECT_EQ(e.focus, 2u);
}

TEST(Model, MarksAreNormalized) {
    using Spans = std::vector<model::MarkSpan>;
    struct Case {
        const char* name;
        Spans in, out;
    };
    // The text has 12 bytes with its newline at 6, so a pill over [0, 7) crosses it, and an italic
    // up to 99 is cut to 12. Link B over [4, 6) splits A into [0, 4) and [6, 10). Of two
    // overlapping pills the one that starts earlier stays, even when it is listed second.
    const Case cases[] = {
        {"touching bold merges",
         {span(MarkKind::Bold, 0, 3), span(MarkKind::Bold, 3, 6)},
         {span(MarkKind::Bold, 0, 6)}},
        {"bold and italic stay apart",
         {span(MarkKind::Bold, 0, 3), span(MarkKind::Italic, 3, 6)},
         {span(MarkKind::Bold, 0, 3), span(MarkKind::Italic, 3, 6)}},
        {"later link wins where it overlaps",
         {span(MarkKind::Link, 0, 10, "A"), span(MarkKind::Link, 4, 6, "B")},
         {span(MarkKind::Link, 0, 4, "A"), span(MarkKind::Link, 4, 6, "B"),
          span(MarkKind::Link, 6, 10, "A")}},
        {"touching links with one href merge",
         {span(MarkKind::Link, 0, 2, "A"), span(MarkKind::Link, 2, 4, "A")},
         {span(MarkKind::Link, 0, 4, "A")}},
        {"pill over a newline is dropped", {span(MarkKind::Pill, 0, 7, "p")}, {}},
        {"of overlapping pills the first stays",
         {span(MarkKind::Pill, 2, 4, "b"), span(MarkKind::Pill, 1, 3, "a")},
         {span(MarkKind::Pill, 1, 3, "a")}},
        {"empty and out-of-range marks go",
         {span(MarkKind::Bold, 3, 3), span(MarkKind::Italic, 8, 99)},
         {span(MarkKind::Italic, 8, 12)}},
        {"sorted by start, end, kind",
         {span(MarkKind::Italic, 0, 2), span(MarkKind::Bold, 0, 2), span(MarkKind::Bold, 5, 6)},
         {span(MarkKind::Bold, 0, 2), span(MarkKind::Italic, 0, 2), span(MarkKind::Bold, 5, 6)}},
    };
    for (const auto& c : cases) {
        auto e = TextEdit::from_parts("abcdef\nghijk", c.in, {});
        EXPECT_EQ(e.marks, c.out) << c.name;
    }
}

// The model is restored before every key. Changes made straight to its fields, after a restore
// that found everything in order, must still be seen: the key gives what a full restore gives.
TEST(Model, FieldChangesAfterARestoreAreRestoredAtTheNextKey) {
    using testing::P;
    using testing::Q;
    struct Case {
        std::string_view name;
        std::function<void(TextEdit&)> change;
        // Shown only when a check fails. The test compares with the full restore, not with these
        // words.
        std::string_view expect; // what the restore must have done, in words
    };
    const Case cases[] = {
        {"overlapping bold pushed", [](TextEdit& e) { e.marks.edit().push_back(span(MarkKind::Bold, 1, 4)); },
         "bold [0, 4)"},
        {"mark set backwards", [](TextEdit& e) { e.marks = {span(MarkKind::Italic, 4, 1)}; }, "no marks"},
        {"paragraph turned to code", [](TextEdit& e) { e.blocks.edit()[2] = testing::C; }, "link gone"},
        {"marks narrowed", [](TextEdit& e) { e.allowed_marks = 1u << static_cast<int>(MarkKind::Bold); },
         "bold only"},
        {"blocks narrowed", [](TextEdit& e) { e.allowed_blocks = 1u; }, "no quote"},
        {"marks from a longer text",
         [](TextEdit& e) {
             // The bold at [15, 20) is valid in the longer text but lies wholly beyond the 14
             // bytes of the editor that receives it.
             auto longer =
                 TextEdit::from_parts("ab cd\nef gh\nij and more", {span(MarkKind::Bold, 15, 20)}, {});
             e.marks = longer.marks;
         },
         "no marks"},
        {"caret inside the pill", [](TextEdit& e) { e.anchor = e.focus = 4; }, "caret after the pill"},
        {"bad line breaks",
         [](TextEdit& e) {
             // The text has three paragraphs, so only 1 and 2 can be entries: 7 is too large and 0
             // is never valid.
             e.line_breaks = {7, 0, 2};
         },
         "break 2 only"},
        {"stale pending marks",
         [](TextEdit& e) {
             // These marks are recorded for a caret at 0, but the first Right key has already
             // taken it to 2.
             e.pending = model::Pending{0, 0, {testing::mark(MarkKind::Bold)}};
         },
         "no pending"},
        {"made secure", [](TextEdit& e) { e.secure = true; }, "no structure"},
    };
    for (const auto& c : cases) {
        auto e = TextEdit::from_parts("ab cd\nef gh\nij",
                                      {span(MarkKind::Bold, 0, 2), span(MarkKind::Pill, 3, 5, "t"),
                                       span(MarkKind::Link, 12, 14, "https://a")},
                                      {P, Q, P});
        e.set_caret(1);
        const keys::KeyEvent right(keys::Key::named(keys::KeyKind::Right), {});
        e.key(right); // a restore that finds everything in order
        c.change(e);
        // Copied after the change, so both editors enter the second key in the same state and
        // differ only in how they restore it.
        TextEdit full = e;
        e.key(right);
        // Turned off for this one key only. If it stayed off, the later cases would compare the
        // full restore with itself.
        TextEdit::fast_paths = false;
        full.key(right);
        TextEdit::fast_paths = true;
        EXPECT_EQ(testing::broken_invariant(e), "") << c.name;
        EXPECT_EQ(e.marks, full.marks) << c.name << ": " << c.expect;
        EXPECT_EQ(e.blocks, full.blocks) << c.name << ": " << c.expect;
        EXPECT_EQ(e.line_breaks, full.line_breaks) << c.name;
        EXPECT_EQ(e.pending.has_value(), full.pending.has_value()) << c.name;
        EXPECT_EQ(e.anchor, full.anchor) << c.name;
        EXPECT_EQ(e.focus, full.focus) << c.name;
    }
}

TEST(Model, CodeParagraphCutsMarksWithItsNewline) {
    auto e = TextEdit::from_parts("ab\ncd\nef", {span(MarkKind::Bold, 0, 8), span(MarkKind::Link, 1, 5, "h")},
                                  {Block{}, Block{BlockKind::Code, 0}, Block{}});
    // The code paragraph covers [3, 5) and its newline at 5, so the bold over [0, 8) loses bytes 3
    // to 5 and splits in two. The newline at 2 belongs to the paragraph before and keeps its
    // marks.
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Bold, 0, 3), span(MarkKind::Link, 1, 3, "h"),
                                    span(MarkKind::Bold, 6, 8)}));
}

TEST(Model, BadLineBreakEntriesGoAtTheNextOperation) {
    TextEdit e("a\nb\nc");
    // With three paragraphs, 0 and 9 are out of range. The repeated 2 is kept once, and the
    // remainder is sorted to {1, 2}.
    e.line_breaks = {2, 0, 2, 9, 1};
    e.set_caret(0);
    e.sync_invariants();
    EXPECT_EQ(e.line_breaks, (std::vector<std::uint32_t>{1, 2}));
}

TEST(Model, SecureDropsStructureAndGivesPlainParagraphsBack) {
    auto e =
        TextEdit::from_parts("a\nb", {span(MarkKind::Bold, 0, 1)}, {Block{BlockKind::Quote, 0}, Block{}});
    auto old = e.weak_history();
    e.set_secure(true);
    EXPECT_TRUE(e.marks.empty());
    EXPECT_TRUE(e.blocks.empty());
    // Turning secure on replaces the history, so a handle taken before no longer matches.
    EXPECT_FALSE(e.matches_history(old));
    e.set_secure(false);
    e.sync_invariants();
    // The earlier quote block isn't remembered: both paragraphs come back plain.
    EXPECT_EQ(e.blocks, (std::vector<Block>{Block{}, Block{}}));
    EXPECT_EQ(testing::broken_invariant(e), "");
}

TEST(Model, ParagraphQueries) {
    TextEdit e("ab\n\ncd");
    // Entry 2 makes the third paragraph a soft one, which `paragraphs` reports below.
    e.line_breaks = {2};
    EXPECT_EQ(e.line_range(0), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
    EXPECT_EQ(e.line_range(1), (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
    EXPECT_EQ(e.line_range(2), (std::pair<std::uint64_t, std::uint64_t>{4, 6}));
    // A range leaves out the paragraph's newline, and an index past the last paragraph gives an
    // empty range at the end of the text.
    EXPECT_EQ(e.line_range(7), (std::pair<std::uint64_t, std::uint64_t>{6, 6}));
    EXPECT_EQ(e.line_of_byte(3), 1u);
    EXPECT_EQ(e.line_of_byte(100), 2u);
    const auto ps = e.paragraphs();
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_TRUE(ps[2].soft);
    EXPECT_FALSE(ps[1].soft);
    struct Case {
        std::uint64_t a, f, first, last;
    };
    // A range that stops at the very start of a paragraph doesn't include it: 0 to 3 selects only
    // paragraph 0, and 0 to 4 stops before paragraph 2. A caret at 3 still selects the empty
    // paragraph it stands in.
    const Case cases[] = {{0, 3, 0, 0}, {0, 4, 0, 1}, {4, 0, 0, 1}, {3, 3, 1, 1}, {1, 5, 0, 2}};
    for (const auto& c : cases) {
        e.set_selection(c.a, c.f);
        EXPECT_EQ(e.selected_paragraphs(), (std::pair<std::uint64_t, std::uint64_t>{c.first, c.last}))
            << c.a << "," << c.f;
    }
}

TEST(Model, IndentInPoints) {
    EXPECT_EQ(Block::indent_pt(BlockKind::Paragraph, 0, 14), 0);
    EXPECT_EQ(Block::indent_pt(BlockKind::Bulleted, 0, 14), 20); // round(20.3)
    // The width of a level is rounded before it is multiplied by the depth plus one: 4 times 20 is
    // 80, where 4 times 20.3 would give 81. In the next line the minimum applies, 2 times 18.
    EXPECT_EQ(Block::indent_pt(BlockKind::Numbered, 9, 14), 80); // depth counts up to 3
    EXPECT_EQ(Block::indent_pt(BlockKind::Bulleted, 1, 10), 36); // at least 18 a level
    EXPECT_EQ(Block::indent_pt(BlockKind::Quote, 0, 15), 17);    // round(16.5) away from zero
    EXPECT_EQ(Block::indent_pt(BlockKind::Code, 0, 10), 10);
}

TEST(Model, SetTextAndClearKeepSettingsAndResetContent) {
    auto e = TextEdit::from_parts("ab", {span(MarkKind::Bold, 0, 2)}, {});
    e.allowed_marks = 1;
    e.line_mode = model::LineMode::SingleLine;
    e.set_text("x\ny");
    EXPECT_TRUE(e.marks.empty());
    // Single-line mode doesn't strip the newline from a text set this way, so there are two
    // blocks.
    EXPECT_EQ(e.blocks.size(), 2u);
    EXPECT_EQ(e.anchor, 3u);
    e.clear();
    EXPECT_EQ(e.text(), "");
    EXPECT_EQ(e.blocks.size(), 1u);
    EXPECT_EQ(e.allowed_marks, 1);
    EXPECT_EQ(e.line_mode, model::LineMode::SingleLine);
    // Setting a text from a view of the editor's own text.
    e.set_text("hello");
    // The argument points into the text being replaced, so `set_text` has to take its content
    // before the old text goes.
    e.set_text(e.text().substr(1, 3));
    EXPECT_EQ(e.text(), "ell");
}

} // namespace
} // namespace quarn::edit
