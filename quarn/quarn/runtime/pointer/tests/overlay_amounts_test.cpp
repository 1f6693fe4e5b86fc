// The amounts the paint pass mixes hover and press overlays by, stepped by the frame: hover in
// at once and out over a short ease, only on the innermost hover target; press while the press
// would click; and the press scale, which reduced motion leaves alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/popup_menu/popup_menu.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// "card" 0-300 × 0-200 holds "button" 20-120 × 20-60; both show hover and take part in the
// topmost-hover rule; the button shows a press overlay and shrinks to 0.9 while pressed.
// "plain" 0-300 × 200-260 shows hover without being a hover target.
el::El overlay_view(const Calls&) {
    const el::Color hover{0, 0, 0, 0.04f}, press{0, 0, 0, 0.04f};
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(el::col()
                   .key("card")
                   .width(300)
                   .height(200)
                   .padding(20)
                   .hover_color(hover)
                   .hover_target(true)
                   .child(el::el()
                              .key("button")
                              .width(100)
                              .height(40)
                              .hover_color(hover)
                              .press_color(press)
                              .press_scale(0.9f)
                              .hover_target(true)
                              .on_click<Calls>([](Calls& c, el_tx::Tx&) { c.lines.push_back("click"); })))
        .child(el::el().key("plain").width(300).height(60).hover_color(hover));
}

class OverlayAmounts : public ::testing::Test {
  public:
    void SetUp() override { rt = testing::make_runtime(overlay_view); }
    RuntimeCore& core() { return rt->core(); }
    // The amount of `key` on `path`'s element after one more frame `dt` seconds on; -1 when the
    // element has no such lane.
    float amount(const char* path, quarn_motion::store::PropKey key) {
        const Node& n = core().nodes[testing::node_at(core(), path)];
        return quarn_motion::store::typed::current_f32(core().scene.store, n.stamp, key).value_or(-1.0f);
    }
    void step(double dt) { rt->frame(dt); }
    void move(float x, float y) { pointer::on_pointer_moved(core(), true, x, y); }
    std::unique_ptr<testing::CallsRuntime> rt;
};

namespace prop_key = quarn_motion::scene::key;

TEST_F(OverlayAmounts, HoverComesAtOnceGoesWithAnEaseAndOnlyOnTheInnermostTarget) {
    struct Case {
        float x, y;
        float card, button, plain; // hover amounts once settled; -1: never had one
    };
    const Case cases[] = {
        {50, 30, -1, 1, -1},  // on the button: the card under it shows none
        {200, 150, 1, 0, -1}, // on the card beside the button
        {200, 230, 0, 0, 1},  // not a hover target, still hovered
        {390, 290, 0, 0, 0},  // nothing there
    };
    for (const Case& c : cases) {
        move(c.x, c.y);
        step(1.0 / 60);
        step(0.5);
        EXPECT_FLOAT_EQ(amount("root/card", prop_key::HOVER), c.card) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(amount("root/card/button", prop_key::HOVER), c.button) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(amount("root/plain", prop_key::HOVER), c.plain) << c.x << ", " << c.y;
    }

    // In at once: full in the first frame painted after the move; out over 0.1 s.
    move(50, 30);
    step(1.0 / 60);
    step(1.0 / 60);
    EXPECT_FLOAT_EQ(amount("root/card/button", prop_key::HOVER), 1.0f);
    move(390, 290);
    step(1.0 / 60);
    step(0.05);
    const float halfway = amount("root/card/button", prop_key::HOVER);
    EXPECT_GT(halfway, 0.05f);
    EXPECT_LT(halfway, 0.95f);
    step(0.06);
    EXPECT_FLOAT_EQ(amount("root/card/button", prop_key::HOVER), 0.0f);

    // The pointer leaving the window takes hover away too.
    move(200, 230);
    step(1.0 / 60);
    step(0.5);
    pointer::on_pointer_left(core());
    step(1.0 / 60);
    step(0.5);
    EXPECT_FLOAT_EQ(amount("root/plain", prop_key::HOVER), 0.0f);
}

TEST_F(OverlayAmounts, OfOverlappingTargetsWithPathsOfOneLengthTheLaterIsTheTarget) {
    // "one" 0-100 and "two" 50-150 on both axes: siblings, their paths of the same length.
    rt = testing::make_runtime([](const Calls&) {
        const auto target = [](const char* key, float at) {
            return el::el()
                .key(key)
                .width(100)
                .height(100)
                .pin(at, at, std::nullopt, std::nullopt)
                .hover_color({0, 0, 0, 0.04f})
                .hover_target(true);
        };
        return el::col().key("root").width(400).height(300).child(target("one", 0)).child(target("two", 50));
    });
    move(75, 75);
    EXPECT_EQ(hover::hover_target_at_pointer(core()), testing::node_at(core(), "root/two"));
    step(1.0 / 60);
    step(0.5);
    // Neither is the other's ancestor, so both show hover.
    EXPECT_FLOAT_EQ(amount("root/one", prop_key::HOVER), 1.0f);
    EXPECT_FLOAT_EQ(amount("root/two", prop_key::HOVER), 1.0f);
}

// A hover target that shows no hover colour still has a hover amount: the dot inside it, shown
// at 0.2 at rest and fully while its group is hovered, follows the pointer over the row.
TEST_F(OverlayAmounts, AHoverTargetWithoutAHoverColourStillLeadsItsGroup) {
    rt = testing::make_runtime([](const Calls&) {
        return el::col().key("root").width(400).height(300).child(
            el::row().key("row").width(300).height(40).hover_target(true).child(
                el::el().key("dot").width(10).height(10).fill({0, 0, 1, 1}).group_opacity(0.2f, 1.0f)));
    });
    struct Case {
        float x, y;
        float hover, dot;
    };
    for (const Case c : {Case{200, 20, 1, 1}, Case{200, 200, 0, 0.2f}}) {
        move(c.x, c.y);
        step(1.0 / 60);
        step(0.5);
        EXPECT_FLOAT_EQ(amount("root/row", prop_key::HOVER), c.hover) << c.y;
        step(1.0 / 60);
        EXPECT_FLOAT_EQ(core().paint.opacity.at(testing::node_at(core(), "root/row/dot")), c.dot) << c.y;
    }
}

TEST_F(OverlayAmounts, PressShowsWhileTheReleaseWouldClickAndScalesUnlessMotionIsReduced) {
    for (const bool reduced : {false, true}) {
        core().options.reduced_motion = reduced;
        move(50, 30);
        step(1.0 / 60);
        pointer::on_primary_down(core(), 50, 30);
        step(1.0 / 60);
        step(0.3);
        EXPECT_FLOAT_EQ(amount("root/card/button", prop_key::PRESS), 1.0f) << reduced;
        EXPECT_NEAR(amount("root/card/button", prop_key::PRESS_SCALE), reduced ? 1.0f : 0.9f, 1e-3)
            << reduced;
        EXPECT_FLOAT_EQ(amount("root/card/button", prop_key::HOVER), 1.0f) << reduced;

        // Dragged off, the release would not click: no press shown; the pressed element keeps
        // its hover until the release.
        move(200, 150);
        step(1.0 / 60);
        step(0.5);
        EXPECT_NEAR(amount("root/card/button", prop_key::PRESS), 0.0f, 1e-3) << reduced;
        EXPECT_NEAR(amount("root/card/button", prop_key::PRESS_SCALE), 1.0f, 1e-3) << reduced;
        EXPECT_FLOAT_EQ(amount("root/card", prop_key::HOVER), 1.0f) << reduced;

        move(50, 30);
        step(1.0 / 60);
        step(0.3);
        EXPECT_FLOAT_EQ(amount("root/card/button", prop_key::PRESS), 1.0f) << reduced;
        pointer::on_primary_up(core(), 50, 30);
        step(1.0 / 60);
        step(0.5);
        EXPECT_NEAR(amount("root/card/button", prop_key::PRESS), 0.0f, 1e-3) << reduced;
        EXPECT_EQ(rt->state().lines.size(), reduced ? 2u : 1u);
    }
}

// A button that opens a pop-up menu: the menu takes the pointer in the frame of the click,
// which also builds the view anew. The button lets go of its hover and press there and then,
// not when the pointer next comes back.
TEST_F(OverlayAmounts, APopUpTakingThePointerInARebuiltFrameTakesHoverAway) {
    rt = testing::make_runtime([](const Calls&) {
        return el::col().key("root").width(400).height(300).child(
            el::el()
                .key("menu")
                .width(100)
                .height(40)
                .hover_color(el::Color{0, 0, 0, 0.04f})
                .press_color(el::Color{0, 0, 0, 0.04f})
                .on_click<Calls>([](Calls& s, el_tx::Tx& tx) {
                    ++s.version;
                    popup_menu::PopupMenu menu;
                    menu.item("a", "A");
                    tx.popup_menu(std::move(menu), "root/menu");
                }));
    });
    move(50, 20);
    step(1.0 / 60);
    pointer::on_primary_down(core(), 50, 20);
    step(1.0 / 60);
    step(0.3);
    ASSERT_FLOAT_EQ(amount("root/menu", prop_key::HOVER), 1.0f);
    ASSERT_FLOAT_EQ(amount("root/menu", prop_key::PRESS), 1.0f);
    pointer::on_primary_up(core(), 50, 20);
    step(1.0 / 60); // the click: the menu opens and the view is built again
    ASSERT_EQ(rt->state().version, 1);
    ASSERT_FALSE(core().pointer.inside) << "the pop-up has the pointer";
    const Node& n = core().nodes[testing::node_at(core(), "root/menu")];
    for (const quarn_motion::store::PropKey k : {prop_key::HOVER, prop_key::PRESS})
        EXPECT_EQ(quarn_motion::store::typed::target_f32(core().scene.store, n.stamp, k), 0.0f) << k;
}

// Where every amount of every element heads; -1 for none.
std::vector<float> headings(const RuntimeCore& rt) {
    std::vector<float> out;
    for (const Node& n : rt.nodes)
        for (const quarn_motion::store::PropKey k : {prop_key::HOVER, prop_key::PRESS, prop_key::PRESS_SCALE})
            out.push_back(quarn_motion::store::typed::target_f32(rt.scene.store, n.stamp, k).value_or(-1.0f));
    return out;
}

TEST_F(OverlayAmounts, APassIsSkippedOnlyWhenNothingItReadsHasChanged) {
    using Act = std::function<void(OverlayAmounts&)>;
    struct Case {
        const char* name;
        Act before; // while the amounts settle
        Act change; // between the last pass and the one checked
        bool skipped;
    };
    const Case cases[] = {
        {"nothing changed", [](OverlayAmounts&) {}, [](OverlayAmounts&) {}, true},
        {"the pointer went to another hover target", [](OverlayAmounts&) {},
         [](OverlayAmounts& t) { t.move(200, 150); }, false},
        {"a press began", [](OverlayAmounts&) {},
         [](OverlayAmounts& t) { pointer::on_primary_down(t.core(), 50, 30); }, false},
        {"a press ended", [](OverlayAmounts& t) { pointer::on_primary_down(t.core(), 50, 30); },
         [](OverlayAmounts& t) { pointer::on_primary_up(t.core(), 50, 30); }, false},
        {"the button was drawn away from the still pointer", [](OverlayAmounts&) {},
         [](OverlayAmounts& t) {
             t.core().paint.painted_rects[testing::node_at(t.core(), "root/card/button")].x += 150;
         },
         false},
    };
    for (const Case& c : cases) {
        rt = testing::make_runtime(overlay_view);
        move(50, 30);
        c.before(*this);
        step(1.0 / 60);
        step(0.5);
        hover::animate_hover(core(), 0);
        const std::vector<float> settled = headings(core());
        c.change(*this);
        const std::uint64_t skipped = core().pointer.hover.overlay_inputs.skipped;
        hover::animate_hover(core(), 0);
        EXPECT_EQ(core().pointer.hover.overlay_inputs.skipped != skipped, c.skipped) << c.name;
        const std::vector<float> after = headings(core());
        // Something to catch: every change sends an amount elsewhere.
        EXPECT_EQ(after == settled, c.skipped) << c.name;
        // A pass made afresh finds nothing the checked one left undone.
        core().pointer.hover.overlay_inputs.valid = false;
        hover::animate_hover(core(), 0);
        EXPECT_EQ(headings(core()), after) << c.name;
    }

    // A steady frame under a still pointer skips both passes, before paint and after.
    rt = testing::make_runtime(overlay_view);
    move(50, 30);
    step(1.0 / 60);
    step(0.5);
    const std::uint64_t skipped = core().pointer.hover.overlay_inputs.skipped;
    step(1.0 / 60);
    step(1.0 / 60);
    EXPECT_EQ(core().pointer.hover.overlay_inputs.skipped, skipped + 4);
}

} // namespace
} // namespace quarn::runtime
