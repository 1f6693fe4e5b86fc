// Subtrees off screen are passed over while nothing in them changes. Whatever a frame moves
// (a scroll, a node gliding in from far below, a frame nobody touched), the per-node paint
// records, the rects input looks up by id and the hits equal what a full walk makes.

#include <gtest/gtest.h>

#include <string>

#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/frame/tests/finish/clocked_window.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

struct PaintRecords {
    std::vector<std::array<float, 4>> screen;
    std::vector<geometry::Rect> painted;
    std::vector<std::uint8_t> on_screen;
    std::vector<float> opacity;
    std::vector<std::array<float, 5>> slots; // clip, opacity
    std::vector<std::array<float, 8>> nodes; // rect, clip
    std::vector<std::pair<std::uint64_t, std::array<float, 4>>> keyed;
    std::vector<std::pair<std::uint64_t, geometry::Rect>> hits;
    std::size_t instances = 0;
    bool operator==(const PaintRecords&) const = default;
};

PaintRecords paint_records(const RuntimeCore& rt) {
    const PaintOutputs& p = rt.paint;
    PaintRecords r{p.screen, p.painted_rects,   p.on_screen_bytes, p.opacity, {}, {}, {},
                   {},       p.instances.size()};
    for (const PaintSlot& s : p.paint_slots)
        r.slots.push_back({s.clip.x, s.clip.y, s.clip.right(), s.clip.bottom(), s.opacity});
    for (const NodePaint& n : p.nodes)
        r.nodes.push_back({n.rect.x, n.rect.y, n.rect.z, n.rect.w, n.clip.x, n.clip.y, n.clip.z, n.clip.w});
    r.keyed.assign(p.screen_rects.begin(), p.screen_rects.end());
    std::sort(r.keyed.begin(), r.keyed.end());
    for (const HitEntry& h : rt.hit.list)
        r.hits.emplace_back(h.id, h.rect);
    return r;
}

// Paints again with nothing kept from the last pass and checks that the records the frame
// left are the same.
void expect_as_full_walk(RuntimeCore& rt, const std::string& when) {
    const PaintRecords kept = paint_records(rt);
    rt.paint.cull.valid = false;
    exit_mask::ExitMask mask;
    exit_mask::build(mask, rt.nodes, rt.scene, rt.apply_count);
    build::paint_pass(rt, mask);
    EXPECT_EQ(rt.paint.cull.walked, rt.nodes.size()) << when;
    EXPECT_TRUE(kept == paint_records(rt)) << when;
}

// A scrolling list of 30 rows 40 high in the window's top 300 points, and 30 more rows far
// below the window; each row holds four boxes, the first focusable.
El far_lists() {
    auto rows = [](std::string_view prefix) {
        El list = el::col();
        for (int r = 0; r < 30; ++r) {
            El row = el::row().key(std::string(prefix) + std::to_string(r)).height(40);
            for (int c = 0; c < 4; ++c) {
                El b = el::el().width(30).height(30).fill(Color{0.2f, 0.4f, 0.8f, 1});
                if (c == 0)
                    b = std::move(b).key(std::string(prefix) + std::to_string(r) + "b").focusable(true);
                row = std::move(row).child(std::move(b));
            }
            list = std::move(list).child(std::move(row));
        }
        return list;
    };
    return el::col()
        .child(el::col().key("scroll").height(300).scroll_y(false).child(rows("s")))
        .child(rows("f").margin(0, 0, 2000, 0));
}

TEST(Cull, SkippedSubtreesLeaveTheRecordsAFullWalkMakes) {
    finish::test::ClockedWindow w;
    w.build(far_lists);
    scroll::keep_scroll_states(w.rt);
    const double dt = 1.0 / 60;
    for (int i = 0; i < 3; ++i)
        w.frame(dt);
    const std::size_t nodes = w.rt.nodes.size();
    EXPECT_LT(w.rt.paint.cull.walked, nodes / 2) << "the rows below the window and the clip are passed over";
    ASSERT_TRUE(w.rt.paint.screen_rects.contains(w.id("f20b")))
        << "a skipped focusable box can still be found by its id";
    expect_as_full_walk(w.rt, "steady");

    // Scrolling moves the list's rows: those now inside the clip are walked and drawn.
    w.frame(dt);
    w.rt.scroll.states.at(w.id("scroll")).y = 400;
    w.frame(dt);
    EXPECT_TRUE(w.rt.paint.on_screen_bytes[w.index("s12")]) << "scrolled into view";
    EXPECT_FALSE(w.rt.paint.on_screen_bytes[w.index("s2")]) << "scrolled out of view";
    expect_as_full_walk(w.rt, "scrolled");

    // A box far below glides up into the window: walked every frame it moves.
    w.frame(dt);
    const std::uint64_t id = w.id("f3b");
    namespace props = quarn_motion::scene::props;
    props::transition_toward(w.rt.scene, id, quarn_motion::scene::key::OFFSET, 0,
                             w.rt.scene.class_motion(id, 0), quarn_motion::value::Vec2{100, -2350});
    bool shown = false;
    for (int f = 0; f < 90; ++f) {
        w.frame(dt);
        shown = shown || w.rt.paint.on_screen_bytes[w.index("f3b")];
        if (f % 10 == 0)
            expect_as_full_walk(w.rt, "gliding, frame " + std::to_string(f));
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(w.rt.paint.on_screen_bytes[w.index("f3b")]) << "at rest in the window";
    w.frame(dt);
    expect_as_full_walk(w.rt, "settled");
}

} // namespace
