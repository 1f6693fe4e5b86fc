// The layout-only path: a flush that nothing but an image's aspect ratio caused lays the
// retained nodes out again without the view, with the rects a full rebuild gives; anything the
// view would have to work out again takes the full path, and so does a virtual list whose
// mounted rows no longer serve its viewport.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;

struct Window {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    std::function<El()> view = [] {
        // An auto-height root: as tall as its content, not the viewport.
        return el::col()
            .padding(4)
            .child(el::row().key("a").height(20))
            .child(el::row().key("b").child(el::text("words to lay out").wrap()));
    };

    void build(el_tx::Tx tx = {}) {
        place::measure(rt, tx, [this](cx::Cx&) { return view(); });
    }
    // A flush that only an image's aspect ratio caused.
    void aspect_flush(el_tx::Tx tx = {}) {
        rt.flags.image_aspect = true;
        rt.flags.idle_rebuild = true;
        build(tx);
    }
    std::vector<geometry::Rect> rects() const {
        std::vector<geometry::Rect> out;
        for (const Node& n : rt.nodes)
            out.push_back(n.rect);
        return out;
    }
};

TEST(LayoutOnly, AnAspectChangeAloneRunsNoViewAndLaysOutAsAFullBuildDoes) {
    Window w;
    w.build();
    const auto full = w.rects();
    ASSERT_LT(full[0].bottom(), 100.0f) << "the root is as tall as its content";
    const std::uint64_t calls = w.rt.build_stats.view_calls;
    const std::uint64_t ids = w.rt.nodes[1].stamp;
    w.aspect_flush();
    EXPECT_EQ(w.rt.build_stats.view_calls, calls);
    EXPECT_EQ(w.rt.build_stats.layout_only, 1u);
    EXPECT_EQ(w.rects(), full);
    EXPECT_EQ(w.rt.nodes[1].stamp, ids);
    EXPECT_FALSE(w.rt.flags.image_aspect);
    for (const Node& n : w.rt.nodes) {
        EXPECT_TRUE(!n.text || (n.text_cache && n.text_cache->layout)) << n.path;
    }

    // A full rebuild afterwards lands on the same boxes.
    w.rt.state_changed = true;
    w.build();
    EXPECT_EQ(w.rt.build_stats.view_calls, calls + 1);
    EXPECT_EQ(w.rects(), full);
}

TEST(LayoutOnly, WhatTheViewMustWorkOutTakesTheFullPath) {
    runtime::cx::StoryStates stage;
    const struct {
        const char* name;
        std::function<void(Window&, el_tx::Tx&)> change;
    } cases[] = {
        {"the first call", [](Window&, el_tx::Tx&) {}},
        {"another pixel scale", [](Window& w, el_tx::Tx&) { w.rt.pixel_scale = 2; }},
        {"another colour blending", [](Window& w, el_tx::Tx&) { w.rt.options.blends_srgb = false; }},
        {"a fresh start", [](Window&, el_tx::Tx& tx) { tx.reset = true; }},
        {"a playground", [&](Window& w, el_tx::Tx&) { w.rt.playground = &stage; }},
        {"not idle", [](Window& w, el_tx::Tx&) { w.rt.state_changed = true; }},
        {"an aspect box",
         [](Window& w, el_tx::Tx&) {
             w.view = [] {
                 El pic = el::row().key("pic").max_width(layout::Dimension::percent(1));
                 pic.cold_mut().aspect = 1.5f;
                 return el::col().child(std::move(pic));
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        el_tx::Tx tx;
        const bool first = std::string_view(c.name) == "the first call";
        if (!first)
            w.build();
        c.change(w, tx);
        if (!first && std::string_view(c.name) == "an aspect box")
            w.build(); // the box is on screen before the flush
        const std::uint64_t calls = w.rt.build_stats.view_calls;
        w.rt.flags.image_aspect = true;
        w.rt.flags.idle_rebuild = std::string_view(c.name) != "not idle";
        w.build(tx);
        EXPECT_EQ(w.rt.build_stats.view_calls, calls + 1);
        EXPECT_EQ(w.rt.build_stats.layout_only, 0u);
    }
}

// A scroll viewport holding a virtual stack over 1,000 children 40 high. (A stack over its own
// children keeps a wider window than one that builds its rows, whose window a layout-only
// pass never keeps.)
El list_view(bool follow_bottom = false) {
    El list = el::col().key("list").virtualize(40).growth(growth::GrowthSpec{});
    for (int i = 0; i < 1000; ++i)
        list = std::move(list).child(el::row().key("r" + std::to_string(i)).height(40));
    return el::col().child(
        el::col().key("scroll").height(300).scroll_y(follow_bottom).child(std::move(list)));
}

TEST(LayoutOnly, GivesWayWhenTheMountedRowsNoLongerCoverTheViewport) {
    Window w;
    w.view = [] { return list_view(); };
    w.build();
    auto& scroll = w.rt.scroll.states[w.rt.key_ids.at("#0/scroll")];
    const std::uint64_t calls = w.rt.build_stats.view_calls;

    scroll.y = 40; // within the window
    w.aspect_flush();
    EXPECT_EQ(w.rt.build_stats.view_calls, calls);
    EXPECT_EQ(w.rt.build_stats.layout_only, 1u);
    EXPECT_EQ(w.rt.scroll.virtual_lists.at("#0/scroll/list").list.anchor->key, "r1")
        << "the row at the offset";

    scroll.y = 20000; // far past it
    w.aspect_flush();
    EXPECT_EQ(w.rt.build_stats.layout_only_declined, 1u);

    EXPECT_EQ(w.rt.build_stats.view_calls, calls + 1);
    std::size_t stack = 0;
    while (w.rt.nodes[stack].path != "#0/scroll/list")
        ++stack;
    bool shows_row_500 = false;
    for (const Node& n : w.rt.nodes)
        shows_row_500 |= n.parent == stack && n.key == "r500";
    EXPECT_TRUE(shows_row_500);
}

// Rows 40 high in a 300-point viewport: the window built at offset 0 is rows 0 to 22 (its
// rows end at 920), and at 4,000 rows 85 to 122 (3,400 to 4,920).
TEST(LayoutOnly, KeepsTheRowsOnlyWhileTheyServeTheViewportAndNoMore) {
    struct Case {
        const char* name;
        bool pinned;
        double built_at, flushed_at;
        bool kept;
    } cases[] = {
        {"a few points on", false, 0, 40, true},
        {"its bottom half a viewport and 10 points from the rows' end", false, 0, 460, true},
        {"its bottom within half a viewport of the rows' end", false, 0, 480, false},
        {"back after a fling: 440 points of rows below the keep range", false, 4000, 3560, false},
        {"pinned while the window ends at the last row", true, 0, 0, true},
    };
    for (const Case& c : cases) {
        Window w;
        w.view = [&] { return list_view(c.pinned); };
        w.build();
        auto& scroll = w.rt.scroll.states[w.rt.key_ids.at("#0/scroll")];
        if (c.pinned) {
            // Pinned at its end, as the scroll step leaves a list that follows its bottom.
            scroll.pinned = true;
            scroll.y = 1000 * 40 - 300;
        } else {
            scroll.y = c.built_at;
        }
        w.rt.state_changed = true;
        w.build();
        const auto& list = w.rt.scroll.virtual_lists.at("#0/scroll/list").list;
        ASSERT_EQ(list.end, c.pinned ? 1000u : c.built_at > 0 ? 123u : 23u) << c.name;
        const std::uint64_t calls = w.rt.build_stats.view_calls;
        if (!c.pinned)
            scroll.y = c.flushed_at;
        w.aspect_flush();
        EXPECT_EQ(w.rt.build_stats.layout_only, c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(w.rt.build_stats.view_calls, calls + (c.kept ? 0 : 1)) << c.name;
    }
}

} // namespace
