// Views that read layout, in the frame step: reads settle inside one frame, rebuild only when
// what the view took from the rect changes, stop being answered after four calm frames, and
// elements with a resize or a screen-rect handler hear of their rect.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"

namespace quarn::runtime {

struct Shelf {
    int mode = 0;
    float beside = 200; // what the shell read leaves beside the page
    float grow = 0;     // added to the growing box's width each build it reads
    std::vector<el::RectF> sizes;
    std::vector<el::RectF> screens;
};

template class Runtime<Shelf>;

namespace {

using el::col;
using el::Dimension;
using layout_read::NodesView;
using layout_read::Rect;

constexpr int SHELL = 0, WIDTH = 1, GROWING = 2, REPORTS = 3, WINDOW = 4;

el::El shelf_view(const Shelf& s, cx::Cx& cx) {
    el::El root = col().key("root").width(Dimension::percent(1)).height(Dimension::percent(1));
    switch (s.mode) {
    case SHELL: {
        const bool narrow = cx.read_rect_with("shell", s.beside, [](float beside, const Rect& r) {
                                  return r.width - beside < 480.0f;
                              }).value_or(false);
        root = std::move(root).child(el::el().key("shell").width(Dimension::percent(1)).height(10));
        if (narrow)
            root = std::move(root).child(el::el().key("scrim").width(10).height(10));
        break;
    }
    case WIDTH: {
        const float w = cx.read_rect("stage", [](const Rect& r) { return r.width; }).value_or(0);
        root = std::move(root)
                   .child(el::el().key("stage").width(Dimension::percent(1)).height(10))
                   .child(el::el().key("echo").width(w - 100).height(10));
        break;
    }
    case GROWING: {
        // Never settles: every build makes the box wider than the one it read.
        const float w = cx.read_rect("grower", [](const Rect& r) { return r.width; }).value_or(10);
        root = std::move(root).child(el::el().key("grower").width(w + s.grow).height(10));
        break;
    }
    case WINDOW: {
        const auto row = cx.read_window_rect("row");
        root = std::move(root)
                   .child(col()
                              .key("list")
                              .width(Dimension::percent(1))
                              .height(100)
                              .scroll_y(false)
                              .child(el::el().key("row").height(400).width(10)))
                   .child(el::el().key("seen").width(10).height(row ? 10 + std::fabs(row->y) : 10));
        break;
    }
    case REPORTS:
        root =
            std::move(root)
                .child(el::el().key("pad").width(s.beside).height(10))
                .child(
                    el::el()
                        .key("told")
                        .width(Dimension::percent(1))
                        .height(20)
                        .on_resize<Shelf>([](Shelf& st, el::RectF r, el_tx::Tx&) { st.sizes.push_back(r); })
                        .on_screen_rect<Shelf>([](Shelf& st, el::RectF r) { st.screens.push_back(r); }));
        break;
    }
    return root;
}

std::unique_ptr<Runtime<Shelf>> shelf(int mode, float width = 800) {
    Shelf s;
    s.mode = mode;
    return Runtime<Shelf>::make(std::move(s), &shelf_view, width, 300, 1);
}

std::uint64_t stamp_of(const RuntimeCore& core, std::string_view key) {
    for (const Node& n : core.nodes)
        if (n.key && *n.key == key)
            return n.stamp;
    ADD_FAILURE() << "no node " << key;
    return 0;
}

bool has(const Runtime<Shelf>& rt, std::string_view key) {
    for (const Node& n : rt.core().nodes)
        if (n.key && *n.key == key)
            return true;
    return false;
}

// Frames until the leaving elements are gone.
void settle(Runtime<Shelf>& rt) {
    for (int i = 0; i < 120 && rt.frame(1.0 / 60); ++i) {
    }
}

// The view calls one frame makes.
std::uint64_t views_in_frame(Runtime<Shelf>& rt) {
    const std::uint64_t before = rt.core().build_stats.view_calls;
    rt.frame(1.0 / 60);
    return rt.core().build_stats.view_calls - before;
}

TEST(LayoutReads, AComparedReadSettlesInOneFrameAndRebuildsOnlyWhenItsAnswerFlips) {
    auto rt = shelf(SHELL, 800);
    EXPECT_EQ(views_in_frame(*rt), 2u) << "the first build reads nothing yet; the second sees the shell";
    EXPECT_FALSE(has(*rt, "scrim"));

    struct Case {
        float width;
        std::uint64_t views;
        bool narrow;
    };
    const Case cases[] = {
        {760, 1, false}, // narrower, still wide enough: the resize's own build only
        {600, 2, true},  // 600 - 200 < 480: the answer flips and the same frame builds again
        {650, 1, true},
        {680, 2, false}, // exactly 480 beside is not narrow
    };
    for (const Case& c : cases) {
        set_viewport(rt->core(), c.width, 300, 1);
        EXPECT_EQ(views_in_frame(*rt), c.views) << c.width;
        settle(*rt);
        EXPECT_EQ(has(*rt, "scrim"), c.narrow) << c.width;
    }
    EXPECT_EQ(views_in_frame(*rt), 0u) << "nothing moved: no build";
}

TEST(LayoutReads, AWidthReadRebuildsOnAnyChangeOfWidth) {
    auto rt = shelf(WIDTH, 800);
    rt->frame(0);
    ASSERT_EQ(rt->core().layout_reads.seen_rects.count("stage"), 1u);
    for (const float w : {801.0f, 799.0f}) {
        set_viewport(rt->core(), w, 300, 1);
        EXPECT_EQ(views_in_frame(*rt), 2u) << w;
        const auto echo = layout_read::resolve_read_key(rt->core(), rt->core().nodes, nullptr, "echo");
        ASSERT_TRUE(echo);
        EXPECT_FLOAT_EQ(echo->width, w - 100);
    }
}

TEST(LayoutReads, ReadsThatNeverSettleCostThreePassesPerBuild) {
    auto rt = shelf(GROWING);
    rt->set_state([](Shelf& s) { s.grow = 1; });
    EXPECT_EQ(views_in_frame(*rt), 3u) << "the first build and two rebuilds, no more";
    rt->set_state([](Shelf& s) { s.grow = 2; });
    EXPECT_EQ(views_in_frame(*rt), 3u);
}

TEST(LayoutReads, ReadsThatKeepMovingBetweenFramesAreAnsweredInFourCalmFrames) {
    auto rt = shelf(WINDOW);
    rt->frame(0);
    RuntimeCore& core = rt->core();
    const std::uint64_t list = stamp_of(core, "list");
    std::vector<std::uint64_t> views;
    for (int i = 1; i <= 6; ++i) {
        core.scroll.states[list].y = 10.0 * i; // moved, not moving: no glide runs
        views.push_back(views_in_frame(*rt));
    }
    EXPECT_EQ(views, (std::vector<std::uint64_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(core.layout_reads.calm_frames, 4u);

    rt->set_state([](Shelf&) {});
    core.scroll.states[list].y = 70;
    EXPECT_EQ(views_in_frame(*rt), 1u) << "a change starts the count again";
    EXPECT_EQ(core.layout_reads.calm_frames, 0u);
}

TEST(LayoutReads, TheWindowFormFollowsScrollingAndThePlainFormDoesNot) {
    Shelf s;
    auto rt = Runtime<Shelf>::make(
        std::move(s),
        [](const Shelf&, cx::Cx&) {
            return col()
                .key("list")
                .width(Dimension::percent(1))
                .height(100)
                .scroll_y(false)
                .child(el::el().key("top").height(300).width(10))
                .child(el::el().key("row").height(40).width(10));
        },
        400, 300, 1);
    rt->frame(0);
    RuntimeCore& core = rt->core();
    core.scroll.states[stamp_of(core, "list")].y = 120;
    const auto plain = layout_read::resolve_read_key(core, core.nodes, nullptr, "row");
    const auto window =
        layout_read::resolve_read_key(core, core.nodes, nullptr, layout_read::window_key("row"));
    ASSERT_TRUE(plain && window);
    EXPECT_FLOAT_EQ(plain->y, 300);
    EXPECT_FLOAT_EQ(window->y, 180);
    EXPECT_FALSE(layout_read::resolve_read_key(core, core.nodes, nullptr, "nothing"));
    EXPECT_FALSE(layout_read::resolve_read_key(core, core.nodes, nullptr, layout_read::SELECTION_KEY));
}

// Fails today: layout places the box against its target's unscrolled rect and both forms read
// that; the window form should place it against the button as scrolled.
TEST(LayoutReads, AnAnchoredBoxIsPlacedBesideItsScrolledTargetAndReadThere) {
    // "pop" anchors 4 below "btn", which lies 300 down a 100-point list scrolled by 120: the
    // button shows at 180, so the box shows at 224 (against 300 it would have flipped above,
    // to 266). Inside the list, the box is laid out 120 lower so that scrolling carries it
    // there: its plain read is in the list's content, its window form where it shows.
    struct Case {
        const char* name;
        bool inside;
        float plain;
    } cases[] = {{"beside the list", false, 224}, {"inside the list", true, 224 + 120}};
    for (const Case& c : cases) {
        auto rt = Runtime<Shelf>::make(
            Shelf{},
            [inside = c.inside](const Shelf&, cx::Cx&) {
                el::El pop = el::el().key("pop").width(50).height(30).anchor("btn", el::AnchorSide::Below,
                                                                             el::AnchorAlign::Start, 4);
                el::El list = col()
                                  .key("list")
                                  .width(Dimension::percent(1))
                                  .height(100)
                                  .scroll_y(false)
                                  .child(el::el().key("top").height(300).width(10))
                                  .child(el::el().key("btn").height(40).width(10));
                el::El root = col().key("root").width(Dimension::percent(1)).height(Dimension::percent(1));
                if (inside)
                    return std::move(root).child(std::move(list).child(std::move(pop)));
                return std::move(root).child(std::move(list)).child(std::move(pop));
            },
            400, 300, 1);
        rt->frame(0);
        RuntimeCore& core = rt->core();
        core.scroll.states[stamp_of(core, "list")].y = 120;
        rt->set_state([](Shelf&) {});
        rt->frame(0);
        settle(*rt);
        for (const bool window : {false, true}) {
            const std::string key = window ? std::string(layout_read::window_key("pop")) : std::string("pop");
            const auto pop = layout_read::resolve_read_key(core, core.nodes, nullptr, key);
            ASSERT_TRUE(pop) << c.name << window;
            EXPECT_FLOAT_EQ(pop->y, window ? 224 : c.plain) << c.name << (window ? ", window form" : "");
            EXPECT_FLOAT_EQ(pop->height, 30) << c.name << window;
        }
        const auto at = core.id_index.find(stamp_of(core, "pop"));
        ASSERT_NE(at, core.id_index.end()) << c.name;
        EXPECT_FLOAT_EQ(core.paint.screen[at->second][1], 224) << c.name << ", drawn";
    }
}

TEST(LayoutReads, AKeyThatMarksTextReadsTheBoxAroundItsMarks) {
    // "found" marks words of two texts in a list scrolled by 30, one mark across a line break;
    // no element has that key.
    auto mark = [](std::uint32_t start, std::uint32_t end) {
        text::span::TextHighlight h = text::span::TextHighlight::make(start, end, {1, 1, 0, 0.3f});
        h.key = "found";
        return h;
    };
    auto rt = Runtime<Shelf>::make(
        Shelf{},
        [&](const Shelf&, cx::Cx&) {
            return col().key("root").child(
                col()
                    .key("list")
                    .width(200)
                    .height(60)
                    .scroll_y(false)
                    .child(el::el().key("top").height(100).width(10))
                    .child(el::text("one two three four five six seven eight")
                               .key("wrapped")
                               .wrap()
                               .width(90)
                               .text_highlight(mark(8, 26)))
                    .child(el::text("nine ten").key("plain").text_highlight(mark(5, 8))));
        },
        400, 300, 1);
    rt->frame(0);
    RuntimeCore& core = rt->core();
    core.scroll.states[stamp_of(core, "list")].y = 30;

    std::optional<std::array<float, 4>> want;
    std::size_t holders = 0;
    for (std::size_t i = 0; i < core.nodes.size(); ++i) {
        const auto boxes = links::mark_boxes(core, i, core.nodes[i].rect, 1);
        holders += !boxes.empty();
        for (const links::LinkBox& b : boxes)
            want = want ? std::array<float, 4>{std::min((*want)[0], b.rect.x), std::min((*want)[1], b.rect.y),
                                               std::max((*want)[2], b.rect.right()),
                                               std::max((*want)[3], b.rect.bottom())}
                        : b.rect.corners();
    }
    ASSERT_EQ(holders, 2u);

    const NodesView view(core.nodes);
    const key_index::KeyIndex index = key_index::KeyIndex::of(view);
    for (const key_index::KeyIndex* by : {&index, static_cast<const key_index::KeyIndex*>(nullptr)}) {
        const char* how = by ? "by the index" : "by a scan";
        const auto plain = layout_read::resolve_read_key(core, core.nodes, by, "found");
        ASSERT_TRUE(plain) << how;
        EXPECT_EQ(*plain, (Rect{(*want)[0], (*want)[1], (*want)[2] - (*want)[0], (*want)[3] - (*want)[1]}))
            << how;
        const auto window =
            layout_read::resolve_read_key(core, core.nodes, by, layout_read::window_key("found"));
        ASSERT_TRUE(window) << how;
        EXPECT_FLOAT_EQ(window->y, plain->y - 30) << how;
        EXPECT_FLOAT_EQ(window->x, plain->x) << how;
        EXPECT_FALSE(layout_read::resolve_read_key(core, core.nodes, by, "list/missing")) << how;
        EXPECT_FALSE(layout_read::resolve_read_key(core, core.nodes, by, "other/found"))
            << how << ": a scope the texts are not in";
    }
}

TEST(LayoutReads, ElementsHearOfTheirRectWhenItMovesByMoreThanHalfAPoint) {
    auto rt = shelf(REPORTS);
    rt->frame(0);
    rt->frame(0);
    ASSERT_EQ(rt->state().sizes.size(), 1u);
    EXPECT_EQ(rt->state().sizes[0], (el::RectF{0, 10, 800, 20}));
    ASSERT_EQ(rt->state().screens.size(), 1u);

    // Layout keeps whole points at scale 1: 801.4 lays the element out 801 wide.
    set_viewport(rt->core(), 801.4f, 300, 1);
    rt->frame(0);
    rt->frame(0);
    ASSERT_EQ(rt->state().sizes.size(), 2u);
    EXPECT_EQ(rt->state().sizes.back(), (el::RectF{0, 10, 801, 20}));
    ASSERT_EQ(rt->state().screens.size(), 2u);

    // The window's origin moves only the screen rect, at once.
    layout_read::set_screen_origin(rt->core(), 50, 70);
    rt->frame(0);
    ASSERT_EQ(rt->state().screens.size(), 3u);
    EXPECT_EQ(rt->state().screens.back(), (el::RectF{50, 80, 801, 20}));
    EXPECT_EQ(rt->state().sizes.size(), 2u);
}

TEST(LayoutReads, QuietFramesRecordWithoutTellingAndScreenReportsKeepOneWaiting) {
    auto rt = shelf(REPORTS);
    rt->frame(0);
    RuntimeCore& core = rt->core();
    exit_mask::ExitMask mask;
    core.actions.take();

    // Two refreshes with a move between them: resize reports pile up, the screen report waiting
    // is replaced.
    core.nodes.back().rect.width += 5;
    layout_read::refresh_reads(core, mask, false, false);
    layout_read::refresh_reads(core, mask, false, true);
    core.nodes.back().rect.width += 5;
    layout_read::refresh_reads(core, mask, false, false);
    layout_read::refresh_reads(core, mask, false, true);
    int resizes = 0, screens = 0;
    for (const auto& e : core.actions.entries()) {
        resizes += std::holds_alternative<action::Resize>(e.action);
        screens += std::holds_alternative<action::LayoutAnswer>(e.action);
    }
    EXPECT_EQ(resizes, 2);
    EXPECT_EQ(screens, 1);
    core.actions.take();

    // Drifts below half a point add up against the rect last told: the second one tells.
    core.nodes.back().rect.width += 0.3f;
    EXPECT_FALSE(layout_read::refresh_reads(core, mask, false, false));
    core.nodes.back().rect.width += 0.3f;
    EXPECT_TRUE(layout_read::refresh_reads(core, mask, false, false));
    core.actions.take();

    // Quiet: the move is recorded, nothing is queued, and it is not told afterwards either.
    core.nodes.back().rect.width += 5;
    EXPECT_FALSE(layout_read::refresh_reads(core, mask, true, false));
    EXPECT_FALSE(layout_read::refresh_reads(core, mask, false, false));
    EXPECT_TRUE(core.actions.empty());
}

} // namespace

} // namespace quarn::runtime
