#include <gtest/gtest.h>

#include "quarn/quarn/runtime/paint/content_slide.hpp"
#include "quarn/quarn/runtime/paint/scroll_edge.hpp"
#include "quarn/quarn/runtime/paint/scroll_offset.hpp"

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

TEST(ScrollEdge, Partial) {
    using scroll_edge::Partial;
    EXPECT_EQ(scroll_edge::partial(0, 0.5f), (Partial{0, 0, 0.5f}));
    EXPECT_EQ(scroll_edge::partial(10, 0), (Partial{0, 0, 0}));
    EXPECT_EQ(scroll_edge::partial(10, 1), (Partial{10, 0, 1}));
    const Partial half = scroll_edge::partial(10, 0.5f);
    EXPECT_FLOAT_EQ(half.distance, 20);
    EXPECT_FLOAT_EQ(half.edge, 0.5f);
    EXPECT_FLOAT_EQ(half.rest, 0.5f);
    EXPECT_FLOAT_EQ(scroll_edge::partial(10, 1e-9f).edge, 0.995f) << "the edge weight is capped";
}

TEST(ScrollOffset, GlideLands) {
    scroll_offset::Glide glide{true, 0};
    double offset = 0;
    EXPECT_TRUE(scroll_offset::glide_axis(offset, glide, Spring::make(0.3f, 0), 500, 1.0f / 60));
    EXPECT_GT(offset, 0);
    int frames = 0;
    while (scroll_offset::glide_axis(offset, glide, Spring::make(0.3f, 0), 500, 1.0f / 60))
        ++frames;
    EXPECT_EQ(offset, 500.0) << "lands exactly on the target";
    EXPECT_FALSE(glide.active);
    EXPECT_LT(frames, 120);
    EXPECT_FALSE(scroll_offset::glide_axis(offset, glide, Spring::make(0.3f, 0), 600, 1.0f / 60));
}

} // namespace
