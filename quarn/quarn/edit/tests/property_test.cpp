// Seeded random edits on multi-byte texts with pills: the invariants hold after every
// operation, undoing everything gives the first state back and redoing everything the last,
// and the plain fast path agrees with the general one.

#include <gtest/gtest.h>

#include <random>

#include "invariants.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

using model::Block;
using model::BlockKind;
using model::MarkKind;

// Each piece is a whole UTF-8 sequence of one to four bytes per character, so joined text stays
// valid while a random byte offset can still land inside a character.
constexpr std::string_view PIECES[] = {"a",  "b", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                       "\n", "xy"};

// Everything random is drawn from this one engine, so the seed in a failure message is enough to
// replay the whole run.
struct Random {
    std::mt19937 rng;
    explicit Random(unsigned seed) : rng(seed) {}
    // Gives 0 to n - 1. For n of 0 it returns 0 without drawing, which avoids a modulo by zero.
    std::uint64_t below(std::uint64_t n) { return n ? rng() % n : 0; }
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
    std::string text(int max_pieces) {
        std::string s;
        for (auto n = below(static_cast<std::uint64_t>(max_pieces) + 1); n > 0; --n)
            s += PIECES[below(std::size(PIECES))];
        return s;
    }
    // Links and pills get one of two values, so neighbouring marks of the same kind may be equal
    // or different.
    model::Mark mark() {
        const auto k = static_cast<MarkKind>(below(model::MARK_KIND_COUNT));
        std::string value;
        if (k == MarkKind::Link)
            value = chance(50) ? "https://a" : "https://b";
        else if (k == MarkKind::Pill)
            value = chance(50) ? "p1" : "p2";
        return {k, value};
    }
};

TextEdit random_editor(Random& r) {
    const auto text = r.text(40);
    std::vector<model::MarkSpan> marks;
    for (int i = 0; i < 4; ++i) {
        // Raw byte offsets: a span may start inside a character, be empty, or overlap another one.
        // from_parts has to bring these into order.
        const auto s = r.below(text.size() + 1), e = r.below(text.size() + 1);
        auto m = r.mark();
        marks.push_back({m.kind, m.value, std::min(s, e), std::max(s, e)});
    }
    std::vector<Block> blocks;
    // Adds a block per paragraph. A depth can be 4, one above the list limit that from_parts
    // clamps to.
    for (auto n = count_newlines(text) + 1; n > 0; --n)
        blocks.push_back({static_cast<BlockKind>(r.below(5)), static_cast<std::uint8_t>(r.below(5))});
    auto e = TextEdit::from_parts(text, marks, blocks);
    if (r.chance(30))
        e.line_breaks = {1, 2};
    // line_breaks was written directly, so indices beyond the last paragraph are still in it. With
    // two paragraphs, {1, 2} becomes {1} here.
    e.sync_invariants();
    return e;
}

// One random operation; every command of the model.
void random_op(TextEdit& e, Random& r) {
    const auto len = e.text().size();
    switch (r.below(16)) {
    case 0:
    case 1:
        // below(len + 2) can give len + 1, one past the end, which snap must pull back to the text
        // size.
        e.set_selection(r.below(len + 2), r.below(len + 2));
        break;
    case 2:
    case 3: {
        const auto [s, t] = e.range();
        e.replace_range(s, t, r.text(2), true);
        break;
    }
    case 4: {
        // Both ends are snapped before they are ordered, so the range passed on lies on character
        // boundaries.
        auto s = e.snap(r.below(len + 1)), t = e.snap(r.below(len + 1));
        e.replace_range(std::min(s, t), std::max(s, t), r.text(3), r.chance(50));
        break;
    }
    case 5:
        e.insert(r.text(3));
        break;
    case 6:
        e.insert_paragraph_break(static_cast<BlockKind>(r.below(5)), static_cast<std::uint8_t>(r.below(5)),
                                 r.chance(40));
        break;
    case 7:
        e.set_mark(r.mark());
        break;
    case 8:
        e.toggle_mark(r.mark());
        break;
    case 9:
        e.remove_mark(r.mark());
        break;
    case 10:
        e.set_block(static_cast<BlockKind>(r.below(5)), static_cast<std::uint8_t>(r.below(5)));
        break;
    case 11:
        (r.chance(50) ? e.indent_list() : e.outdent_list());
        break;
    case 12:
        e.undo();
        break;
    case 13:
        e.redo();
        break;
    case 14:
        e.break_history_group();
        break;
    // Reached for 15 alone, one draw in sixteen, and a fifth of those append a paragraph.
    default:
        if (r.chance(20))
            e.append_paragraph();
        else
            e.set_caret(r.below(len + 1));
    }
}

// Compares content only. Selection, pending marks and history are left out, so a test that cares
// about them must check them itself.
bool same_content(const TextEdit& a, const TextEdit& b) {
    return a.text() == b.text() && a.marks == b.marks && a.blocks == b.blocks &&
           a.line_breaks == b.line_breaks;
}

TEST(Property, InvariantsHoldAfterEveryOperation) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Random r(seed);
        auto e = random_editor(r);
        ASSERT_EQ(testing::broken_invariant(e), "") << "seed " << seed;
        for (int step = 0; step < 60; ++step) {
            random_op(e, r);
            ASSERT_EQ(testing::broken_invariant(e), "") << "seed " << seed << " step " << step;
        }
    }
}

TEST(Property, UndoAllGivesTheFirstStateAndRedoAllTheLast) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Random r(seed);
        auto e = random_editor(r);
        // The starting state already went through sync_invariants, so undoing must lead back to
        // normalized content and not to the raw random parts.
        const TextEdit first = e;
        for (int step = 0; step < 60; ++step)
            random_op(e, r);
        // The random steps may end just after an undo. Without running the remaining redos first,
        // last would be a middle state and the final redo loop would go past it.
        while (!e.history->redo.empty())
            e.redo();
        const TextEdit last = e;
        while (!e.history->undo.empty())
            e.undo();
        ASSERT_TRUE(same_content(e, first)) << "seed " << seed << ": " << e.text() << " vs " << first.text();
        while (!e.history->redo.empty())
            e.redo();
        ASSERT_TRUE(same_content(e, last)) << "seed " << seed;
    }
}

TEST(Property, PlainFastPathMatchesTheGeneralPath) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Random fast_r(seed), general_r(seed);
        // Half the runs start plain, so the fast path is taken most of the time there.
        auto fast = seed % 2 ? TextEdit(fast_r.text(40)) : random_editor(fast_r);
        auto general = seed % 2 ? TextEdit(general_r.text(40)) : random_editor(general_r);
        // Both generators stay in step only while the two texts have the same length, because
        // offsets are drawn from it. The check in every step therefore stops at the first
        // difference.
        for (int step = 0; step < 60; ++step) {
            TextEdit::fast_paths = true;
            random_op(fast, fast_r);
            TextEdit::fast_paths = false;
            random_op(general, general_r);
            // The flag is shared by all editors. It is set back before the assertions because a
            // failing ASSERT leaves the test at once and would otherwise leave it off for later
            // tests.
            TextEdit::fast_paths = true;
            ASSERT_TRUE(same_content(fast, general)) << "seed " << seed << " step " << step;
            ASSERT_EQ(fast.anchor, general.anchor);
            ASSERT_EQ(fast.focus, general.focus);
        }
    }
}

} // namespace
} // namespace quarn::edit
