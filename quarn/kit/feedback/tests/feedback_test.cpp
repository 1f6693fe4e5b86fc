// The spinner's dots: place, size, opacities and each one's pulse timing.

#include <gtest/gtest.h>

#include "quarn/kit/feedback/feedback.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn_kit::feedback::Spinner;

// At size 15 the scale is 1, so places and sizes are whole numbers and can be compared exactly.
TEST(Spinner, DotsOfASize15Spinner) {
    const auto& k = quarn_theme_meridane::kit(false);
    quarn::el::El s = Spinner{std::nullopt, 15.0f}.build(k);
    EXPECT_STREQ(s.role_, "progressbar");
    EXPECT_EQ(*s.cold().label_, "Loading");
    EXPECT_EQ(s.style.size.width.value, 15.0f);
    ASSERT_EQ(s.children_.size(), 12u);
    // The grid indices left without the corners, in build order: child 2 is dot 4, at column 0 of
    // row 1.
    const unsigned order[] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14};
    for (std::size_t n = 0; n < 12; ++n) {
        const unsigned i = order[n];
        const quarn::el::El& d = s.children_[n];
        EXPECT_EQ(*d.key_, "sq" + std::to_string(i));
        EXPECT_EQ(d.style.inset.left.value, 4.0f * static_cast<float>(i % 4)) << i;
        EXPECT_EQ(d.style.inset.top.value, 4.0f * static_cast<float>(i / 4)) << i;
        EXPECT_EQ(d.style.size.width.value, 3.0f) << i;
        EXPECT_EQ(d.radii[0], 1.0f) << i;
        EXPECT_EQ(d.fill_, k.palette.legacy_text_base) << i;
        const auto& loop = *d.cold().looping_;
        const bool centre = i == 5 || i == 6 || i == 9 || i == 10;
        EXPECT_EQ(loop.pattern,
                  quarn_motion::looping::LoopPattern::pulse(centre ? 0.4f : 0.15f, centre ? 1.0f : 0.35f))
            << i;
        EXPECT_GE(loop.period, 1.0) << i;
        // A period of 2.0 needs a remainder of 100, which none of these dots has; the longest is
        // dot 8, with 1.94.
        EXPECT_LT(loop.period, 2.0) << i;
        EXPECT_GE(loop.delay, 0.0) << i;
        EXPECT_LE(loop.delay, 1.5) << i;
    }
    // Dot 1 and dot 14, exactly.
    EXPECT_EQ(s.children_[0].cold().looping_->period, 1.37);
    // The same product as in dot_delay, so it must match to the bit; the decimal form below may
    // differ by rounding and gets a tolerance.
    EXPECT_EQ(s.children_[0].cold().looping_->delay, 53 * 0.015);
    EXPECT_DOUBLE_EQ(s.children_[0].cold().looping_->delay, 0.795);
    // Child 11 is dot 14: 37 * 14 = 518, which leaves 13 after 101.
    EXPECT_EQ(s.children_[11].cold().looping_->period, 1.13);
    EXPECT_DOUBLE_EQ(s.children_[11].cold().looping_->delay, 0.525);

    // The scale is 12 / 15 = 0.8, so a dot is 2.4 wide, and the given colour replaces the kit's.
    quarn::el::El small = Spinner{quarn::color::Color{1, 0, 0, 1}, 12.0f}.build(k);
    EXPECT_FLOAT_EQ(small.children_[0].style.size.width.value, 2.4f);
    EXPECT_EQ(small.children_[0].fill_, (quarn::color::Color{1, 0, 0, 1}));
}

} // namespace
