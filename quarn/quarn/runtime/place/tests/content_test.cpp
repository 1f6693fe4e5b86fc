// The height a view's content wants, for a window that fits its content: measured once
// outside the frame, rounded up to whole device pixels without letting float noise add one.

#include <gtest/gtest.h>

#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace quarn::runtime::place::content {
namespace {

TEST(MeasureContent, RoundsUpToWholeDevicePixels) {
    struct Case {
        float height, scale, fitted;
    };
    const Case cases[] = {
        {100.0004f, 2, 100.0f}, // noise: no extra pixel
        {100.3f, 2, 100.5f},     {100.5f, 2, 100.5f},
        {100.01f, 1, 101.0f},    {0.2f, 1, 1.0f}, // never under a point
        {33.34f, 3, 33.666668f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(content_height(c.height, c.scale), c.fitted) << c.height << " at scale " << c.scale;
}

TEST(MeasureContent, MeasuresTheRootWithoutChangingTheTreeOnScreen) {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 2};
    float rows = 3;
    const View view = [&](cx::Cx&) {
        el::El root = el::col().key("root").width(400);
        for (int i = 0; i < int(rows); ++i)
            root = std::move(root).child(el::el().key("row" + std::to_string(i)).height(20));
        return root;
    };
    el_tx::Tx tx;
    measure(rt, tx, view);
    const std::size_t shown = rt.nodes.size();
    EXPECT_FLOAT_EQ(measure_content(rt, view), 60.0f);
    rows = 5;
    EXPECT_FLOAT_EQ(measure_content(rt, view), 100.0f);
    EXPECT_EQ(rt.nodes.size(), shown) << "the tree on screen is the last frame's";
}

} // namespace
} // namespace quarn::runtime::place::content
