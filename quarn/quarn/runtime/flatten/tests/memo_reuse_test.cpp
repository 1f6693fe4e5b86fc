/*
 * Measures memoised tiles over several frames and checks how their nodes pass from one node list
 * to the next. After a memo hit, the range recorded for a tile can be taken or copied as it lies,
 * given new paths when its place has changed, or left aside so that the tile is flattened again.
 * The counts returned by measure tell which way was used, and the node list and layout tree show
 * whether the result is right. A window's first pass only fills its cache and ranges, so the
 * window tests measure once before they look at reuse. The other tests call the helpers for path
 * matching, spans, placeholder comparison, pruning and restoring directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/flatten/flatten.hpp"
#include "quarn/quarn/runtime/flatten/frame.hpp"
#include "quarn/quarn/runtime/flatten/memo_reuse.hpp"

namespace {

using namespace quarn;
using el::El;
using runtime::flatten::measure;
using runtime::flatten::Window;
using runtime::memo_reuse::CleanSpan;

// The input serves only as the memo dependency and does not show in the content, so raising it
// forces a rebuild that looks the same. A tile makes three nodes: the column, its text and a row.
El tile(int id, int input) {
    return memo::cached("tile-" + std::to_string(id), static_cast<std::uint32_t>(input), [&] {
        return el::col().width(40).child(el::text("card " + std::to_string(id))).child(el::row().height(4));
    });
}

TEST(MemoReuse, PathMatches) {
    using runtime::memo_reuse::path_matches;
    struct Case {
        std::string_view q, p;
        std::optional<std::string_view> key;
        std::uint64_t index;
        bool matches;
    };
    // Each case asks whether q is the child of p with the given key or, without a key, with the
    // given index. The index is read as a number, so "#+3" counts as 3, but a sign without digits
    // does not match. The parent must end right at the slash, which rules out "#0x", and an empty
    // parent has no slash at all.
    const Case cases[] = {
        {"#0/tile-1", "#0", "tile-1", 5, true},   {"#0/tile-1", "#0", "tile-2", 5, false},
        {"#1/tile-1", "#0", "tile-1", 5, false},  {"#0/#3", "#0", std::nullopt, 3, true},
        {"#0/#3", "#0", std::nullopt, 4, false},  {"#0/#+3", "#0", std::nullopt, 3, true},
        {"#0/#+", "#0", std::nullopt, 0, false},  {"#0/#3/x", "#0", std::nullopt, 3, false},
        {"#0/3", "#0", std::nullopt, 3, false},   {"tile-1", "", "tile-1", 0, true},
        {"#0x/#3", "#0", std::nullopt, 3, false}, {"#0", "#0", std::nullopt, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_matches(c.q, c.p, c.key, c.index), c.matches) << c.q << " under " << c.p;
}

// Paths and keys are compared a word at a time where they are short: a byte changed anywhere,
// in a parent path or a key of any length around the word sizes, must still tell them apart.
TEST(MemoReuse, PathMatchesSeesEveryByte) {
    using runtime::memo_reuse::path_matches;
    // Going to 20 on both sides covers sizes below, at and above a word of 8 bytes, and the places
    // where a parent ends in the middle of one.
    for (std::size_t parent_size = 0; parent_size <= 20; ++parent_size)
        for (std::size_t key_size = 1; key_size <= 20; ++key_size) {
            std::string parent, key;
            for (std::size_t i = 0; i < parent_size; ++i)
                parent += static_cast<char>('a' + i);
            for (std::size_t i = 0; i < key_size; ++i)
                key += static_cast<char>('A' + i);
            // A root's path is its bare key; the slash appears only below a parent.
            const std::string q = parent.empty() ? key : parent + "/" + key;
            ASSERT_TRUE(path_matches(q, parent, key, 0)) << q;
            for (std::size_t at = 0; at < q.size(); ++at) {
                std::string changed = q;
                // The tilde is in neither alphabet and is not the slash, so the byte at this place
                // really changes.
                changed[at] = '~';
                EXPECT_FALSE(path_matches(changed, parent, key, 0)) << changed << " under " << parent;
            }
            // One byte too many or too few must fail as well, even though all the bytes the two
            // have in common agree.
            EXPECT_FALSE(path_matches(q + "x", parent, key, 0)) << q;
            EXPECT_FALSE(path_matches(q.substr(0, q.size() - 1), parent, key, 0)) << q;
        }
    // An index is spelt "#" and its digits; numbers of every length.
    for (std::uint64_t index : {0ULL, 7ULL, 12ULL, 123456789ULL, 18446744073709551615ULL}) {
        // The lengths run from one digit to the 20 digits of the largest 64-bit value.
        const std::string q = "#0/#12/#" + std::to_string(index);
        EXPECT_TRUE(path_matches(q, "#0/#12", std::nullopt, index)) << q;
        // Flipping the lowest bit, as from 12 to 13, keeps the number of digits for these values,
        // so the mismatch lies in the last digit and not in the length.
        EXPECT_FALSE(path_matches(q, "#0/#12", std::nullopt, index ^ 1)) << q;
        EXPECT_FALSE(path_matches(q, "#0/#13", std::nullopt, index)) << q;
    }
}

TEST(MemoReuse, CleanSpans) {
    // A span covers its third number of entries from its first number on: 0 to 4 and 10 to 11
    // here. The end is exclusive, which the cases 5 and 12 check, and 9 lies in the gap between
    // the two.
    const std::vector<CleanSpan> spans{{0, 99, 5}, {10, 99, 2}};
    struct Case {
        std::uint64_t v;
        bool inside;
    };
    const Case cases[] = {{4, true}, {11, true}, {0, true}, {5, false}, {9, false}, {12, false}};
    for (const Case& c : cases)
        EXPECT_EQ(runtime::memo_reuse::is_in_clean_spans(spans, c.v), c.inside) << c.v;
    EXPECT_FALSE(runtime::memo_reuse::is_in_clean_spans({}, 0));
}

TEST(MemoReuse, AnUnchangedPlaceholderTakesItsRangeEveryFrame) {
    Window w;
    auto view = [] { return el::row().child(tile(1, 0)).child(tile(2, 0)); };
    measure(w, {}, {}, view);
    // Stamps of the first, fully flattened frame. Later frames are compared with these and not
    // with one another, so a slow drift would show too.
    const std::vector<std::uint64_t> stamps = [&] {
        std::vector<std::uint64_t> s;
        for (const auto& n : w.nodes)
            s.push_back(n.stamp);
        return s;
    }();
    EXPECT_EQ(w.cache.ranges.size(), 2u);
    // Two more frames are needed: the second uses ranges recorded by flattening, the third uses
    // those recorded again while taking. A range lost on the way would show only in the third.
    for (int frame = 2; frame <= 3; ++frame) {
        const auto s = measure(w, {}, {}, view);
        EXPECT_EQ(s.taken, 2u) << frame;
        EXPECT_EQ(s.layout.dirtied + s.layout.created + s.layout.removed, 0u) << frame;
        ASSERT_EQ(w.nodes.size(), stamps.size());
        for (std::size_t i = 0; i < stamps.size(); ++i)
            EXPECT_EQ(w.nodes[i].stamp, stamps[i]) << i;
        EXPECT_EQ(w.cache.ranges.size(), 2u) << "recorded again for the next frame";
        // The list is the root at 0, the first tile at 1 to 3 and the second at 4 to 6. Node 4 is
        // therefore the second tile under the root, and node 5 its text.
        EXPECT_EQ(w.nodes[4].parent, 0u);
        EXPECT_EQ(w.nodes[5].parent, 4u);
    }
}

// A view may change a placeholder after the hit; any change of what flattening reads must
// keep the previous frame's nodes from being taken over.
TEST(MemoReuse, APlaceholderChangedAfterItsHitIsNoLongerUnchanged) {
    // The build sets a value in many of the compared fields, so a case can change one of them and
    // leave the rest equal.
    auto [built, key] = memo::new_built(el::col()
                                            .key("card")
                                            .width(40)
                                            .margin(2)
                                            .radius(4)
                                            .fill(el::Color{0.0f, 0.2f, 0.4f, 1.0f})
                                            .label("card")
                                            .child(el::text("x")),
                                        1.0f);
    // The changes are plain function pointers, so their lambdas capture nothing and cases cannot
    // affect one another.
    struct Case {
        const char* what;
        void (*change)(El&);
        bool unchanged;
    };
    // The first five cases must still count as unchanged; negative zero is among them because it
    // compares equal to zero, whereas a not-a-number value differs even from itself. Calling a
    // mutable accessor for a shared record counts as a change even when the values end up equal.
    // That errs on the cheap side: a needless "changed" costs one flattening, a wrong "unchanged"
    // would keep stale nodes.
    const Case cases[] = {
        {"nothing", [](El&) {}, true},
        {"another key", [](El& e) { e.key_ = "other"; }, true},
        {"the needs-measure byte", [](El& e) { e.needs_measure = 1; }, true},
        {"the quiet-mount flag", [](El& e) { e.quiet_mount = 1; }, true},
        {"a zero that is negative", [](El& e) { e.fill_.r = -0.0f; }, true},
        {"a width", [](El& e) { e = std::move(e).width(41); }, false},
        {"a width unit", [](El& e) { e.style.size.width.unit = layout::Dimension::Unit::Percent; }, false},
        {"a margin side", [](El& e) { e.style.margin.bottom = layout::Dimension::points(3); }, false},
        {"an optional alignment", [](El& e) { e = std::move(e).align_items(layout::AlignItems::Center); },
         false},
        {"an aspect ratio", [](El& e) { e.style.aspect_ratio = 1.5f; }, false},
        {"the grid columns", [](El& e) { e.style.grid_columns = 2; }, false},
        {"a fill channel", [](El& e) { e.fill_.a = 0.5f; }, false},
        {"a not-a-number fill", [](El& e) { e.fill_.g = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"a corner", [](El& e) { e.radii[3] = 5.0f; }, false},
        {"the opacity", [](El& e) { e = std::move(e).opacity(0.5f); }, false},
        {"an offset", [](El& e) { e = std::move(e).offset(1, 0); }, false},
        {"the roll-digits flag", [](El& e) { e = std::move(e).roll_digits(true); }, false},
        {"the press feedback", [](El& e) { e = std::move(e).press_feedback(1); }, false},
        {"a rarely set field", [](El& e) { e.cold_mut().level_ = 2u; }, false},
        {"a rarely set field set to what it was", [](El& e) { e.cold_mut().level_.reset(); }, false},
        {"the scale pair", [](El& e) { e.cold_mut().scale_pair[1] = 2.0f; }, false},
        {"a border",
         [](El& e) {
             e = std::move(e).border(el::Color{1, 0, 0, 1}, 1.0f);
         },
         false},
        {"the secure byte", [](El& e) { e.secure = true; }, false},
        {"the group layout", [](El& e) { e.group_layout = el::GroupLayout::Row; }, false},
        {"the surface byte", [](El& e) { e.surface = 1; }, false},
        {"the label", [](El& e) { e = std::move(e).label("other"); }, false},
        {"a tooltip", [](El& e) { e = std::move(e).tooltip("tip"); }, false},
        {"the role", [](El& e) { e = std::move(e).role("button"); }, false},
        {"the hover colour",
         [](El& e) {
             e = std::move(e).hover_color(el::Color{1, 0, 0, 1});
         },
         false},
        {"a shared record made its own", [](El& e) { e.extras_mut(); }, false},
        {"an own child", [](El& e) { e = std::move(e).child(el::text("y")); }, false},
    };
    for (const Case& c : cases) {
        // A new placeholder for each case, so that changes do not add up. It is compared with the
        // build it came from.
        El p = memo::placeholder(built, key);
        c.change(p);
        EXPECT_EQ(runtime::memo_reuse::placeholder_unchanged(p, *built), c.unchanged) << c.what;
    }
}

// Whatever way a view changes the element a hit handed it, the change reaches the tile's node
// on that frame, and the cached build stays as it was for the frames after.
TEST(MemoReuse, AHitsElementChangedAnyWayFlattensWithTheChange) {
    const el::Color red{1, 0, 0, 1};
    // The defaults describe the tile left as built, so a case names only what its change makes
    // different. The four nodes are the root row, the tile, its text and its inner row.
    struct Case {
        const char* what;
        El (*change)(El);
        float opacity = 1.0f;
        el::Color fill{};
        float clip_radius = 2.0f; // -1: no visuals record
        std::size_t nodes = 4;
    };
    const Case cases[] = {
        {"a builder", [](El e) { return std::move(e).opacity(0.5f); }, 0.5f},
        {"a direct field write",
         [](El e) {
             e.fill_ = el::Color{1, 0, 0, 1};
             return e;
         },
         1.0f, red},
        {"a shared record through its accessor",
         [](El e) {
             // The record is shared with the cached build until this call, which must give the
             // element its own copy; otherwise the radius of 3 would still be there in frame 3.
             e.extras_mut().clip_radius = 3.0f;
             return e;
         },
         1.0f,
         {},
         3.0f},
        {"a shared record replaced directly",
         [](El e) {
             // Swaps the pointer itself, without going through the accessor, so the change has to
             // be noticed from the element's fields and not from a call.
             el::Visuals v;
             v.clip_radius = 5.0f;
             e.visuals = base::make_rc<el::Visuals>(v);
             return e;
         },
         1.0f,
         {},
         5.0f},
        {"a shared record dropped directly",
         [](El e) {
             // The build still has its record, so the node must go by the element it was handed
             // and end up with none.
             e.visuals.reset();
             return e;
         },
         1.0f,
         {},
         -1.0f},
        {"a clone, changed",
         [](El e) {
             // The change is made on the clone and the original is dropped, so whatever ties the
             // element to its cached children must survive cloning.
             El c = e.clone();
             c.fill_ = el::Color{1, 0, 0, 1};
             return c;
         },
         1.0f, red},
        {"a clone, as it is", [](El e) { return e.clone(); }},
        {"a move assignment, then a write",
         [](El e) {
             // The target starts with an opacity of 0.25, which must not come through: the
             // assignment replaces the state, and the later write of 0.75 is what counts.
             El other = el::row().opacity(0.25f);
             other = std::move(e);
             other.opacity_ = 0.75f;
             return other;
         },
         0.75f},
        {"an own child", [](El e) { return std::move(e).child(el::text("own")); }, 1.0f, {}, 2.0f, 5},
        {"its cached children made its own",
         [](El e) {
             // Turns the cached children into the element's own. The node count and paths must
             // come out the same as if they were still read from the build.
             e.expand_memo();
             return e;
         }},
    };
    for (const Case& c : cases) {
        Window w;
        bool write = false;
        auto view = [&] {
            // The dependency is a constant, so both later frames hit and the builder runs only in
            // the first.
            El t = memo::cached("tile-1", std::uint32_t{0}, [] {
                return el::col().width(40).clip_rounded(2).child(el::text("card")).child(el::row().height(4));
            });
            return el::row().child(write ? c.change(std::move(t)) : std::move(t));
        };
        measure(w, {}, {}, view);
        for (int frame = 2; frame <= 3; ++frame) {
            // Only frame 2 changes the element. Frame 3 takes the hit as it is and must look like
            // frame 1, which would fail if the change had leaked into the cached build.
            write = frame == 2;
            const auto s = measure(w, {}, {}, view);
            EXPECT_EQ(s.hits, 1u) << c.what << ", frame " << frame;
            const std::size_t nodes = write ? c.nodes : 4;
            ASSERT_EQ(w.nodes.size(), nodes) << c.what << ", frame " << frame;
            const auto& paint = w.nodes[1].paint;
            EXPECT_EQ(paint.opacity, write ? c.opacity : 1.0f) << c.what << ", frame " << frame;
            EXPECT_EQ(paint.fill, write ? c.fill : el::Color{}) << c.what << ", frame " << frame;
            const float clip = write ? c.clip_radius : 2.0f;
            // The record's presence is checked before its content, as the dropped case leaves a
            // null pointer here.
            EXPECT_EQ(static_cast<bool>(paint.visuals), clip >= 0.0f) << c.what << ", frame " << frame;
            if (paint.visuals && clip >= 0.0f) {
                EXPECT_EQ(paint.visuals->clip_radius, clip) << c.what << ", frame " << frame;
            }
            EXPECT_EQ(w.nodes[2].path, "#0/tile-1/#0") << c.what << ", frame " << frame;
            // The last node is the inner row or, in the case with an own child, the added text at
            // index 4. Either way it hangs directly under the tile.
            EXPECT_EQ(w.nodes[nodes - 1].parent, 1u) << c.what << ", frame " << frame;
        }
    }
}

TEST(MemoReuse, WithoutTakeTheRangeIsCopied) {
    Window w;
    auto view = [] { return el::row().child(tile(1, 0)); };
    measure(w, {}, {}, view);
    // The last argument forbids taking nodes out of the previous list. The range is still reused,
    // but it is counted as copied.
    const auto s = measure(w, {}, {}, view, false);
    EXPECT_EQ(s.copied, 1u);
    EXPECT_EQ(s.taken, 0u);
}

TEST(MemoReuse, APlaceholderThatIsNotInertAlwaysFlattens) {
    Window w;
    auto view = [] {
        return el::row().child(memo::cached("field", std::uint32_t{0}, [] {
            El e = el::col().child(el::text("x"));
            // The input sits on a child inside the build, not on the placeholder itself, and that
            // is enough to keep the subtree out of reuse.
            e.children_[0].input = std::make_unique<el::BoundInput>();
            return e;
        }));
    };
    measure(w, {}, {}, view);
    const auto s = measure(w, {}, {}, view);
    // A hit only means that the builder was skipped. The nodes are still flattened again, and no
    // range is recorded that a later frame could pick up.
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.taken + s.copied + s.repathed, 0u);
    EXPECT_TRUE(w.cache.ranges.empty());
}

TEST(MemoReuse, AMovedPlaceholderIsReusedUnderNewPaths) {
    Window w;
    bool swapped = false;
    // Unkeyed wrappers: moving the tile to the other wrapper changes its paths.
    auto view = [&] {
        // The column a is always "#0" and b "#1"; the flag only decides which of them holds the
        // tile.
        El a = el::col(), b = el::col();
        (swapped ? b : a) = std::move(swapped ? b : a).child(tile(1, 0));
        return el::row().child(std::move(a)).child(std::move(b));
    };
    measure(w, {}, {}, view);
    ASSERT_EQ(w.nodes[2].path, "#0/#0/tile-1");
    // Read before the swap: the text is node 3 now and moves to 4, since the emptied first column
    // and the second column then both precede the tile.
    const std::uint64_t text_layout = w.nodes[3].layout_node;
    swapped = true;
    const auto s = measure(w, {}, {}, view);
    EXPECT_EQ(s.repathed, 1u);
    EXPECT_EQ(s.layout.created, 0u) << "the subtree keeps its layout nodes";
    ASSERT_EQ(w.nodes.size(), 6u);
    EXPECT_EQ(w.nodes[3].path, "#0/#1/tile-1");
    EXPECT_EQ(w.nodes[4].path, "#0/#1/tile-1/#0");
    EXPECT_EQ(w.nodes[4].layout_node, text_layout);
    // The parent index is rewritten with the move: the text was under node 2 and is now under the
    // tile at 3.
    EXPECT_EQ(w.nodes[4].parent, 3u);
    // The range was recorded at its new place, with the new nodes' stamps.
    ASSERT_EQ(w.cache.ranges.size(), 1u);
    // The range must describe the new list. With the old start of 2 the next frame would look at
    // the second column instead of the tile.
    const memo::Range& r = w.cache.ranges.begin()->second;
    EXPECT_EQ(r.start, 3u);
    EXPECT_EQ(r.first_stamp, w.nodes[3].stamp);
    // And the layout tree follows: the tile now lays out in the second column.
    w.tree.compute(runtime::types::layout_node_id(w.root), layout::AvailableSpace::definite(200),
                   layout::AvailableSpace::max_content());
    // Reusing the layout nodes is not enough; the tile's node must also have been attached to the
    // new parent in the tree.
    const auto kids = w.tree.children(runtime::types::layout_node_id(w.nodes[2].layout_node));
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(runtime::types::layout_id(kids[0]), w.nodes[3].layout_node);
    // Next frame it is taken in place.
    EXPECT_EQ(measure(w, {}, {}, view).taken, 1u);
}

// A parent renamed in place: the tile's range still lies where the new list goes on, under the
// same parent index, but every path below the parent changed with it.
TEST(MemoReuse, APlaceholderUnderARenamedParentIsRePathed) {
    // In both frames the tile starts at index 2 with node 1 as its parent. A check of position and
    // parent index alone would take the range and leave "#0/a" in its paths.
    Window w;
    std::string key = "a";
    auto view = [&] { return el::row().child(el::col().key(key).child(tile(1, 0))); };
    measure(w, {}, {}, view);
    ASSERT_EQ(w.nodes[2].path, "#0/a/tile-1");
    key = "b";
    const auto s = measure(w, {}, {}, view);
    EXPECT_EQ(s.repathed, 1u);
    ASSERT_EQ(w.nodes.size(), 5u);
    EXPECT_EQ(w.nodes[2].path, "#0/b/tile-1");
    EXPECT_EQ(w.nodes[3].path, "#0/b/tile-1/#0");
    // Unchanged again, it is taken under the paths it has now.
    EXPECT_EQ(measure(w, {}, {}, view).taken, 1u);
    // Taking the range the frame after must keep the rewritten paths and not bring back those it
    // was first recorded with.
    EXPECT_EQ(w.nodes[2].path, "#0/b/tile-1");
}

// A window that takes nodes writes its new list over the old one; a window that copies
// builds a second list. Over frames that change, move, insert and drop tiles, both must end
// with the same nodes and the same layout-tree work.
TEST(MemoReuse, WritingOverThePreviousListMatchesCopying) {
    using Rows = std::vector<std::vector<std::pair<int, int>>>; // (tile, input) per row; -1 plain
    // Each frame is set against the one before it. Raising tile 2's input to 1 makes it rebuild
    // once in its place, and it keeps that input from then on. The plain text in the last frame
    // pushes the ranges behind it back by one node.
    const std::vector<Rows> frames{
        {{{1, 0}, {2, 0}, {3, 0}}, {{4, 0}, {5, 0}, {6, 0}}},
        {{{1, 0}, {2, 0}, {3, 0}}, {{4, 0}, {5, 0}, {6, 0}}},
        {{{1, 0}, {2, 1}, {3, 0}}, {{4, 0}, {5, 0}, {6, 0}}}, // changed in place
        {{{1, 0}, {3, 0}}, {{4, 0}, {5, 0}, {6, 0}, {2, 1}}}, // moved later
        {{{5, 0}, {1, 0}, {3, 0}}, {{4, 0}, {6, 0}, {2, 1}}}, // moved earlier
        {{{5, 0}, {3, 0}}, {{7, 0}, {4, 0}, {6, 0}, {2, 1}}}, // dropped and inserted
        {{{7, 0}, {4, 0}, {6, 0}, {2, 1}}, {{5, 0}, {3, 0}}}, // rows swapped
        {{{7, 0}, {4, 0}, {6, 0}, {2, 1}}, {{5, 0}, {3, 0}}},
        {{{-1, 0}, {7, 0}, {4, 0}, {6, 0}, {2, 1}}, {{5, 0}, {3, 0}}}, // a plain element first
    };
    // Paths are copied into strings of their own, so a recorded shape does not depend on the
    // window's nodes, and the defaulted comparison covers all the fields.
    struct Shape {
        std::string path;
        std::optional<std::uint64_t> parent;
        std::optional<std::string> key;
        std::uint64_t stamp, layout_node;
        bool operator==(const Shape&) const = default;
    };
    auto shape = [](const Window& w) {
        std::vector<Shape> out;
        for (const auto& n : w.nodes)
            out.push_back({std::string(n.path), n.parent, n.key, n.stamp, n.layout_node});
        return out;
    };
    // Where the next frame looks for each tile's nodes (first node and count, in list order).
    auto ranges = [](const Window& w) {
        // The map's keys are left out and the pairs sorted, so the comparison does not depend on
        // which ids the two windows use or on the map's order.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& [id, r] : w.cache.ranges)
            out.emplace_back(r.start, r.count);
        std::sort(out.begin(), out.end());
        return out;
    };
    Window over, copy;
    std::uint32_t below = 0; // the view's own count of the elements under its root
    for (std::size_t f = 0; f < frames.size(); ++f) {
        auto view = [&] {
            El root = el::col();
            for (const auto& row : frames[f]) {
                El r = el::row();
                for (auto [id, input] : row)
                    r = std::move(r).child(id < 0 ? el::text("plain") : tile(id, input));
                root = std::move(root).child(std::move(r));
            }
            // Read from the finished root on each run of the view. Both windows run the same view,
            // so the second run writes the same number again.
            below = root.descendants;
            return root;
        };
        // Each window has its own cache and history; they share only the view, and the last
        // argument is the one difference between the two calls.
        const auto a = measure(over, {}, {}, view, true);
        const auto b = measure(copy, {}, {}, view, false);
        EXPECT_EQ(shape(over), shape(copy)) << "frame " << f;
        EXPECT_EQ(ranges(over), ranges(copy)) << "frame " << f;
        // In the first frame there are two rows and six tiles of three nodes each, 20 elements
        // below the root and so 21 nodes. The count would fall short if a placeholder counted only
        // itself.
        EXPECT_EQ(over.nodes.size(), below + 1u) << "frame " << f << ": placeholders count their builds";
        // Compared as a sum because one window takes what the other copies; the number of ranges
        // reused in place must agree.
        EXPECT_EQ(a.taken + a.copied, b.taken + b.copied) << "frame " << f;
        EXPECT_EQ(a.repathed, b.repathed) << "frame " << f;
        EXPECT_EQ(a.layout.created, b.layout.created) << "frame " << f;
        EXPECT_EQ(a.layout.dirtied, b.layout.dirtied) << "frame " << f;
        EXPECT_EQ(a.layout.removed, b.layout.removed) << "frame " << f;
        // Frames 1 and 7 repeat the frame before them, so each recorded range must be taken.
        if (f == 1 || f == 7) {
            EXPECT_EQ(a.taken, over.cache.ranges.size()) << "frame " << f << ": every tile kept";
        }
    }
}

TEST(MemoReuse, PruningShiftsOrDropsRanges) {
    memo::MemoCache cache;
    // The count has to agree with the list that the ranges and the map below speak of, 10 nodes.
    cache.kept_nodes = 10;
    cache.ranges[1] = memo::Range{2, 3, 0, 0, {}, {}}; // nodes 2..4: stay together
    cache.ranges[2] = memo::Range{6, 2, 0, 0, {}, {}}; // nodes 6..7: its first node goes
    cache.ranges[3] = memo::Range{8, 2, 0, 0, {}, {}}; // nodes 8..9: shifted by two
    // One entry for each old node: whether it stays, and its new index if it does.
    std::vector<std::pair<bool, std::uint64_t>> map;
    std::uint64_t next = 0;
    for (std::uint64_t i = 0; i < 10; ++i) {
        // Nodes 0 and 6 go. Index 2 becomes 1, and index 8 becomes 6 because both removed nodes
        // lie before it. Dropped nodes get a zero that is only a filler.
        const bool kept = i != 0 && i != 6;
        map.emplace_back(kept, kept ? next : 0);
        next += kept;
    }
    cache.on_prune(map, 10);
    EXPECT_EQ(cache.kept_nodes, 8u);
    // Presence is asserted before the lookup, since operator[] would insert an empty range for a
    // missing key.
    ASSERT_TRUE(cache.ranges.contains(1));
    EXPECT_EQ(cache.ranges[1].start, 1u);
    EXPECT_FALSE(cache.ranges.contains(2));
    ASSERT_TRUE(cache.ranges.contains(3));
    EXPECT_EQ(cache.ranges[3].start, 6u);
}

TEST(MemoReuse, AnAbandonedPassGivesTheNodesBack) {
    Window w;
    // Eight nodes: the root, tile 1 at 1 to 3, a plain row at 4, and tile 2 at 5 to 7. The row
    // between the tiles keeps their ranges apart, so two separate moves have to be undone.
    auto view = [] { return el::row().child(tile(1, 0)).child(el::row()).child(tile(2, 0)); };
    measure(w, {}, {}, view);
    struct Shape {
        std::string path;
        std::optional<std::uint64_t> parent;
        std::uint64_t stamp, layout_node;
        std::optional<std::string> key;
        bool text;
        bool operator==(const Shape&) const = default;
    };
    auto shape = [](const std::vector<runtime::Node>& nodes) {
        std::vector<Shape> out;
        for (const auto& n : nodes)
            out.push_back(
                {std::string(n.path), n.parent, n.stamp, n.layout_node, n.key, static_cast<bool>(n.text)});
        return out;
    };
    // Gives each node a cache, so that its absence at the end is the work of taking and restoring
    // and not of how the nodes began.
    for (auto& n : w.nodes)
        n.text_cache = std::make_shared<const runtime::types::TextCache>();
    const std::vector<Shape> before = shape(w.nodes);

    // A pass that takes nodes, then is abandoned before its list is adopted.
    memo::Guard g = memo::enter(std::move(w.cache), {}, {});
    El root = view();
    w.cache = std::move(g).finish().cache;
    // There is no matching end_pass, so the table does not sweep entries and the layout nodes of
    // the old list stay in place.
    w.layout_nodes.begin_pass();
    std::vector<runtime::Node> fresh;
    std::vector<memo::Span> spans;
    std::vector<memo::ReusedRange> moved;
    std::vector<std::uint64_t> stack;
    std::string path;
    // The old nodes and the ranges are passed by pointer and the flag allows taking, so flattening
    // empties entries of w.nodes. Each range it takes is noted in moved, the record needed to put
    // the nodes back.
    runtime::flatten::Context cx{
        fresh,
        path,
        w.tree,
        w.layout_nodes,
        spans,
        stack,
        runtime::flatten::Reuse{&w.nodes, &w.cache.ranges, w.cache.kept_nodes, true, &moved}};
    runtime::flatten::Inherit in;
    in.inherited = {0.3f, 0.0f}; // as the measure pass hands it
    runtime::flatten::flatten_with_buf(std::move(root), in, cx);
    // One entry for each tile; the root and the plain row are flattened anew and not moved.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(w.nodes[1].path.empty()) << "taken";

    // Works from the recorded moves and needs both lists as the pass left them, so nothing may
    // change fresh or w.nodes in between.
    runtime::memo_reuse::restore_moved_nodes(w.nodes, fresh, moved);
    EXPECT_EQ(shape(w.nodes), before);
    for (const auto& n : w.nodes) {
        // Only nodes on a tile's path were taken and put back. The root and the plain row stayed
        // in the old list, and nothing is asked of their caches here.
        if (n.path.view().find("tile") != std::string_view::npos) {
            EXPECT_FALSE(n.text_cache) << n.path << ": per-node caches are dropped";
        }
    }
    EXPECT_TRUE(fresh[1].path.empty()) << "the new list holds what was left behind";
}

} // namespace
