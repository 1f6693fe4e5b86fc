#include <gtest/gtest.h>

#include "quarn/quarn/runtime/paint/content_slide.hpp"

namespace {

using namespace quarn::runtime;
using quarn_motion::spring::Spring;

TEST(ContentSlides, FollowAndTrack) {
    content_slide::ContentSlides slides;
    EXPECT_EQ(slides.follow(1, 9, {100, 150}, -30), 0.0f) << "against the growth: taken over";
    ASSERT_EQ(slides.slides().size(), 1u);
    EXPECT_EQ(slides.follow(2, 9, {100, 100.01f}, -30), -30.0f) << "track at rest";

    // The track moves halfway from the anchor to the goal: the slide halves.
    EXPECT_TRUE(slides.step(9, {125, 150}, 4, Spring::make(0.3f, 0)));
    EXPECT_FLOAT_EQ(slides.slides()[0].offset, -15.0f);
    EXPECT_FLOAT_EQ(slides.slides()[0].velocity, 15.0f / (4.0f / 240.0f));

    // The owner hands it over again: the carried offset joins the new displacement.
    EXPECT_EQ(slides.follow(1, 9, {125, 150}, -5), 0.0f);
    EXPECT_FLOAT_EQ(slides.slides()[0].offset, -20.0f);
}

TEST(ContentSlides, SpringsHomeAndIsRemoved) {
    content_slide::ContentSlides slides;
    slides.follow(1, 9, {100, 150}, -30);
    // The track reached its goal: tracking ends and the spring takes the offset to 0.
    int frames = 0;
    while (slides.step(9, {150, 150}, 4, Spring::make(0.2f, 0)) && frames < 1000)
        ++frames;
    EXPECT_LT(frames, 200);
    EXPECT_TRUE(slides.slides().empty());
}

TEST(ContentSlides, LandAndKeep) {
    content_slide::ContentSlides slides;
    for (uint64_t n : {1, 2, 3, 2})
        slides.follow(n * 10, n, {0, 100}, -5);
    slides.land(2);
    ASSERT_EQ(slides.slides().size(), 2u);
    const uint64_t keep[] = {3};
    slides.keep(keep);
    ASSERT_EQ(slides.slides().size(), 1u);
    EXPECT_EQ(slides.slides()[0].node, 3u);
}

} // namespace
