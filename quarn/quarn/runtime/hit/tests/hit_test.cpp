#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// An element placed at (x, y) with a size, out of the flow.
el::El at(el::El e, float x, float y, float w, float h) {
    e.style.position = layout::Position::Absolute;
    e.style.inset = {layout::Dimension::points(x), layout::Dimension::automatic(),
                     layout::Dimension::points(y), layout::Dimension::automatic()};
    return std::move(e).width(w).height(h);
}

el::El clickable(std::string_view key) {
    return el::el().key(key).on_click<Calls>([](Calls&, el_tx::Tx&) {});
}

el::El view(const Calls&) {
    text::el_text::Link link;
    link.url = "https://example.org/";
    link.start = 6;
    link.end = 10;
    std::vector<el::El> kids;
    kids.push_back(at(clickable("under"), 0, 0, 100, 100));
    kids.push_back(at(clickable("over"), 50, 50, 100, 100));
    kids.push_back(at(clickable("button"), 200, 0, 150, 40)
                       .child(el::text("Press here now").key("label").selectable(true).link(link)));
    kids.push_back(at(el::text("Plain text").key("plain").selectable(true), 200, 100, 150, 40));
    kids.push_back(at(clickable("behind"), 0, 200, 100, 50));
    kids.push_back(at(el::el().key("disabled").role("button").disabled(true), 0, 200, 100, 50));
    kids.push_back(at(clickable("inert").inert(true), 0, 200, 100, 50));
    return el::el().key("root").width(400).height(300).children(std::move(kids));
}

class Hit : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(view); }
    RuntimeCore& core() { return rt->core(); }
    std::size_t node(std::string_view key) {
        for (std::size_t i = 0; i < core().nodes.size(); ++i)
            if (core().nodes[i].key && *core().nodes[i].key == key)
                return i;
        ADD_FAILURE() << "no node " << key;
        return 0;
    }
    std::string hit_key(float x, float y) {
        const auto i = hit::hit_at(core(), x, y);
        return i ? core().nodes[*i].key.value_or("?") : "none";
    }
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Hit, PressTargets) {
    const auto label = node("label");
    const auto boxes = links::link_boxes(core(), label, core().nodes[label].rect);
    ASSERT_FALSE(boxes.empty()) << "the link needs a laid-out box";
    const float lx = (boxes[0].rect.x + boxes[0].rect.right()) / 2,
                ly = (boxes[0].rect.y + boxes[0].rect.bottom()) / 2;
    const auto& t = core().nodes[label].rect;
    ASSERT_EQ(hit::topmost_hit(core(), t.x + 2, (t.y + t.bottom()) / 2), label)
        << "the text lies above the button";
    struct Case {
        const char* name;
        float x, y;
        const char* want;
    };
    const Case cases[] = {
        {"inside the lower one", 10, 10, "under"},
        {"the later entry wins where they overlap", 60, 60, "over"},
        {"left and top edges are inside", 50, 50, "over"},
        {"right and bottom edges are outside", 150, 150, "none"},
        {"right edge of the lower one, inside the upper", 100, 60, "over"},
        {"text in a button gives the button", t.x + 2, (t.y + t.bottom()) / 2, "button"},
        {"a link in that text gives the text", lx, ly, "label"},
        {"plain selectable text is its own target", 210, 110, "plain"},
        // The disabled button swallows the press: what lies below it hears nothing.
        {"an inert element above a disabled button over a clickable", 10, 210, "disabled"},
        {"nothing", 390, 290, "none"},
        {"NaN is never inside", std::numeric_limits<float>::quiet_NaN(), 10, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hit_key(c.x, c.y), c.want) << c.name;
}

TEST_F(Hit, LeavingOutOfModalAndConcealedNodesAreNoTargets) {
    // Out of an open modal's scope: the upper one drops out, the lower one below still answers.
    core().focus.modal_root = node("under");
    core().focus.modal_mask.assign(core().nodes.size(), 1);
    core().focus.modal_mask[node("over")] = 0;
    EXPECT_EQ(hit_key(60, 60), "under");
    core().focus.modal_root.reset();

    // Concealed text is no plain selectable text, so it is no target on its own.
    core().nodes[node("plain")].text.make_mut().secure = true;
    EXPECT_EQ(hit_key(210, 110), "none");

    // A node whose id no longer resolves is skipped.
    core().id_index.erase(core().nodes[node("over")].stamp);
    EXPECT_EQ(hit_key(60, 60), "under");

    // A leaving node is no target.
    const auto stamp = core().nodes[node("under")].stamp;
    core().scene.remove(stamp);
    ASSERT_EQ(core().scene.phase(stamp).tag, 2u) << "the element leaves";
    EXPECT_EQ(hit_key(10, 10), "none");
}

TEST_F(Hit, ContainmentFollowsWhatWasPainted) {
    const std::size_t over = node("over");
    // Beyond the painted rects (added since the paint): the laid-out rect.
    core().paint.painted_rects.resize(over);
    EXPECT_TRUE(hit::node_contains(core(), over, 120, 120));
    // Painted with zero size: contains nothing, while the rect lookup falls back to layout.
    core().paint.painted_rects.resize(core().nodes.size());
    core().paint.painted_rects[over] = {50, 50, 0, 0};
    EXPECT_FALSE(hit::node_contains(core(), over, 50, 50));
    const hit::RectPoint rp = hit::node_rect_with_point(core(), over, 60, 60);
    EXPECT_EQ(rp.rect, core().nodes[over].rect);
    // A parent's clip cuts the node.
    core().paint.painted_rects[over] = {50, 50, 100, 100};
    core().paint.paint_slots[node("root")].clip = geometry::Rect::from_corners(0, 0, 80, 80);
    EXPECT_TRUE(hit::node_contains(core(), over, 79, 79));
    EXPECT_FALSE(hit::node_contains(core(), over, 80, 79));
    // An unset edge holds nothing, though the clip it is cut by has edges of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    core().paint.painted_rects[over] = {nan, 50, 100, 100};
    EXPECT_FALSE(hit::node_contains(core(), over, 60, 60));
    core().paint.painted_rects[over] = {50, 50, 100, nan};
    EXPECT_FALSE(hit::node_contains(core(), over, 60, 60));
}

TEST_F(Hit, ANodeTurnedAQuarterInsideATurnedLayer) {
    // "over" (50..150 × 50..150 in the layer) turned 90° about its centre (100, 100).
    const std::size_t over = node("over");
    const float s = core().pixel_scale;
    turn::Turn t;
    const float th = std::numbers::pi_v<float> / 2;
    t.m00 = std::cos(th), t.m01 = -std::sin(th), t.m10 = std::sin(th), t.m11 = std::cos(th);
    t.tx = 100 * s - t.m00 * 100 * s - t.m01 * 100 * s;
    t.ty = 100 * s - t.m10 * 100 * s - t.m11 * 100 * s;
    t.clip = {0, 0, 200 * s, 200 * s};
    core().paint.turned_layers = {t};
    core().paint.paint_slots[over].turn = 1;
    core().paint.turn_rects.assign(core().nodes.size(), {});
    // Tall in the layer, wide on screen.
    core().paint.turn_rects[over].local = geometry::Rect::from_corners(70, 50, 130, 150);
    EXPECT_TRUE(hit::node_contains(core(), over, 60, 100));   // on screen it spans x 50..150
    EXPECT_FALSE(hit::node_contains(core(), over, 100, 60));  // inside the unturned rect only
    EXPECT_FALSE(hit::node_contains(core(), over, 250, 100)); // outside the layer's box
    const auto box =
        hit::turned_rect(core(), core().nodes[over].stamp, geometry::Rect::from_corners(70, 50, 130, 150));
    EXPECT_NEAR(box.x, 50, 1e-3);
    EXPECT_NEAR(box.y, 70, 1e-3);
    EXPECT_NEAR(box.right(), 150, 1e-3);
    EXPECT_NEAR(box.bottom(), 130, 1e-3);
}

TEST_F(Hit, NodeByKeySkipsANoLongerLiveCopy) {
    const std::size_t under = node("under");
    const std::string path(core().nodes[under].path.view());
    // A second node with the same path later in the list: the first copy leaves the scene.
    core().nodes.push_back(core().nodes[under].clone());
    core().scene.remove_now(*core().scene.slot(core().nodes[under].stamp));
    core().nodes.back().stamp = core().nodes[node("over")].stamp; // held by the scene
    EXPECT_EQ(hit::node_by_key(core(), path), core().nodes.size() - 1);
    EXPECT_EQ(types::find_path(core().nodes, path), under);
    EXPECT_FALSE(hit::node_by_key(core(), "root/none"));
}

} // namespace
} // namespace quarn::runtime
