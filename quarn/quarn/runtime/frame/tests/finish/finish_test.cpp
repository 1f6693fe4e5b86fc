// The frame's last phase: the scene's clock and frame, leaving nodes kept until their exit
// ends and then pruned, unseen leaving nodes let go at once, and the wake of delayed tracks.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/trace.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/el/el_trace.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

struct Window {
    Window() : rt(text(), 400, 300, 1) {}
    static std::unique_ptr<text::text_system::TextSystem> text() {
        return quarn::testing::fonts::standard_text_system();
    }
    RuntimeCore rt;

    // A column of 50 × 50 keyed boxes; `far` ones sit below the window.
    void build(std::vector<std::string> keys, std::vector<std::string> far = {}) {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) {
            El root = el::col();
            for (const std::string& k : keys) {
                const bool below = std::find(far.begin(), far.end(), k) != far.end();
                root = std::move(root).child(el::el()
                                                 .key(k)
                                                 .width(50)
                                                 .height(50)
                                                 .fill(Color{1, 0, 0, 1})
                                                 .margin(0, 0, below ? 2000 : 0, 0));
            }
            return root;
        });
    }
    bool frame(double dt) {
        rt.time += dt;
        return finish::finish_frame(rt, dt);
    }
    bool has(std::string_view key) const {
        return std::any_of(rt.nodes.begin(), rt.nodes.end(),
                           [&](const Node& n) { return n.key && *n.key == key; });
    }
    std::uint64_t id(std::string_view key) const {
        for (const Node& n : rt.nodes)
            if (n.key && *n.key == key)
                return n.stamp;
        return 0;
    }
};

TEST(FinishFrame, TheScenesOwnTraceCallsElementsWhatTheyAskToBeCalled) {
    Window w;
    std::string out;
    w.rt.scene.install_trace(std::make_unique<quarn_motion::scene::trace::MotionTrace>(
        std::make_unique<quarn_motion::scene::trace::StringSink>(out), 60.0, 1.0f, "test", "window"));
    el_tx::Tx tx;
    place::measure(w.rt, tx, [&](cx::Cx&) {
        return el_trace::trace_namespace(
            el::col()
                .key("deck")
                .child(el_trace::trace_name(el::el().key("card").width(50).height(50), "Card"))
                .child(el::el().key("plain").width(50).height(50)),
            "Deck", "cards");
    });
    w.frame(1.0 / 60);
    EXPECT_NE(out.find(R"("cls":"Deck","nm":"Card","host":"cards")"), std::string::npos) << out;
    // An element without a name of its own is traced by its id, in the namespace it inherits.
    const std::string plain =
        R"("cls":"Deck","nm":")" + std::to_string(w.id("plain")) + R"(","host":"cards")";
    EXPECT_NE(out.find(plain), std::string::npos) << out;
}

TEST(FinishFrame, AStepOfZeroStillPaintsWithoutMovingTheScene) {
    Window w;
    w.build({"a"});
    EXPECT_FALSE(w.frame(0));
    EXPECT_EQ(w.rt.scene_time, 0.0);
    EXPECT_EQ(w.rt.paint.instances.size(), 1u);
    EXPECT_EQ(w.rt.counters.finishes, 1u);
}

TEST(FinishFrame, TheDefaultEnterFadesInOverItsSpring) {
    Window w;
    w.build({"a"});
    w.frame(0);
    w.build({"a", "b"});
    w.frame(0);
    auto opacity = [&] { return w.rt.scene.presented(w.id("b"))->opacity; };
    EXPECT_LT(opacity(), 0.05f) << "a new node starts from transparent";
    EXPECT_TRUE(w.frame(0.1));
    const float mid = opacity();
    EXPECT_GT(mid, 0.05f);
    EXPECT_LT(mid, 1.0f);
    for (int i = 0; i < 60; ++i)
        w.frame(1.0 / 60);
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
    EXPECT_FALSE(w.frame(1.0 / 60)) << "settled: no frame wanted";
}

TEST(FinishFrame, ALeavingNodeStaysUntilItsExitEndsThenIsPruned) {
    Window w;
    w.build({"a", "b"});
    w.frame(0);
    w.build({"a"});
    w.frame(1.0 / 60);
    ASSERT_TRUE(w.has("b")) << "kept, appended, while it fades out";
    EXPECT_EQ(w.rt.nodes.back().key, std::optional<std::string>("b"));
    int frames = 0;
    while (w.has("b") && frames < 240) {
        w.frame(1.0 / 60);
        ++frames;
    }
    EXPECT_FALSE(w.has("b"));
    EXPECT_GT(frames, 5) << "its exit took time";
    EXPECT_EQ(w.rt.id_index.size(), w.rt.nodes.size());
    for (std::size_t i = 0; i < w.rt.nodes.size(); ++i)
        EXPECT_EQ(w.rt.id_index.at(w.rt.nodes[i].stamp), i);
}

// Also with a step of 0 (a frame that only paints): the scene lets the node go without moving,
// and the prune follows.
TEST(FinishFrame, AnUnseenLeavingNodeGoesAtOnceUnlessItTravels) {
    for (const double step : {1.0 / 60, 0.0})
        for (const bool launched : {false, true}) {
            Window w;
            w.build({"a", "b"}, {"b"});
            w.frame(0);
            if (launched)
                w.rt.flights.launched.push_back(w.id("b"));
            w.build({"a"});
            w.frame(step); // the apply's frame
            w.frame(step); // the first frame after it lets unseen leaving nodes go
            w.frame(step);
            EXPECT_EQ(w.has("b"), launched) << launched << " at a step of " << step;
            EXPECT_EQ(w.rt.paint.instances.size(), 1u) << "a is painted; b lies below the window";
            EXPECT_EQ(w.rt.id_index.size(), w.rt.nodes.size());
        }
}

TEST(Prune, AChildWhoseParentLeftBecomesARoot) {
    Window w;
    quarn_motion::scene::NodeSpec spec;
    spec.rect = {0, 0, 10, 10};
    w.rt.scene.insert_delayed(7, spec, false, 0);
    w.rt.nodes.resize(3);
    w.rt.nodes[0].stamp = 5; // not in the scene
    w.rt.nodes[1].stamp = 7;
    w.rt.nodes[1].parent = 0;
    w.rt.nodes[2].stamp = 9; // not in the scene
    w.rt.nodes[2].parent = 1;
    finish::prune(w.rt);
    ASSERT_EQ(w.rt.nodes.size(), 1u);
    EXPECT_EQ(w.rt.nodes[0].stamp, 7u);
    EXPECT_FALSE(w.rt.nodes[0].parent);
    EXPECT_EQ(w.rt.id_index.at(7), 0u);
    EXPECT_TRUE(w.rt.previous_nodes.empty()) << "the spare buffer is left empty";
    EXPECT_TRUE(w.rt.prune_remap.empty());
}

TEST(FinishFrame, DelayedTracksOnlyAskForAWakeAtTheirStart) {
    for (const float time_scale : {1.0f, 0.5f, 0.0f}) {
        Window w;
        w.rt.time_scale = time_scale;
        quarn_motion::scene::NodeSpec spec;
        spec.rect = {0, 0, 10, 10};
        spec.opacity = 1;
        w.rt.scene.insert_delayed(3, spec, true, 0.5f);
        w.rt.time = 2;
        EXPECT_FALSE(finish::finish_frame(w.rt, 0)) << "a track that only waits asks for no frame";
        if (time_scale > 0) {
            ASSERT_TRUE(w.rt.scene_wake) << time_scale;
            EXPECT_NEAR(w.rt.scene_wake->deadline, 2 + 0.5 / time_scale, 1e-6);
            EXPECT_NEAR(w.rt.scene_wake->scene_time, 0.5, 1e-6);
        } else {
            EXPECT_FALSE(w.rt.scene_wake) << "a frozen clock asks for no wake";
        }
    }
}

TEST(FinishFrame, WordsFadingInKeepFramesComingUntilTheLastEnds) {
    Window w;
    w.build({"a"});
    w.frame(0);
    WordReveal& r = w.rt.word_reveals[w.id("a")];
    r.value = 0.2f;
    r.words = {{0, 0.0}, {4, 0.1}};
    EXPECT_TRUE(w.frame(0.1));
    EXPECT_TRUE(w.rt.anim.bits & anim::REVEAL);
    EXPECT_TRUE(w.frame(0.15)) << "the second word is still fading in";
    EXPECT_FALSE(w.frame(0.1)) << "both are in: no frame wanted";
    EXPECT_FALSE(w.rt.anim.bits & anim::REVEAL);
    EXPECT_TRUE(w.rt.word_reveals[w.id("a")].words.empty()) << "a finished reveal forgets its words";
}

// Typing into a long text lays out a new text every frame; the ones no element shows any more
// must leave the layout cache, or each key would keep megabytes for good.
TEST(FinishFrame, TextsNoLongerShownLeaveTheLayoutCache) {
    Window w;
    std::string text(8000, 'a');
    for (int i = 0; i < 40; ++i) {
        text[static_cast<std::size_t>(i)] = 'b';
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) { return el::col().child(el::text(text).key("t")); });
        w.frame(1.0 / 60);
    }
    EXPECT_LE(w.rt.text->cached_layouts(), 10u);
}

// What a scroll handler heard, and whether it says it changed the state.
struct Heard {
    std::vector<el::ScrollReport> reports;
    bool changes = false;
};

TEST(FinishFrame, AnOnScrollHandlerIsToldOncePerChangeOfItsReport) {
    Window w;
    Heard heard;
    w.rt.state = el::HandlerState::of(heard);
    auto build = [&] {
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) {
            return el::col().child(el::col()
                                       .key("feed")
                                       .width(200)
                                       .height(100)
                                       .scroll_y(false)
                                       .on_scroll<Heard>([](Heard& h, el::ScrollReport r) {
                                           h.reports.push_back(r);
                                           return h.changes;
                                       })
                                       .child(el::el().width(200).height(400)));
        });
    };
    build();
    scroll::keep_scroll_states(w.rt);
    w.frame(1.0 / 60);
    ASSERT_EQ(heard.reports.size(), 1u) << "told where it stands at first";
    EXPECT_EQ(heard.reports[0], (el::ScrollReport{0, 0, 0, 300}));
    w.frame(1.0 / 60);
    build();
    w.frame(1.0 / 60);
    EXPECT_EQ(heard.reports.size(), 1u) << "nothing moved: not told again, a rebuild included";

    w.rt.scroll.states.at(w.id("feed")).y = 50;
    heard.changes = true;
    w.rt.state_changed = false;
    EXPECT_TRUE(w.frame(1.0 / 60)) << "a handler that changed the state asks for a frame";
    ASSERT_EQ(heard.reports.size(), 2u);
    EXPECT_EQ(heard.reports[1], (el::ScrollReport{0, 50, 0, 300}));
    EXPECT_TRUE(w.rt.state_changed) << "and the next frame builds";
    w.frame(1.0 / 60);
    EXPECT_EQ(heard.reports.size(), 2u);
}

// Loops come and go with their elements' settings; a swaying one moves its node by a share of
// its size through the offset property, and one that sways nowhere never starts a track.
TEST(FinishFrame, ASwayingLoopMovesItsNodeAndAnEqualOffsetStartsNothing) {
    using quarn_motion::looping::LoopPattern;
    using quarn_motion::looping::LoopSpec;
    namespace key = quarn_motion::scene::key;
    struct Case {
        const char* name;
        quarn_motion::value::Vec2 share;
        quarn_motion::value::Vec2 rest; // where the node settles (a constant sway)
    };
    const Case cases[] = {{"nowhere", {0, 0}, {0, 0}}, {"a fifth across", {0.2f, 0.1f}, {10, 5}}};
    for (const Case& c : cases) {
        Window w;
        auto build = [&](bool loops) {
            el_tx::Tx tx;
            place::measure(w.rt, tx, [&](cx::Cx&) {
                El e = el::el().key("a").width(50).height(50).fill(Color{1, 0, 0, 1});
                if (loops)
                    e = std::move(e).looping(LoopSpec{LoopPattern::sway(c.share, c.share), 1.0, 0.0});
                return el::col().child(std::move(e));
            });
        };
        build(true);
        w.frame(0);
        const std::uint64_t id = w.id("a");
        ASSERT_TRUE(w.rt.loop_clocks.loops.contains(id)) << c.name;
        for (int i = 0; i < 90; ++i)
            w.frame(1.0 / 60);
        const auto offset = quarn_motion::scene::props::value_vec2(w.rt.scene, id, key::OFFSET);
        EXPECT_EQ(offset.value_or(quarn_motion::value::Vec2{}), c.rest) << c.name;
        EXPECT_FALSE(quarn_motion::store::typed::is_track_live(w.rt.scene.store, id, key::OFFSET))
            << c.name << ": settled";
        w.frame(1.0 / 60);
        EXPECT_FALSE(quarn_motion::store::typed::is_track_live(w.rt.scene.store, id, key::OFFSET))
            << c.name << ": the offset it holds starts nothing";
    }
}

// A pulsing loop scales its node's opacity and keeps frames coming; once the element stops
// looping the loop eases to rest and the frames stop.
TEST(FinishFrame, ALoopDrawsAndKeepsFramesComingUntilItsElementStopsLooping) {
    using quarn_motion::looping::LoopPattern;
    using quarn_motion::looping::LoopSpec;
    Window w;
    auto build = [&](bool loops) {
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) {
            El e = el::el().key("a").width(50).height(50).fill(Color{1, 0, 0, 1});
            if (loops)
                e = std::move(e).looping(LoopSpec{LoopPattern::pulse(1.0f, 0.2f), 1.0, 0.0});
            return el::col().child(std::move(e));
        });
    };
    build(true);
    w.frame(0);
    for (int i = 0; i < 30; ++i) // half a cycle: the pulse at its deepest
        EXPECT_TRUE(w.frame(1.0 / 60)) << i;
    EXPECT_TRUE(w.rt.anim.bits & anim::LOOP);
    ASSERT_EQ(w.rt.paint.instances.size(), 1u);
    EXPECT_LT(w.rt.paint.instances[0].fill.w, 0.5f) << "the pulse's value scales the opacity";
    EXPECT_GT(w.rt.paint.instances[0].fill.w, 0.1f);
    build(false);
    int frames = 0;
    while (w.frame(1.0 / 60) && frames < 120)
        ++frames;
    EXPECT_LT(frames, 120) << "the frames stop";
    EXPECT_FALSE(w.rt.anim.bits & anim::LOOP);
    EXPECT_FLOAT_EQ(w.rt.paint.instances[0].fill.w, 1.0f) << "back at rest";
}

// A loop waiting for its delayed start asks for one wake when it starts, on the runtime clock;
// a frozen clock asks for none (never an infinite deadline).
TEST(FinishFrame, ALoopWaitingForItsStartAsksForAWakeUnlessTheClockIsFrozen) {
    using quarn_motion::looping::LoopPattern;
    using quarn_motion::looping::LoopSpec;
    for (const float time_scale : {1.0f, 0.5f, 0.0f}) {
        Window w;
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) {
            return el::col().child(el::el()
                                       .key("a")
                                       .width(50)
                                       .height(50)
                                       .fill(Color{1, 0, 0, 1})
                                       .looping(LoopSpec{LoopPattern::pulse(1.0f, 0.5f), 1.0, 2.0}));
        });
        w.rt.time = 10;
        w.rt.time_scale = time_scale;
        EXPECT_FALSE(finish::finish_frame(w.rt, 0)) << time_scale << ": waiting, no frame";
        if (time_scale > 0)
            EXPECT_EQ(w.rt.timers, (std::vector<double>{10 + 2.0 / time_scale})) << time_scale;
        else
            EXPECT_TRUE(w.rt.timers.empty()) << "a frozen clock asks for no wake";
    }
}

// A keyframes loop moves in steps: on screen it asks for a wake when its next step is due, its
// step rate a second on (at least one), and for no frames in between; painted again before
// then, it asks for no second wake.
TEST(FinishFrame, AKeyframesLoopWakesAtItsStepRateAndAsksForNoFrames) {
    using quarn_motion::looping::LoopPattern;
    using quarn_motion::looping::LoopSpec;
    static constexpr quarn_motion::easing::Stop stops[] = {{0, 0.2f}, {0.5f, 1}, {1, 0.2f}};
    struct Case {
        float steps; // a second
        double wake; // after the frame
    };
    for (const Case c : {Case{4, 0.25}, Case{30, 1.0 / 30}, Case{0, 1}, Case{0.5f, 1}}) {
        Window w;
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) {
            return el::col().child(
                el::el()
                    .key("a")
                    .width(50)
                    .height(50)
                    .fill(Color{1, 0, 0, 1})
                    .looping(
                        LoopSpec{LoopPattern::stop_keyframes(stops, 1.0f, 0.0f, 1.0f, c.steps), 1.0, 0.0}));
        });
        w.rt.time = 10;
        EXPECT_FALSE(finish::finish_frame(w.rt, 0)) << c.steps;
        EXPECT_FALSE(w.rt.anim.bits & anim::LOOP) << c.steps;
        EXPECT_EQ(w.rt.timers, (std::vector<double>{10 + c.wake})) << c.steps;
        w.rt.time += c.wake / 2;
        EXPECT_FALSE(finish::finish_frame(w.rt, 0)) << c.steps << ": painted again before the step";
        EXPECT_EQ(w.rt.timers, (std::vector<double>{10 + c.wake})) << c.steps << ": the wake asked stands";
    }
}

// A virtual list whose rows wait a long enter delay: a row shows in the frame it first comes
// into view, not when its delay ends; rows mounted below the window keep waiting.
TEST(FinishFrame, AWaitingVirtualRowEntersInTheFrameItFirstShows) {
    Window w;
    std::string prefix = "r";
    auto build = [&] {
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) {
            el::VirtualRows rows;
            rows.count = 100;
            rows.key = [&](std::size_t i) { return prefix + std::to_string(i); };
            rows.build = [](std::size_t) {
                return el::row().height(40).fill(Color{0, 0, 1, 1}).enter_delay(10);
            };
            return el::col().child(el::col().key("scroll").height(300).scroll_y(false).child(
                el::col().key("list").virtual_rows(std::move(rows), 40).growth(growth::GrowthSpec{})));
        });
    };
    auto present = [&](std::string_view key) {
        return w.rt.scene.phase(w.id(key)).tag ==
               static_cast<std::uint32_t>(quarn_motion::scene::Phase::Present);
    };
    build();
    w.frame(0);
    scroll::keep_scroll_states(w.rt);
    prefix = "n"; // every row new: they enter, each after its delay
    build();
    w.frame(1.0 / 60);
    ASSERT_TRUE(w.has("n0") && w.has("n9")) << "mounted below the window too";
    EXPECT_TRUE(present("n0")) << "in view: shown now";
    EXPECT_FALSE(present("n9")) << "below the window: still waiting";
    EXPECT_FLOAT_EQ(w.rt.scene.presented(w.id("n0"))->opacity, 1.0f) << "drawn shown in this frame";

    w.rt.scroll.states.at(w.id("scroll")).y = 100; // n9 (at 360) comes into view
    build();
    w.frame(1.0 / 60);
    EXPECT_TRUE(present("n9"));
    EXPECT_FLOAT_EQ(w.rt.scene.presented(w.id("n9"))->opacity, 1.0f);
}

} // namespace
