/*
 * Drives the blink with made-up times instead of a clock. A phase call's answer depends on the
 * calls before it, so the order within a test matters.
 */
#include "quarn/quarn/runtime/text_layout/caret_blink.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::caret_blink {

TEST(CaretBlink, PhaseAtTimesSinceTheLastChange) {
    struct Case {
        double t;
        bool visible;
        std::optional<double> next;
    };
    // The phase flips every 0.5 s: at 59.9 the caret is hidden with 0.1 left, and from 60 on it
    // stays visible with no next change.
    const Case cases[] = {
        {0.0, true, 0.5},   {0.49, true, 0.01},         {0.5, false, 0.5},
        {59.9, false, 0.1}, {60.0, true, std::nullopt}, {3600.0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        CaretBlink b;
        Caret caret;
        b.phase("field", caret, true, 100.0); // starts the series at 100
        Phase p = b.phase("field", caret, true, 100.0 + c.t);
        EXPECT_EQ(p.visible, c.visible) << c.t;
        ASSERT_EQ(p.next_change.has_value(), c.next.has_value()) << c.t;
        if (c.next) {
            EXPECT_NEAR(*p.next_change, *c.next, 1e-9) << c.t;
        }
    }
}

TEST(CaretBlink, AnyChangeRestartsVisible) {
    Caret caret;
    CaretBlink b;
    b.phase("field", caret, true, 0.0);
    EXPECT_FALSE(b.phase("field", caret, true, 0.7).visible);

    Caret moved = caret;
    moved.position[0] = 1;
    // The time that was just hidden shows the moved caret, whose series starts at 0.7; 1.3 is 0.6
    // into it, so hidden again.
    EXPECT_TRUE(b.phase("field", moved, true, 0.7).visible);
    EXPECT_FALSE(b.phase("field", moved, true, 1.3).visible);

    EXPECT_TRUE(b.phase("other", moved, true, 1.3).visible);

    Caret selected = moved;
    selected.selection = CaretSelection{"list", 1, 2, 5};
    // 1.9 is 0.6 after the restart at 1.3, so without the new selection the caret would be hidden;
    // the same holds for 2.5 after 1.9.
    EXPECT_TRUE(b.phase("other", selected, true, 1.9).visible);
    selected.selection->end = 6;
    EXPECT_TRUE(b.phase("other", selected, true, 2.5).visible);
    EXPECT_FALSE(b.phase("other", selected, true, 3.0).visible);
}

TEST(CaretBlink, OffKeepsTheCaretSolidAndRestartsTheClock) {
    Caret caret;
    CaretBlink b;
    b.phase("field", caret, true, 0.0);
    Phase p = b.phase("field", caret, false, 0.7);
    EXPECT_TRUE(p.visible);
    EXPECT_FALSE(p.next_change);
    // Had the first series run on, 0.8 would fall in its hidden half.
    EXPECT_TRUE(b.phase("field", caret, true, 0.8).visible);
}

} // namespace quarn::runtime::caret_blink
