/*
 * Checks replacing and formatting on small texts with exact expected results. Most cases build an
 * editor with from_parts, place the selection, run one command and compare text, marks, blocks or
 * soft breaks. Offsets are bytes, spans are half open, and blocks are listed by paragraph, so a
 * change to the text shifts all three. The Replace tests follow what happens to these when text
 * goes in or out, and the Format tests cover marks, pending marks at a caret, pills, blocks and
 * list depth. Fields set directly are not repaired until something runs sync_invariants.
 */
#include <gtest/gtest.h>

#include "invariants.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

using model::Block;
using model::BlockKind;
using model::MarkKind;
using testing::mark;
using testing::span;

// Reads the range anew on each call, so repeated calls continue from where the last one left the
// caret. With no selection both ends are equal and nothing is removed.
void type_at_once(TextEdit& e, std::string_view s) {
    const auto [a, b] = e.range();
    e.replace_range(a, b, s, true);
}

TEST(Replace, TypedTextInheritsMarksExceptAtParagraphStart) {
    struct Case {
        const char* name;
        std::uint64_t caret;
        bool bold;
    };
    // Bold covers bytes 0 to 4 and 5 to 7, with the newline at 4 between them. Offset 4 follows a
    // bold character, while offset 5 follows the newline, so text typed there stays plain although
    // a bold run begins at that point.
    const Case cases[] = {
        {"inside the run", 2, true}, {"right after its end", 4, true}, {"at paragraph start", 5, false}};
    for (const auto& c : cases) {
        auto e =
            TextEdit::from_parts("abcd\nefg", {span(MarkKind::Bold, 0, 4), span(MarkKind::Bold, 5, 7)}, {});
        e.set_caret(c.caret);
        type_at_once(e, "X");
        // The typed X takes the byte from caret to caret + 1, so one bold span has to cover that
        // whole byte.
        const bool covered = std::any_of(e.marks.begin(), e.marks.end(), [&](const model::MarkSpan& m) {
            return m.kind == MarkKind::Bold && m.start <= c.caret && c.caret + 1 <= m.end;
        });
        EXPECT_EQ(covered, c.bold) << c.name;
        EXPECT_EQ(testing::broken_invariant(e), "") << c.name;
    }
}

TEST(Replace, DeletionAcrossParagraphsKeepsTheRightBlock) {
    // From inside a paragraph into a list item: the first paragraph's block stays.
    auto e = TextEdit::from_parts("ab\ncd", {}, {Block{}, Block{BlockKind::Bulleted, 1}});
    // Removes "b", the newline and "c". The paragraphs merge into one, and the list item's block
    // goes with the newline.
    e.replace_range(1, 4, "", false);
    EXPECT_EQ(e.text(), "ad");
    EXPECT_EQ(e.blocks, (std::vector<Block>{Block{}}));
    // From the start of an empty paragraph to the start of a list item: the item's block stays.
    auto f = TextEdit::from_parts("x\n\ncd", {}, {Block{}, Block{}, Block{BlockKind::Bulleted, 1}});
    // Paragraph 2, the list item, is marked soft. When the empty paragraph before it goes, the
    // item becomes paragraph 1 and its soft index has to move along.
    f.line_breaks = {2};
    f.sync_invariants();
    f.replace_range(2, 3, "", false);
    EXPECT_EQ(f.text(), "x\ncd");
    EXPECT_EQ(f.blocks, (std::vector<Block>{Block{}, Block{BlockKind::Bulleted, 1}}));
    EXPECT_EQ(f.line_breaks, (std::vector<std::uint32_t>{1}));
}

TEST(Replace, NewParagraphsTakeCodeOrPlainBlocks) {
    auto code = TextEdit::from_parts("ab", {}, {Block{BlockKind::Code, 0}});
    code.set_caret(1);
    code.replace_range(1, 1, "\n", false);
    EXPECT_EQ(code.blocks, (std::vector<Block>{Block{BlockKind::Code, 0}, Block{BlockKind::Code, 0}}));

    auto list = TextEdit::from_parts("item", {}, {Block{BlockKind::Numbered, 0}});
    // from_parts leaves the caret at the end, so this gives "itemx", "y" and "z". The first keeps
    // the numbered block and the two new paragraphs are plain.
    list.insert("x\ny\nz");
    EXPECT_EQ(list.blocks, (std::vector<Block>{Block{BlockKind::Numbered, 0}, Block{}, Block{}}));
}

TEST(Replace, ParagraphBreakCarriesKindSoftFlagAndMarks) {
    auto e = TextEdit::from_parts("abcd", {span(MarkKind::Bold, 0, 4)}, {});
    e.set_caret(2);
    e.insert_paragraph_break(BlockKind::Quote, 0, true);
    EXPECT_EQ(e.text(), "ab\ncd");
    EXPECT_EQ(e.blocks, (std::vector<Block>{Block{}, Block{BlockKind::Quote, 0}}));
    // A soft break is recorded under the index of the paragraph after it, here 1.
    EXPECT_EQ(e.line_breaks, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Bold, 0, 5)})); // the newline stays inside the run
    e.set_caret(5);
    e.insert_paragraph_break(BlockKind::Paragraph, 0, false);
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Bold, 0, 5)})); // typed at the end: outside
    auto single = TextEdit("ab");
    // In single-line mode the request for a break is dropped and the text stays as it was.
    single.line_mode = model::LineMode::SingleLine;
    single.insert_paragraph_break(BlockKind::Paragraph, 0, false);
    EXPECT_EQ(single.text(), "ab");
}

TEST(Replace, HalfAPillSelectedIsReplacedWhole) {
    auto e = TextEdit::from_parts("a[pill]b", {span(MarkKind::Pill, 1, 7, "v")}, {});
    // The pill covers 1 to 7, so the range 0 to 3 grows to 0 to 7 and only "b" is left after the
    // new text.
    e.replace_range(0, 3, "X", false);
    EXPECT_EQ(e.text(), "Xb");
    EXPECT_TRUE(e.marks.empty());
    auto f = TextEdit::from_parts("a[pill]b", {span(MarkKind::Pill, 1, 7, "v")}, {});
    // This differs from set_caret(3), which would pick the nearer end, 1. Inserting goes to 7,
    // behind the pill.
    f.replace_range(3, 3, "Y", false); // a caret inside goes to the pill's end
    EXPECT_EQ(f.text(), "a[pill]Yb");
    EXPECT_EQ(f.marks, (std::vector{span(MarkKind::Pill, 1, 7, "v")}));
}

TEST(Replace, SameTextOnlyMovesTheCaret) {
    TextEdit e("abc");
    e.replace_range(0, 2, "ab", false);
    EXPECT_EQ(e.anchor, 2u);
    // The edit counts as made although no undo step is recorded for it.
    EXPECT_TRUE(e.edited);
    EXPECT_TRUE(e.history->undo.empty());
}

TEST(Replace, ConcealedSecretIsReplacedByTheFirstCharacter) {
    TextEdit e;
    // Concealment needs secure, multi-line mode and revealed being off, so the mode is part of the
    // setup.
    e.line_mode = model::LineMode::MultiLine;
    e.set_secure(true);
    e.set_text("stored-password");
    // set_text left the caret at the end, yet the first typed character replaces the whole text.
    // The second one is then added normally.
    type_at_once(e, "x");
    EXPECT_EQ(e.text(), "x");
    type_at_once(e, "y");
    EXPECT_EQ(e.text(), "xy");
    EXPECT_EQ(e.anchor, 2u);
    // Once revealed, the text is edited at the caret like any other.
    e.revealed = true;
    e.set_caret(1);
    type_at_once(e, "-");
    EXPECT_EQ(e.text(), "x-y");
    // None of these edits leaves earlier text behind in the undo list.
    EXPECT_TRUE(e.history->undo.empty());
}

TEST(Format, ToggleBoldOverRange) {
    auto e = TextEdit::from_parts("abcdef", {span(MarkKind::Bold, 0, 6)}, {});
    e.set_selection(1, 4);
    // All of 1 to 4 is bold, so the toggle removes it and splits the run in two.
    e.toggle_mark(mark(MarkKind::Bold));
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Bold, 0, 1), span(MarkKind::Bold, 4, 6)}));
    e.set_selection(0, 6);
    e.toggle_mark(mark(MarkKind::Bold)); // partly bold: the whole range becomes bold
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Bold, 0, 6)}));
    EXPECT_EQ(e.history->undo.size(), 2u);
}

TEST(Format, ToggleLinkWithEmptyHrefRemovesAnyLink) {
    auto e = TextEdit::from_parts("abcdef", {span(MarkKind::Link, 0, 6, "https://a")}, {});
    e.set_selection(2, 4);
    // The toggle names no address, so it cuts the existing link out of 2 to 4 instead of setting a
    // new one.
    e.toggle_mark(mark(MarkKind::Link));
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Link, 0, 2, "https://a"),
                                    span(MarkKind::Link, 4, 6, "https://a")}));
}

TEST(Format, MarksAtACaretBecomePendingAndTypedTextTakesThem) {
    TextEdit e("ab");
    // from_parts turns rich on, but the plain constructor does not.
    e.rich = true;
    e.toggle_mark(mark(MarkKind::Italic));
    ASSERT_TRUE(e.pending);
    EXPECT_EQ(e.active_marks(), (std::vector{mark(MarkKind::Italic)}));
    type_at_once(e, "c");
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Italic, 2, 3)}));
    EXPECT_FALSE(e.pending);
    e.toggle_mark(mark(MarkKind::Italic)); // inherited italic, toggled off for what comes next
    type_at_once(e, "d");
    // Pending marks replace the inherited ones even when none remain, so "d" at 3 to 4 stays
    // outside the italic run.
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Italic, 2, 3)}));
    e.set_caret(0);
    e.toggle_mark(mark(MarkKind::Bold));
    e.set_caret(1); // moving away drops them
    EXPECT_FALSE(e.pending);
}

TEST(Format, CaretCommandsDoNothingForPillsAndCode) {
    auto e = TextEdit::from_parts("ab", {}, {Block{BlockKind::Code, 0}});
    e.set_mark(mark(MarkKind::Bold));
    EXPECT_FALSE(e.pending);
    TextEdit f("ab");
    f.set_mark(mark(MarkKind::Pill, "v"));
    EXPECT_FALSE(f.pending);
    // allowed_marks holds one bit per MarkKind. With just the italic bit set, a bold command on a
    // range changes nothing.
    f.allowed_marks = 1 << static_cast<int>(MarkKind::Italic);
    f.set_selection(0, 2);
    f.set_mark(mark(MarkKind::Bold));
    EXPECT_TRUE(f.marks.empty());
}

TEST(Format, PillOverRangeReplacesOverlappingPills) {
    auto e = TextEdit::from_parts("abcdef", {span(MarkKind::Pill, 0, 2, "old")}, {});
    e.set_selection(2, 5);
    e.set_mark(mark(MarkKind::Pill, "new"));
    // The pills touch at 2 without overlapping, so both stay.
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Pill, 0, 2, "old"), span(MarkKind::Pill, 2, 5, "new")}));
    // Offset 1 moves down to 0 and offset 3 up to 5.
    e.set_selection(1, 3); // grows to both pills
    e.remove_mark(mark(MarkKind::Pill));
    EXPECT_TRUE(e.marks.empty());
}

TEST(Format, BlocksAndListDepth) {
    auto e = TextEdit::from_parts("a\nb\nc", {span(MarkKind::Bold, 0, 5)}, {});
    e.set_selection(2, 3);
    e.set_block(BlockKind::Code, 0);
    // The code paragraph loses bold on 2 to 4, which includes its closing newline at 3.
    EXPECT_EQ(e.marks, (std::vector{span(MarkKind::Bold, 0, 2), span(MarkKind::Bold, 4, 5)}));
    EXPECT_FALSE(e.indent_list());

    e.set_selection(0, 5);
    e.set_block(BlockKind::Bulleted, 9);
    EXPECT_EQ(e.active_block(), (Block{BlockKind::Bulleted, 3}));
    // The depth is already 3 and stays there. The result tells that the selection holds a list,
    // not that something changed.
    EXPECT_TRUE(e.indent_list());
    EXPECT_EQ(e.blocks[0].depth, 3);
    // Three steps bring the depth from 3 to 0, and the last two still return true.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(e.outdent_list());
    EXPECT_EQ(e.blocks[2].depth, 0);
    EXPECT_TRUE(e.selection_in_list());

    e.allowed_blocks = 1; // paragraphs only
    e.set_block(BlockKind::Quote, 0);
    EXPECT_EQ(e.blocks[0].kind, BlockKind::Bulleted) << "a disallowed kind does nothing";
    // Changing allowed_blocks leaves existing blocks alone until this call.
    e.sync_invariants();
    EXPECT_EQ(e.blocks[0].kind, BlockKind::Paragraph) << "disallowed blocks become paragraphs";
}

TEST(Format, AppendParagraphLeavesATrailingBlock) {
    auto e = TextEdit::from_parts("q", {}, {Block{BlockKind::Quote, 0}});
    e.append_paragraph();
    EXPECT_EQ(e.text(), "q\n");
    EXPECT_EQ(e.blocks, (std::vector<Block>{Block{BlockKind::Quote, 0}, Block{}}));
    EXPECT_EQ(e.anchor, 2u);
}

} // namespace
} // namespace quarn::edit
