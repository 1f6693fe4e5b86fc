// An element's offset moves it after layout: it is drawn, with its subtree, and takes presses
// where the offset puts it, while its siblings stay where layout put them. Changes of the
// offset follow the element's offset motion.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "quarn/motion/layer.hpp"
#include "quarn/quarn/runtime/frame/tests/finish/clocked_window.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"

namespace offset_paint {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;
using quarn_motion::layer::Layer;
using quarn_motion::layer::MotionSpec;
using render::F4;

const Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1}, GREEN{0, 1, 0, 1};

struct Window : finish::test::ClockedWindow {
    F4 drawn(std::string_view key) const { return rt.paint.nodes[index(key)].rect; }
    std::optional<std::array<float, 4>> hit_rect(std::string_view key) const {
        for (const auto& h : rt.hit.list)
            if (h.id == id(key))
                return h.rect.corners();
        return std::nullopt;
    }
};

// A 100 × 40 "card" holding a 20 × 20 "dot", above a 100 × 40 "next" sibling; the card carries
// the offset.
El column(float x, float y, std::optional<MotionSpec> motion = std::nullopt) {
    El card = el::el().key("card").width(100).height(40).fill(RED).focusable(true).offset(x, y).child(
        el::el().key("dot").width(20).height(20).fill(BLUE).focusable(true));
    if (motion)
        card = std::move(card).offset_motion(*motion);
    return el::col()
        .child(std::move(card))
        .child(el::el().key("next").width(100).height(40).fill(GREEN).focusable(true));
}

TEST(OffsetPaint, AnOffsetMovesTheElementItsSubtreeAndItsHitsButNotItsSiblings) {
    struct Case {
        const char* name;
        float x, y;
    };
    for (const Case c :
         {Case{"at rest", 0, 0}, Case{"right and down", 30, 20}, Case{"left and up", -10, -5}}) {
        Window w;
        w.build([&] { return column(c.x, c.y); });
        w.frame(0);
        EXPECT_EQ(w.drawn("card"), (F4{c.x, c.y, 100, 40})) << c.name;
        EXPECT_EQ(w.drawn("dot"), (F4{c.x, c.y, 20, 20})) << c.name << ": the subtree goes with it";
        EXPECT_EQ(w.drawn("next"), (F4{0, 40, 100, 40})) << c.name << ": the sibling stays";

        // Hit rects are corners: left, top, right, bottom.
        EXPECT_EQ(w.hit_rect("card"), (std::array<float, 4>{c.x, c.y, c.x + 100, c.y + 40})) << c.name;
        EXPECT_EQ(w.hit_rect("dot"), (std::array<float, 4>{c.x, c.y, c.x + 20, c.y + 20})) << c.name;
        EXPECT_EQ(w.hit_rect("next"), (std::array<float, 4>{0, 40, 100, 80})) << c.name;
        // A press just inside the drawn card's far corner lands on it.
        EXPECT_EQ(hit::hit_at(w.rt, c.x + 98, c.y + 38), w.index("card")) << c.name;
        EXPECT_EQ(hit::hit_at(w.rt, c.x + 10, c.y + 10), w.index("dot")) << c.name;
    }
}

TEST(OffsetPaint, AChangedOffsetFollowsTheOffsetMotion) {
    MotionSpec spring;
    spring.layer = Layer::spring(0.3f, 0);
    struct Case {
        const char* name;
        std::optional<MotionSpec> motion;
        bool at_once;
    };
    const Case cases[] = {
        {"the offset motion's spring", spring, false},
        {"no motion", MotionSpec{}, true},
        {"the element's spring", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Window w;
        w.build([&] { return column(0, 0, c.motion); });
        w.frame(0);
        w.build([&] { return column(0, 80, c.motion); });
        w.frame(1.0 / 60);
        const float early = w.drawn("card").y;
        if (c.at_once) {
            EXPECT_EQ(early, 80) << c.name;
        } else {
            EXPECT_GT(early, 0) << c.name;
            EXPECT_LT(early, 80) << c.name << ": on its way";
        }
        EXPECT_EQ(w.drawn("dot").y, early) << c.name;
        w.run(1.5);
        EXPECT_EQ(w.drawn("card"), (F4{0, 80, 100, 40})) << c.name;
        EXPECT_EQ(w.hit_rect("card"), (std::array<float, 4>{0, 80, 100, 120})) << c.name;

        // And back to where layout put it.
        w.build([&] { return column(0, 0, c.motion); });
        w.run(1.5);
        EXPECT_EQ(w.drawn("card"), (F4{0, 0, 100, 40})) << c.name;
    }
}

// A card moved down over the sibling below it is drawn, and takes presses, above that sibling
// only while it carries the float mark.
TEST(OffsetPaint, AFloatMarkedElementPaintsAboveTheRest) {
    for (const bool floats : {false, true}) {
        Window w;
        w.build([&] {
            El c = column(0, 30);
            c.children_[0].float_mark = floats;
            return c;
        });
        w.frame(0);
        std::vector<F4> fills;
        for (const render::Instance& i : w.rt.paint.instances)
            fills.push_back(i.fill);
        const std::vector<F4> want = floats ? std::vector<F4>{{0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}}
                                            : std::vector<F4>{{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}};
        EXPECT_EQ(fills, want) << (floats ? "floating" : "in the column");
        // Where card and sibling overlap, the one drawn on top takes the press.
        EXPECT_EQ(hit::hit_at(w.rt, 50, 60), w.index(floats ? "card" : "next")) << floats;
    }
}

} // namespace
} // namespace offset_paint
