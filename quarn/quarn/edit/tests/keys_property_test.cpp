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

} // namespace
} // namespace quarn::edit
