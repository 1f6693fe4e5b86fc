// Growth rows as paint draws them, frame by frame: rows stack at their tracked heights, a row
// drawn shorter than its layout cuts its content off with a fade, and a pinned list keeps the
// end of its content at its drawn bottom (lifted by its slack while it holds one).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::scroll {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

El bar(std::string key, float h) {
    return el::el().key(std::move(key)).width(200).height(h).flex(0, 0, Dimension::points(h));
}

// "list": 100 points tall, sticking to its bottom (version 4: not), over a growth column of
// six 30-point rows with 4 points between them. Version 1 streams more into the last row
// (90 points); version 2 drops r3, 5 drops r0 and 6 drops r5; version 3 adds r6 of 40 points.
El streaming(const Calls& c) {
    El rows = el::col().key("rows").width(200).gap(4).growth(growth::GrowthSpec{});
    const int dropped = c.version == 2 ? 3 : c.version == 5 ? 0 : c.version == 6 ? 5 : -1;
    for (int k = 0; k < 6; ++k)
        if (k != dropped)
            rows = std::move(rows).child(bar("r" + std::to_string(k), k == 5 && c.version == 1 ? 90 : 30));
    if (c.version == 3)
        rows = std::move(rows).child(bar("r6", 40));
    return el::col().key("root").width(400).height(300).child(
        el::col()
            .key("list")
            .width(200)
            .height(100)
            .flex(0, 0, Dimension::points(100))
            .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
            .scroll_y(true)
            .child(std::move(rows)));
}

struct List {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(streaming, 400, 300);
    RuntimeCore& rt = r->core();
    std::size_t at(std::string_view path) const { return testing::node_at(rt, path); }
    const std::array<float, 4>& screen(std::string_view path) const { return rt.paint.screen[at(path)]; }
    scroll_offset::ScrollState& list() { return rt.scroll_states.at(rt.nodes[at("root/list")].stamp); }
    float shown(std::string_view row) const { return rt.row_tracks.at(rt.nodes[at(row)].stamp).value; }
    // Unpinned, scrolled to the top.
    void to_top() {
        list().pinned = false;
        list().y = 0;
        testing::frame(*r);
    }
    void show(int version) {
        r->run_handler([version](Calls& c, el_tx::Tx&) {
            c.version = version;
            return true;
        });
    }
    // The rows present in this version, in order.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const char* k : {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}) {
            const std::string p = std::string("root/list/rows/") + k;
            for (const Node& n : rt.nodes)
                if (n.path.view() == p)
                    out.push_back(p);
        }
        return out;
    }
};

TEST(RowPaint, RowsAreDrawnStackedAtTheirTrackedHeights) {
    struct Case {
        const char* name;
        int version;
        bool pinned;
        float last; // the content's end once the rows rest, points below the rows' top
    } cases[] = {
        {"the last row streams in more text, pinned", 1, true, 6 * 30 + 5 * 4 + 60},
        {"the last row streams in more text, scrolled to the top", 1, false, 6 * 30 + 5 * 4 + 60},
        {"a row that left collapses in its place", 2, true, 5 * 30 + 4 * 4},
        {"a new row grows in", 3, true, 6 * 30 + 6 * 4 + 40},
    };
    for (const Case& c : cases) {
        List f;
        if (!c.pinned)
            f.to_top();
        const std::uint64_t r3 = f.rt.nodes[f.at("root/list/rows/r3")].stamp;
        const float top = f.screen("root/list")[1];
        const float bottom = top + f.screen("root/list")[3];
        f.show(c.version);
        int frames = 0;
        float end = 0, last_end = -1;
        for (bool more = true; more && frames < 240; ++frames) {
            more = f.r->frame(1.0 / 60);
            // Each row starts where the one before it ends as drawn, plus the gap; a row that
            // left keeps its room while it collapses (its gap going with it), drawn while it
            // fades out, then not.
            const std::vector<std::string> rows = f.rows();
            const auto& first = f.screen(rows.front());
            float y = first[1];
            for (const std::string& row : rows) {
                const auto& s = f.screen(row);
                const auto gone = f.rt.row_tracks.find(r3);
                const float share =
                    gone == f.rt.row_tracks.end() ? 0.0f : std::min(gone->second.value / 30, 1.0f);
                if (row.ends_with("r3"))
                    y -= 4 * (1 - share);
                if (row.ends_with("r4") && c.version == 2 && rows[3].ends_with("r4") && share > 0)
                    y += gone->second.value + 4 * share;
                EXPECT_NEAR(s[1], y, 1.0 / 32) << c.name << ": " << row << " frame " << frames;
                EXPECT_NEAR(s[3], f.shown(row), 1.0 / 32) << c.name << ": " << row << " frame " << frames;
                y = s[1] + s[3] + 4;
            }
            end = y - 4 - first[1];
            // A pinned list shows the end of its rows at its bottom all the way.
            if (c.pinned) {
                EXPECT_NEAR(y - 4, bottom, 1.0 / 32) << c.name << " frame " << frames;
                EXPECT_TRUE(f.list().drawn_at_bottom) << c.name << " frame " << frames;
            } else {
                EXPECT_NEAR(first[1], top, 1.0 / 32) << c.name << " frame " << frames;
            }
            // The rows' drawn extent moves one way, and the growth element is drawn as tall.
            if (last_end >= 0) {
                EXPECT_TRUE(c.version == 2 ? end <= last_end + 1e-3f : end >= last_end - 1e-3f)
                    << c.name << " frame " << frames;
            }
            last_end = end;
            EXPECT_NEAR(f.screen("root/list/rows")[3], end, 1.0 / 32) << c.name << " frame " << frames;
        }
        EXPECT_GT(frames, 5) << c.name << ": over several frames";
        EXPECT_NEAR(end, c.last, 1.0 / 32) << c.name;
    }
}

TEST(RowPaint, ARowThatLeftOutOfSightGoesAtOnce) {
    // Pinned, the list shows r3 to r5; at the top, r0 to r2.
    struct Case {
        const char* name;
        int version;
        const char* row;
        bool pinned;
        bool collapses;
    } cases[] = {
        {"a row on screen collapses in its place", 2, "r3", true, true},
        {"a row scrolled out above the view goes at once", 5, "r0", true, false},
        {"a row below the view goes at once", 6, "r5", false, false},
    };
    for (const Case& c : cases) {
        List f;
        if (!c.pinned)
            f.to_top();
        const std::string row = std::string("root/list/rows/") + c.row;
        const std::uint64_t id = f.rt.nodes[f.at(row)].stamp;
        const std::uint64_t rows = f.rt.nodes[f.at("root/list/rows")].stamp;
        const std::string seen = c.pinned ? "root/list/rows/r4" : "root/list/rows/r1";
        const float seen_top = f.screen(seen)[1];
        f.show(c.version);
        f.r->frame(1.0 / 60);
        const scroll_offset::GrowthRows& g = f.rt.growth_rows.at(rows);
        EXPECT_EQ(std::find(g.rows.begin(), g.rows.end(), id) != g.rows.end(), c.collapses) << c.name;
        EXPECT_EQ(f.rt.row_tracks.contains(id), c.collapses) << c.name;
        if (c.collapses)
            continue;
        EXPECT_NEAR(*tracks::rows_extent(f.rt, f.at("root/list/rows")), 5 * 30 + 4 * 4, 1e-3) << c.name;
        EXPECT_NEAR(f.screen(seen)[1], seen_top, 1.0 / 64) << c.name << ": what the list shows doesn't move";
        EXPECT_TRUE(g.pending_rows.empty()) << c.name;
        EXPECT_FALSE(g.animating) << c.name << ": nothing left to animate";
    }
}

TEST(RowPaint, ARowDrawnShorterThanItsLayoutFadesOutAtItsDrawnBottom) {
    List f;
    f.show(1);
    const std::size_t row = f.at("root/list/rows/r5");
    const std::size_t above = f.at("root/list/rows/r4");
    bool cut = false;
    for (int frames = 0; frames < 240 && f.r->frame(1.0 / 60); ++frames) {
        const NodePaint& np = f.rt.paint.nodes[row];
        const float hidden = 90 - f.shown("root/list/rows/r5");
        const float bottom = np.rect.y + np.rect.w;
        if (hidden > 0.01f) {
            cut = true;
            EXPECT_NEAR(np.fades.w, std::min(hidden, tracks::ROW_FADE), 1e-3) << "frame " << frames;
            EXPECT_FLOAT_EQ(np.fade_edges.w, bottom) << "frame " << frames;
            EXPECT_LE(np.clip.w, bottom) << "its content is cut off at its drawn bottom";
        }
        EXPECT_EQ(f.rt.paint.nodes[above].fades.w, 0) << "a row at rest shows no fade";
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(f.rt.paint.nodes[row].fades.w, 0) << "at rest";
    EXPECT_EQ(f.rt.paint.nodes[row].clip.w, f.rt.paint.nodes[f.at("root/list")].clip.w)
        << "only the list clips it";
}

TEST(RowPaint, APinnedListsSlackLiftsItsContentUntilItIsLetGo) {
    List f;
    ASSERT_TRUE(f.list().pinned);
    const float bottom = f.screen("root/list")[1] + f.screen("root/list")[3];
    f.list().slack.track.value = 20;
    float lift = 20;
    int frames = 0;
    for (bool more = true; more && frames < 240; ++frames) {
        more = f.r->frame(1.0 / 60);
        const auto& last = f.screen("root/list/rows/r5");
        const float now = bottom - (last[1] + last[3]);
        EXPECT_NEAR(now, f.list().slack.track.value, 1.0 / 32) << "frame " << frames;
        EXPECT_LE(now, lift + 1.0 / 64) << "frame " << frames;
        lift = now;
    }
    EXPECT_GT(frames, 5);
    EXPECT_NEAR(lift, 0, 1.0 / 64);
}

TEST(RowPaint, ALaidOutBoxThatMovesIsNotTakenForGrowth) {
    // The list's own box changes: until its drawn box has reached the new one its moves are
    // layout catching up, and it is not known to be drawn at its bottom.
    List f;
    ASSERT_TRUE(f.list().drawn_at_bottom);
    scroll_offset::ScrollState& s = f.list();
    s.layout_rect[3] += 10;
    keep_scroll_states(f.rt);
    EXPECT_TRUE(s.slack.awaiting_pose);
    EXPECT_FALSE(s.drawn_at_bottom);
    for (int k = 0; k < 4; ++k)
        f.r->frame(1.0 / 60);
    EXPECT_FALSE(s.slack.awaiting_pose) << "the drawn box is where layout put it";
    EXPECT_TRUE(s.drawn_at_bottom);
    keep_scroll_states(f.rt);
    EXPECT_FALSE(s.slack.awaiting_pose) << "an unchanged box";
}

} // namespace
} // namespace quarn::runtime::scroll
