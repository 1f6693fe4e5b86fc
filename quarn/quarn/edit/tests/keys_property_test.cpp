// Seeded random scripts of keys, input-method events and pastes: the invariants hold after
// every step, undoing everything gives the first state back and redoing everything the last,
// and a secure field never copies and never shows its text.

#include <gtest/gtest.h>

#include <random>

#include "invariants.hpp"
#include "key_script.hpp"

namespace quarn::edit {
namespace {

using testing::Script;

Script seeded(std::mt19937_64& rng) {
    return Script([&rng](std::uint64_t n) { return rng() % n; });
}

bool same_model(const TextEdit& a, const TextEdit& b) {
    return a.text() == b.text() && a.marks == b.marks && a.blocks == b.blocks &&
           a.line_breaks == b.line_breaks;
}

constexpr int STEPS = 50;

TEST(KeyScripts, InvariantsHoldAfterEveryStep) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937_64 rng(seed);
        Script s = seeded(rng);
        TextEdit e = s.field();
        for (int step = 0; step < STEPS; ++step) {
            const std::string secret(e.secure ? e.text() : std::string_view());
            const bool hidden = e.secure && !e.revealed;
            const KeyOutcome out = s.step(e);
            ASSERT_EQ(testing::broken_invariant(e), "") << "seed " << seed << " step " << step;
            if (e.secure) {
                ASSERT_FALSE(out.copied) << "seed " << seed << " step " << step;
                ASSERT_FALSE(e.selected_html());
            }
            // Hidden text shows only bullets, whatever it holds.
            if (hidden && e.secure && !e.revealed && !secret.empty()) {
                const auto shown = e.display();
                ASSERT_EQ(shown.text.view().find_first_not_of("\xE2\x80\xA2"), std::string_view::npos)
                    << "seed " << seed << " step " << step;
                ASSERT_FALSE(e.preedit);
            }
        }
    }
}

TEST(KeyScripts, UndoAllGivesTheFirstStateAndRedoAllTheLast) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937_64 rng(seed);
        Script s = seeded(rng);
        TextEdit e = s.field();
        if (e.secure)
            continue; // secure fields keep no history
        const TextEdit first = e;
        for (int step = 0; step < STEPS; ++step)
            s.step(e);
        e.clear_preedit();
        while (!e.history->redo.empty())
            e.redo();
        const TextEdit last = e;
        while (!e.history->undo.empty())
            e.undo();
        ASSERT_TRUE(same_model(e, first)) << "seed " << seed << ": " << e.text() << " vs " << first.text();
        while (!e.history->redo.empty())
            e.redo();
        ASSERT_TRUE(same_model(e, last)) << "seed " << seed;
    }
}

// Changes made straight to the fields between steps, as a caller may: the next step must see
// them exactly as a full restore of the model would.
void poke(TextEdit& e, Script& s) {
    const auto n = e.text().size();
    switch (s.below(6)) {
    case 0: {
        const auto a = s.below(n + 2), b = s.below(n + 2);
        e.marks.edit().push_back({static_cast<model::MarkKind>(s.below(model::MARK_KIND_COUNT)),
                                  s.chance(50) ? "p1" : "https://e.org", a, b});
        break;
    }
    case 1:
        if (!e.blocks.empty())
            e.blocks.edit()[s.below(e.blocks.size())] = {
                static_cast<model::BlockKind>(s.below(model::BLOCK_KIND_COUNT)),
                static_cast<std::uint8_t>(s.below(4))};
        break;
    case 2:
        e.allowed_marks = s.chance(50) ? std::nullopt : std::optional<std::uint16_t>(s.below(128));
        break;
    case 3:
        e.allowed_blocks = s.chance(50)
                               ? std::nullopt
                               : std::optional<std::uint8_t>(s.below(32) | 1); // plain paragraphs stay
        break;
    case 4:
        e.anchor = s.below(n + 2);
        e.focus = s.below(n + 2);
        break;
    default:
        e.line_breaks.push_back(static_cast<std::uint32_t>(s.below(4)));
    }
}

TEST(KeyScripts, RestoringOnlyWhatChangedMatchesAFullRestore) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 fast_rng(seed), full_rng(seed);
        Script fast_s = seeded(fast_rng), full_s = seeded(full_rng);
        TextEdit fast = fast_s.field(), full = full_s.field();
        for (int step = 0; step < STEPS; ++step) {
            const bool poked = fast_s.chance(30);
            full_s.chance(30);
            if (poked) {
                poke(fast, fast_s);
                poke(full, full_s);
            }
            // Not every step restores (a selection change doesn't): restore after each too.
            fast_s.step(fast);
            fast.sync_invariants();
            TextEdit::fast_paths = false;
            full_s.step(full);
            full.sync_invariants();
            TextEdit::fast_paths = true;
            ASSERT_TRUE(same_model(fast, full)) << "seed " << seed << " step " << step;
            ASSERT_EQ(fast.anchor, full.anchor) << "seed " << seed << " step " << step;
            ASSERT_EQ(fast.focus, full.focus) << "seed " << seed << " step " << step;
            ASSERT_EQ(testing::broken_invariant(fast), "") << "seed " << seed << " step " << step;
        }
    }
}

} // namespace
} // namespace quarn::edit
