/*
 * Checks how edits turn into undo entries: when typed characters share one, when entries are
 * dropped or cleared, and what undo and redo bring back. type() sends mergeable single characters
 * through replace_range, while insert() sends edits that don't merge. The tests read the stacks,
 * the size estimate and the group flag straight from the history, which copied editors share until
 * one of them changes it.
 */
#include <gtest/gtest.h>

#include "invariants.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

// The range is read again for each character, since every edit moves the caret. Characters go in
// byte by byte, so s has to be ASCII.
void type(TextEdit& e, std::string_view s) {
    for (char c : s) {
        const auto [a, b] = e.range();
        e.replace_range(a, b, std::string_view(&c, 1), true);
    }
}

TEST(History, TypingMergesUntilTheCaretMoves) {
    TextEdit e("");
    type(e, "abc");
    EXPECT_EQ(e.history->undo.size(), 1u);
    e.undo();
    EXPECT_EQ(e.text(), "");

    type(e, "ab");
    // X turns "ab" into "aXb", and the undo below takes back X alone.
    e.set_caret(1);
    type(e, "X");
    EXPECT_EQ(e.history->undo.size(), 2u)
        << "moving the caret doesn't close the group, but the before differs";
    e.undo();
    EXPECT_EQ(e.text(), "ab");
}

TEST(History, TypingOverARangeStartsANewEntry) {
    TextEdit e("");
    type(e, "abc");
    e.set_selection(0, 3);
    type(e, "x");
    EXPECT_EQ(e.history->undo.size(), 2u);
}

TEST(History, UndoWithACompositionOnlyDropsIt) {
    TextEdit e("");
    type(e, "ab");
    e.preedit = model::Preedit{base::SecretString("ka"), std::nullopt};
    e.undo();
    EXPECT_FALSE(e.preedit);
    EXPECT_EQ(e.text(), "ab");
    e.undo();
    EXPECT_EQ(e.text(), "");
}

TEST(History, NewChangeEndsTheRedoChain) {
    TextEdit e("");
    type(e, "a");
    // Keeps "a" and "b" in separate entries, so that one undo leaves one entry to redo.
    e.break_history_group();
    type(e, "b");
    e.undo();
    EXPECT_EQ(e.history->redo.size(), 1u);
    type(e, "c");
    EXPECT_TRUE(e.history->redo.empty());
    e.redo();
    EXPECT_EQ(e.text(), "ac");
}

TEST(History, SetTextStartsFresh) {
    TextEdit e("");
    type(e, "abc");
    e.set_text("new");
    e.undo();
    EXPECT_EQ(e.text(), "new");
}

TEST(History, OldestEntryGoesAtTheLimit) {
    TextEdit e("");
    for (int i = 0; i < 129; ++i)
        e.insert("x");
    EXPECT_EQ(e.history->undo.size(), 128u);
    // More undos than entries: the surplus ones must do nothing.
    for (int i = 0; i < 200; ++i)
        e.undo();
    EXPECT_EQ(e.text(), "x") << "the first insertion can no longer be undone";
}

TEST(History, ChangeOverTheSizeLimitIsDroppedAtOnce) {
    TextEdit e("");
    type(e, "a");
    e.insert(std::string(600 * 1024, 'b')); // before 1 + after 600 KiB + 1
    EXPECT_EQ(e.history->undo.size(), 2u);
    // The text before and after is counted in full, over 2 MiB together. The entry doesn't fit,
    // and the older ones go with it, as they no longer lead up to the current text.
    e.insert(std::string(1024 * 1024, 'c'));
    EXPECT_TRUE(e.history->undo.empty());
    EXPECT_EQ(e.history->size, 0u);
    e.undo();
    EXPECT_EQ(e.text().size(), 1 + 600 * 1024 + 1024 * 1024u);
}

TEST(History, SizeFollowsTheEstimate) {
    auto e = TextEdit::from_parts("ab\ncd", {testing::span(model::MarkKind::Bold, 0, 2)}, {});
    e.set_caret(5);
    // The expected estimate is 96 for two marks, 8 for four blocks and 11 for the text, 115 in
    // all.
    e.insert("!");
    // before: 1 mark, 2 blocks, 5 bytes; after: 1 mark, 2 blocks, 6 bytes
    EXPECT_EQ(e.history->size, 48u * 2 + 2 * 4 + 5 + 6);
    // Undo only moves the entry to the redo side, which counts towards the size as well.
    e.undo();
    EXPECT_EQ(e.history->size, 48u * 2 + 2 * 4 + 5 + 6);
}

TEST(History, CopiesShareUntilOneChanges) {
    TextEdit a("");
    type(a, "x");
    TextEdit b = a;
    EXPECT_TRUE(b.matches_history(a.weak_history()));
    a.break_history_group();
    EXPECT_FALSE(b.history->group_open) << "the group flag is shared";
    // Recording in b gives it a history of its own; the one a holds stays at a single entry.
    type(b, "y");
    EXPECT_FALSE(b.matches_history(a.weak_history()));
    EXPECT_EQ(a.history->undo.size(), 1u);
    EXPECT_EQ(b.history->undo.size(), 2u);
    a.undo();
    EXPECT_EQ(a.text(), "");
    EXPECT_EQ(b.text(), "xy");
}

TEST(History, WeakHandleStopsMatchingOnceTheHistoryChanges) {
    TextEdit e("");
    auto handle = e.weak_history();
    EXPECT_TRUE(e.matches_history(handle));
    type(e, "a");
    EXPECT_FALSE(e.matches_history(handle));
    EXPECT_TRUE(e.matches_history(e.weak_history()));
}

TEST(History, OutOfStepHistoryIsCleared) {
    TextEdit e("");
    type(e, "abc");
    auto entry = e.history->undo.back();
    // A change recorded from a before that isn't the tip (the text was changed behind the history).
    auto stale = e.snapshot_now();
    // The last recorded state is "abc!", so a change starting from "zzz" can't follow it. The
    // older entries are cleared and the new one stands alone.
    stale.text = std::make_shared<const base::SecretString>("zzz");
    e.insert("!");
    e.record_change(stale, false);
    EXPECT_EQ(e.history->undo.size(), 1u);
    e.undo();
    EXPECT_EQ(e.text(), "zzz");
}

TEST(History, UndoRestoresMarksBlocksAndSelection) {
    auto e = TextEdit::from_parts("ab\ncd", {testing::span(model::MarkKind::Italic, 3, 5)},
                                  {model::Block{}, model::Block{model::BlockKind::Bulleted, 2}});
    // The selection runs over the line end, so deleting it merges the plain and the bulleted
    // paragraph and cuts the italic run. Undo has to restore all of these.
    e.set_selection(1, 4);
    const auto before = e.snapshot_now();
    e.insert("");
    e.undo();
    EXPECT_EQ(e.snapshot_now(), before);
    e.redo();
    EXPECT_EQ(e.text(), "ad");
}

// The secure branch of replace_range returns before record_change, so undo has nothing to go back
// to.
TEST(History, SecureEditorsRecordNothing) {
    TextEdit e("");
    e.set_secure(true);
    type(e, "pw");
    EXPECT_TRUE(e.history->undo.empty());
    e.undo();
    EXPECT_EQ(e.text(), "pw");
}

} // namespace
} // namespace quarn::edit
