// Loops as the frame draws them on a virtual clock: a spin turns its element's icon, a playing
// sequence scales its element, and a loop rebuilt with its element goes on from its phase
// (a fresh start plays it again; a sway given up sends the node home).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/frame/step/tests/finish/clocked_window.hpp"

namespace loop_paint {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;
using quarn_motion::easing::Easing;
using quarn_motion::looping::LoopPattern;
using quarn_motion::looping::LoopSpec;
using quarn_motion::sequence::Keyframe;
using render::F4;

constexpr float PI = std::numbers::pi_v<float>;

const text::icon::Icon STAR{
    "star",
    R"(<path d="M8 1.5l1.9 4.1 4.5.5-3.3 3 .9 4.4L8 11.3l-3.9 2.2.9-4.4-3.3-3 4.5-.5z" )"
    R"(fill="currentColor"/>)",
    16, 16};

// The frame tests' window, and the loop track of an element.
struct Window : finish::test::ClockedWindow {
    const quarn_motion::looping::LoopTrack& loop(std::string_view key) const {
        return rt.loop_clocks.loops.at(id(key));
    }
};

El spinner(double period) {
    return el::col().child(
        el::icon(STAR, 32).key("icon").looping(LoopSpec{LoopPattern::spin(), period, 0.0}));
}

// The icon turns a full turn per period about its own centre, alone in a turned layer; at a
// whole turn, and under reduced motion, it draws plainly.
TEST(LoopPaint, ASpinTurnsTheIconAboutItsCentreByItsPhase) {
    struct Case {
        double at; // seconds since the loop started
        float angle;
    };
    const Case cases[] = {{0.0, 0.0f}, {0.5, PI / 2}, {1.0, PI}, {1.5, 3 * PI / 2}};
    for (const Case& c : cases) {
        Window w;
        w.build([] { return spinner(2.0); });
        w.frame(0);
        w.run(c.at, 0.25);
        if (c.angle == 0.0f) {
            EXPECT_EQ(w.kinds(), (std::vector<int>{render::GLYPH})) << c.at;
            continue;
        }
        ASSERT_EQ(w.kinds(), (std::vector<int>{render::LAYER, render::GLYPH, render::ScopeEnd})) << c.at;
        const render::Instance& layer = w.rt.paint.instances[0];
        const render::Instance& glyph = w.rt.paint.instances[1];
        EXPECT_NEAR(layer.border.y, c.angle, 1e-4f) << c.at;
        EXPECT_FLOAT_EQ(layer.border.z, glyph.rect.x + glyph.rect.z / 2) << c.at << ": about its centre";
        EXPECT_FLOAT_EQ(layer.border.w, glyph.rect.y + glyph.rect.w / 2) << c.at;
        EXPECT_EQ(glyph.clip, render::NO_CLIP) << c.at << ": the layer carries the clip";
        EXPECT_TRUE(w.rt.anim.bits & anim::LOOP) << c.at << ": a spin keeps frames coming";
    }

    Window still;
    still.rt.options.reduced_motion = true;
    still.build([] { return spinner(2.0); });
    still.frame(0);
    still.run(0.5, 0.25);
    EXPECT_EQ(still.kinds(), (std::vector<int>{render::GLYPH})) << "reduced motion: the icon rests";
}

// A spin whose element stops spinning winds back to rest with its fade, and stays there.
TEST(LoopPaint, ASpinSwitchedOffWindsBackAndStays) {
    Window w;
    w.build([] { return spinner(2.0); });
    w.frame(0);
    w.run(0.5, 0.25);
    w.build([] { return el::col().child(el::icon(STAR, 32).key("icon")); });
    w.frame(1.0 / 60);
    ASSERT_EQ(w.kinds().front(), render::LAYER) << "still turned while it fades";
    EXPECT_GT(w.rt.paint.instances[0].border.y, 0.0f);
    EXPECT_LT(w.rt.paint.instances[0].border.y, PI / 2 + 0.1f);
    w.run(1.0);
    EXPECT_EQ(w.kinds(), (std::vector<int>{render::GLYPH}));
    w.run(0.75, 0.25);
    EXPECT_EQ(w.kinds(), (std::vector<int>{render::GLYPH})) << "not turned again by a later repaint";
}

// A sequence plays once: its element is drawn at its keyframe's weight about its centre, and
// rests at the last keyframe's once played, or at once under reduced motion.
TEST(LoopPaint, APlayingSequenceScalesItsElementByItsKeyframeWeight) {
    static const Keyframe keys[] = {{Easing{}, 0.0, 1.0f, 0.5f}, {Easing{}, 1.0, 1.0f, 1.0f}};
    auto view = [] {
        return el::col().child(el::el()
                                   .key("pop")
                                   .width(100)
                                   .height(100)
                                   .margin(50, 0, 50, 0)
                                   .fill(Color{1, 0, 0, 1})
                                   .looping(LoopSpec{LoopPattern::sequence_of(keys, 1.0), 1.0, 0.0}));
    };
    struct Case {
        double at;
        bool reduced;
        float width; // drawn, about the centre (100, 100)
    };
    const Case cases[] = {{0.0, false, 50}, {0.5, false, 75}, {2.0, false, 100}, {0.0, true, 100}};
    for (const Case& c : cases) {
        Window w;
        w.rt.options.reduced_motion = c.reduced;
        w.build(view);
        w.frame(0);
        w.run(c.at, 0.25);
        ASSERT_EQ(w.kinds(), (std::vector<int>{render::RoundedRect})) << c.at;
        const F4 r = w.rt.paint.instances[0].rect;
        EXPECT_NEAR(r.z, c.width, 0.02f) << c.at << (c.reduced ? " reduced" : "");
        EXPECT_NEAR(r.x + r.z / 2, 100.0f, 0.02f) << c.at;
        EXPECT_NEAR(r.y + r.w / 2, 100.0f, 0.02f) << c.at;
    }
}

// A loop rebuilt with its element goes on from its phase, also with a new period; a fresh
// start plays it from the beginning again.
TEST(LoopPaint, ALoopRebuiltWithItsElementGoesOnFromItsPhase) {
    struct Case {
        const char* name;
        double period_after;
        bool fresh;
        double phase_after; // another 0.5 s after the rebuild
    };
    const Case cases[] = {
        {"same spec", 2.0, false, 0.5},    // 0.25 + 0.5 / 2
        {"half speed", 4.0, false, 0.375}, // 0.25 + 0.5 / 4
        {"fresh start", 2.0, true, 0.25},  // 0 + 0.5 / 2
    };
    for (const Case& c : cases) {
        Window w;
        w.build([] { return spinner(2.0); });
        w.frame(0);
        w.run(0.5, 0.25);
        const std::uint64_t id = w.id("icon");
        EXPECT_DOUBLE_EQ(w.loop("icon").phase(w.rt.scene.store.node_time(id)), 0.25) << c.name;
        w.build([&] { return spinner(c.period_after); }, c.fresh);
        w.run(0.5, 0.25);
        EXPECT_NEAR(w.loop("icon").phase(w.rt.scene.store.node_time(id)), c.phase_after, 1e-9) << c.name;
    }
}

// A sway given up for a pulse leaves no offset behind: the node goes back to where it lies.
TEST(LoopPaint, AnOffsetLoopGivenUpForAnotherSendsTheNodeHome) {
    namespace key = quarn_motion::scene::key;
    auto view = [](LoopPattern pattern) {
        return [pattern] {
            return el::col().child(el::el()
                                       .key("a")
                                       .width(50)
                                       .height(50)
                                       .fill(Color{1, 0, 0, 1})
                                       .looping(LoopSpec{pattern, 1.0, 0.0}));
        };
    };
    Window w;
    w.build(view(LoopPattern::sway({0.2f, 0.0f}, {0.2f, 0.0f})));
    w.frame(0);
    w.run(1.5);
    const std::uint64_t id = w.id("a");
    ASSERT_NEAR(quarn_motion::scene::props::value_vec2(w.rt.scene, id, key::OFFSET)->x, 10.0f, 0.01f);
    w.build(view(LoopPattern::pulse(1.0f, 0.5f)));
    w.run(1.5);
    EXPECT_NEAR(quarn_motion::scene::props::value_vec2(w.rt.scene, id, key::OFFSET)->x, 0.0f, 0.01f);
    EXPECT_NEAR(w.rt.paint.instances.at(0).rect.x, 0.0f, 0.01f);
}

} // namespace
} // namespace loop_paint
