// Where paint draws an element under two scaled ancestors, against the map worked out by hand.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;

TEST(Zoom, ABoxUnderTwoScaledAncestorsIsDrawnWhereBothScalesPutIt) {
    runtime::RuntimeCore rt{runtime::RuntimeCore::own_text(), 400, 300, 2};
    // "a" (0, 0, 200 × 200) at scale 2 about (100, 100); inside it "b" (100, 100, 80 × 80) at
    // scale 0.5 about (140, 140); inside that "c" (100, 100, 20 × 20).
    const auto view = [](runtime::cx::Cx&) {
        const auto at = [](const char* key, float x, float y, float size) {
            return el::col().key(key).pin(x, y, std::nullopt, std::nullopt).width(size).height(size);
        };
        return el::col().key("root").width(400).height(300).child(
            at("a", 0, 0, 200).scale(2).child(at("b", 100, 100, 80).scale(0.5f).child(at("c", 0, 0, 20))));
    };
    el_tx::Tx tx;
    runtime::place::measure(rt, tx, view);
    runtime::finish::finish_frame(rt, 0);
    const auto screen = [&](std::string_view path) {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == path)
                return rt.paint.screen[i];
        ADD_FAILURE() << path;
        return std::array<float, 4>{};
    };
    // b maps c's corners (100, 100) and (120, 120) to (120, 120) and (130, 130); a maps those
    // to (140, 140) and (160, 160).
    const std::array<float, 4> c = screen("root/a/b/c");
    EXPECT_NEAR(c[0], 140, 0.01f);
    EXPECT_NEAR(c[1], 140, 0.01f);
    EXPECT_NEAR(c[2], 20, 0.01f);
    EXPECT_NEAR(c[3], 20, 0.01f);
    // b itself only under a's scale: (100, 100, 80 × 80) at half size about its centre is
    // (120, 120, 40 × 40), then doubled about (100, 100).
    const std::array<float, 4> b = screen("root/a/b");
    EXPECT_NEAR(b[0], 140, 0.01f);
    EXPECT_NEAR(b[2], 80, 0.01f);
}

} // namespace
