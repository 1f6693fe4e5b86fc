/*
 * Feeds small element trees to measure and checks what it leaves in a Window: a flat node list,
 * parents before children, and a layout tree with one engine node per list entry. Most tests
 * measure the same window more than once, since paths, stamps and layout nodes carry over between
 * passes, and the returned counts tell what was created, dirtied or removed. Positions are read
 * only after the test itself has run compute on the tree. The helper tests call the functions for
 * fitting, key renaming and virtual inputs directly, and the death tests pin the messages of two
 * fatal checks.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/flatten/flatten.hpp"
#include "quarn/quarn/runtime/flatten/frame.hpp"

namespace {

using namespace quarn;
using el::El;
using layout::Dimension;
using runtime::flatten::measure;
using runtime::flatten::Window;

std::vector<std::string> paths(const Window& w) {
    std::vector<std::string> out;
    for (const auto& n : w.nodes)
        out.emplace_back(n.path);
    return out;
}

// A path segment is the child's key, or "#" and its position among its siblings. A keyed child
// still uses up its position, so the row after the keyed one is "#2" and not "#1".
TEST(FlattenPaths, UnkeyedKeyedAndPlaceholderChildren) {
    Window w;
    measure(w, {}, {}, [] {
        return el::col().child(el::row()).child(el::row().key("row")).child(el::row().child(el::text("t")));
    });
    EXPECT_EQ(paths(w), (std::vector<std::string>{"#0", "#0/#0", "#0/row", "#0/#2", "#0/#2/#0"}));
    // Parents are indices into the same list: the text at 4 hangs under the row at 3, and the root
    // has none.
    EXPECT_EQ(w.nodes[4].parent, 3u);
    EXPECT_FALSE(w.nodes[0].parent);

    // A placeholder with two cached children and one own child: the own child is third.
    Window p;
    // The root has a key here, so its path starts with "m" instead of "#0". Own children go on
    // counting after the cached ones: "own" takes position 2 unseen, which makes the last row
    // "#3".
    measure(p, {}, {}, [] {
        El cached =
            memo::cached("m", std::uint32_t{1}, [] { return el::col().child(el::row()).child(el::row()); });
        return std::move(cached).child(el::row().key("own")).child(el::row());
    });
    EXPECT_EQ(paths(p), (std::vector<std::string>{"m", "m/#0", "m/#1", "m/own", "m/#3"}));
}

// A stamp belongs to its path: nodes that shift onto the slots of other paths, and new paths
// among them, never take the stamp of the node that lay there before.
TEST(FlattenPaths, StampsFollowPathsWhenNodesShift) {
    auto view_of = [](std::vector<std::string> keys) {
        // The keys are captured by value because the returned view runs after the parameter of the
        // outer lambda is gone.
        return [keys] {
            El root = el::col();
            for (const std::string& k : keys)
                root = std::move(root).child(el::row().key(k).child(el::text(k)));
            return root;
        };
    };
    auto stamps = [](const Window& w) {
        std::map<std::string, std::uint64_t> out;
        // Two nodes with the same path would fall into one map entry, which is what the size
        // comparison further down catches.
        for (const auto& n : w.nodes)
            out[std::string(n.path)] = n.stamp;
        return out;
    };
    Window w;
    measure(w, {}, {}, view_of({"a", "b", "c"}));
    const auto first = stamps(w);
    // The first frame repeats the initial one, the second puts a new key in front and reorders the
    // rest, and the third drops two keys and moves "b" to the first slot.
    const std::vector<std::vector<std::string>> frames = {{"a", "b", "c"}, {"d", "c", "a", "b"}, {"b", "d"}};
    std::set<std::uint64_t> seen;
    for (const auto& keys : frames) {
        measure(w, {}, {}, view_of(keys));
        const auto now = stamps(w);
        ASSERT_EQ(now.size(), w.nodes.size()) << "two nodes share a path";
        for (const auto& [path, stamp] : now) {
            EXPECT_NE(stamp, 0u) << path;
            // The nodes of "d" are not in the initial pass, so their stamps are held only to be
            // nonzero here and to add no more than two entries to the set below.
            if (const auto it = first.find(path); it != first.end()) {
                EXPECT_EQ(stamp, it->second) << path << " in frame " << keys.size();
            }
            seen.insert(stamp);
        }
    }
    // "d" is in two frames; if its row and text got new stamps the second time, the set would hold
    // 11 instead of 9.
    EXPECT_EQ(seen.size(), 9u) << "the root and four keys of two nodes each: one stamp per path";
}

// A scope is matched against whole path segments, so "b" is found in "a/b/c" but not inside "bb".
// Without a scope the path is accepted.
TEST(FlattenPaths, Scope) {
    using runtime::flatten::in_scope;
    EXPECT_TRUE(in_scope("a/b/c", std::nullopt));
    EXPECT_TRUE(in_scope("a/b/c", "b"));
    EXPECT_FALSE(in_scope("a/bb/c", "b"));
}

TEST(FlattenLayout, AnUnchangedTreeMarksNothingDirtyButSecureTexts) {
    Window w;
    auto view = [] {
        El secret = el::text("hunter2");
        secret.text_spec_mut().secure = true;
        return el::col()
            .padding(4)
            .child(el::text("plain"))
            .child(el::row().width(30))
            .child(std::move(secret));
    };
    // Four nodes: the column, the plain text, the row and the secure text.
    const auto first = measure(w, {}, {}, view);
    EXPECT_EQ(first.layout.created, 4u);
    const auto second = measure(w, {}, {}, view);
    EXPECT_EQ(second.layout.created, 0u);
    EXPECT_EQ(second.layout.dirtied, 1u); // the secure text only
    EXPECT_EQ(second.layout.removed, 0u);
    // A concealed text never reaches the node list.
    EXPECT_EQ(w.nodes[3].text->content.view().find("hunter"), std::string_view::npos);

    // A style change dirties its node; a node that goes is removed.
    const auto third = measure(w, {}, {}, [] { return el::col().padding(5).child(el::text("plain")); });
    // The column's padding went from 4 to 5, which is the one dirtied node. The plain text keeps
    // its path and style, and the row and the secure text are the two removed.
    EXPECT_EQ(third.layout.dirtied, 1u);
    EXPECT_EQ(third.layout.removed, 2u);
    EXPECT_TRUE(w.tree.dirty(runtime::types::layout_node_id(w.nodes[0].layout_node)));
}

TEST(FlattenLayout, RepeatedKeysNeverShareALayoutNode) {
    Window w;
    auto view = [] {
        return el::row().child(el::row().key("k").width(10)).child(el::row().key("k").width(20));
    };
    measure(w, {}, {}, view);
    ASSERT_EQ(w.nodes.size(), 3u);
    // Both children get the path "#0/k", so the path alone cannot tell their layout nodes apart.
    EXPECT_EQ(w.nodes[1].path, w.nodes[2].path);
    EXPECT_NE(w.nodes[1].layout_node, w.nodes[2].layout_node);
    w.tree.compute(runtime::types::layout_node_id(w.root), layout::AvailableSpace::definite(100),
                   layout::AvailableSpace::max_content());
    // The second child starts where the first one's width of 10 ends; with a shared layout node
    // the two could not have separate places.
    EXPECT_EQ(w.tree.layout(runtime::types::layout_node_id(w.nodes[2].layout_node)).x, 10.0f);

    // The second one gets a fresh node each pass, and last pass's goes.
    const std::uint64_t extra = w.nodes[2].layout_node;
    const auto again = measure(w, {}, {}, view);
    // The root and the first "k" keep their layout nodes. One created and one removed leave the
    // tree at three nodes, so repeated keys do not make it grow from pass to pass.
    EXPECT_EQ(again.layout.created, 1u);
    EXPECT_EQ(again.layout.removed, 1u);
    EXPECT_FALSE(w.tree.contains(runtime::types::layout_node_id(extra)));
    EXPECT_TRUE(w.tree.contains(runtime::types::layout_node_id(w.nodes[2].layout_node)));
}

TEST(FlattenLayout, GroupMembersAndAspectBoxes) {
    // Lays the window out and returns the results in node list order, so index 0 is the root and
    // its children follow from 1.
    auto lay_out = [](Window& w, float width) {
        w.tree.compute(runtime::types::layout_node_id(w.root), layout::AvailableSpace::definite(width),
                       layout::AvailableSpace::max_content());
        std::vector<layout::Layout> out;
        for (const auto& n : w.nodes)
            out.push_back(w.tree.layout(runtime::types::layout_node_id(n.layout_node)));
        return out;
    };
    auto group = [](el::GroupLayout layout, int members) {
        El g = el::col().width(300);
        g.grouped = el::OptionalFlag::Yes;
        g.group_layout = layout;
        for (int i = 0; i < members; ++i)
            g = std::move(g).child(el::row().height(20));
        return g;
    };
    // A row group shares its width equally.
    Window row;
    measure(row, {}, {}, [&] { return group(el::GroupLayout::Row, 3); });
    auto r = lay_out(row, 300);
    // Three members in a width of 300 get 100 each and start at 0, 100 and 200, although none of
    // them sets a width.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(r[i].size.width, 100.0f) << i;
        EXPECT_EQ(r[i].x, 100.0f * (i - 1)) << i;
    }
    // A column group's members fill its width, stretched.
    Window column;
    measure(column, {}, {}, [&] { return group(el::GroupLayout::Fill, 2); });
    auto c = lay_out(column, 300);
    EXPECT_EQ(c[1].size.width, 300.0f);
    // The second member lies below the first, whose height is 20.
    EXPECT_EQ(c[2].y, 20.0f);
    // A lone member fills its group.
    Window lone;
    measure(lone, {}, {}, [&] { return group(el::GroupLayout::Fill, 1); });
    EXPECT_EQ(lay_out(lone, 300)[1].size.width, 300.0f);

    // An aspect box grows into its maximum size, centred across its parent's axis.
    Window aspect;
    measure(aspect, {}, {}, [] {
        El a = el::row().max_width(Dimension::points(80)).max_height(Dimension::points(40));
        a.cold_mut().aspect = 2.0f;
        return el::col().width(200).height(100).child(std::move(a));
    });
    auto a = lay_out(aspect, 200);
    // The ratio of 2 lets the box reach both maxima, 80 by 40, within a parent of 200 by 100.
    // Centring leaves (200 - 80) / 2 = 60 on the left.
    EXPECT_EQ(a[1].size.width, 80.0f);
    EXPECT_EQ(a[1].x, 60.0f);
    // Both the settings record and the aspect in it are optional, so they are asserted before the
    // next line reads through them.
    ASSERT_TRUE(aspect.nodes[1].settings && aspect.nodes[1].settings->aspect);
    EXPECT_EQ(aspect.nodes[1].settings->aspect->aspect, 2.0f);
}

TEST(FlattenLayout, ImagesFollowTheirPixelRatioAlongOneAxis) {
    auto image_el = [](Dimension w, Dimension h) {
        El e = el::row().width(w).height(h);
        e.extras_mut().image = el::ImageRef{nullptr, nullptr, 0, 400, 200};
        return e;
    };
    struct Case {
        Dimension w, h;
        std::optional<float> ratio;
    };
    // The image is 400 by 200, a ratio of 2. It goes into the style only when exactly one axis is
    // fixed: with none there is nothing to derive from, and with both the size is already settled.
    const Case cases[] = {
        {Dimension::points(100), Dimension::automatic(), 2.0f},
        {Dimension::automatic(), Dimension::points(50), 2.0f},
        {Dimension::automatic(), Dimension::automatic(), std::nullopt},
        {Dimension::points(100), Dimension::points(100), std::nullopt},
    };
    for (const Case& c : cases) {
        Window w;
        measure(w, {}, {}, [&] { return image_el(c.w, c.h); });
        const layout::Style& s = w.tree.style(runtime::types::layout_node_id(w.nodes[0].layout_node));
        EXPECT_EQ(s.aspect_ratio, c.ratio);
        // The node carries a settings record just in the cases where the ratio is in use.
        EXPECT_EQ(static_cast<bool>(w.nodes[0].settings), c.ratio.has_value());
    }
    // A width of 0 with a height of 10 gives a ratio of zero.
    EXPECT_EQ(runtime::flatten::pixel_ratio(el::ImageRef{nullptr, nullptr, 0, 0, 10}), 0.0f);
}

TEST(FlattenHelpers, Fitted) {
    struct Case {
        float ratio, max_width, height, want_w, want_h;
    };
    // At height 100 a ratio of 2 asks for a width of 200, which fits in 300. A limit of 150 cuts
    // the width and the height follows, 150 / 2 = 75. A negative limit ends as an empty box, not a
    // negative size.
    const Case cases[] = {{2, 300, 100, 200, 100}, {2, 150, 100, 150, 75}, {2, -5, 100, 0, 0}};
    for (const Case& c : cases) {
        layout::Style in;
        // These start values show what fitted overwrites: the old ratio is cleared and shrinking
        // is switched off so that the computed size holds, while the grow factor is passed
        // through.
        in.aspect_ratio = 3.0f;
        in.flex_shrink = 1.0f;
        in.flex_grow = 2.0f;
        const layout::Style s = runtime::flatten::fitted(in, c.ratio, c.max_width, c.height);
        EXPECT_EQ(s.size.width, Dimension::points(c.want_w)) << c.max_width;
        EXPECT_EQ(s.size.height, Dimension::points(c.want_h)) << c.max_width;
        EXPECT_FALSE(s.aspect_ratio);
        EXPECT_EQ(s.flex_shrink, 0.0f);
        EXPECT_EQ(s.flex_grow, 2.0f);
        EXPECT_TRUE(s.flex_basis.is_auto());
    }
}

// The first "k" stays. The second cannot become "k#dup1", as a later key already has that name, so
// it gets "k#dup2" and the last one "k#dup3". The returned pairs hold the index and the former key
// of each renamed entry.
TEST(FlattenHelpers, DedupeKeys) {
    std::vector<std::string> keys{"k", "k", "k#dup1", "k"};
    const auto renamed = runtime::flatten::dedupe_keys(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"k", "k#dup2", "k#dup1", "k#dup3"}));
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0], (std::pair<std::size_t, std::string>{1, "k"}));
    EXPECT_EQ(renamed[1], (std::pair<std::size_t, std::string>{3, "k"}));
}

TEST(FlattenHelpers, CollectVirtualInputs) {
    auto input = [](bool focused, bool accessor) {
        El e = el::row().key("field");
        e.input = std::make_unique<el::BoundInput>();
        e.input->edit.focused = focused;
        if (accessor)
            e.input->state_accessor = el::make_handler<int, el::ClickSig>([](int&, quarn::el_tx::Tx&) {});
        return e;
    };
    std::unordered_map<std::string, el::BoundInput> kept;
    // The item's root is named by the list and its index, "list/#4", and adds no segment of its
    // own; the keyed field below it completes the path.
    runtime::flatten::collect_virtual_inputs(el::col().child(el::row()).child(input(true, true)), "list", 4,
                                             false, kept);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.at("list/#4/field").edit.focused);

    kept.clear();
    runtime::flatten::collect_virtual_inputs(el::col().child(input(true, true)), "list", 4, true, kept);
    EXPECT_FALSE(kept.at("list/#4/field").edit.focused); // the focus-clearing flag

    kept.clear();
    // An input is kept only when it is both focused and has a state accessor; each of these two
    // lacks one of them.
    runtime::flatten::collect_virtual_inputs(el::col().child(input(true, false)), "list", 4, false, kept);
    runtime::flatten::collect_virtual_inputs(el::col().child(input(false, true)), "list", 5, false, kept);
    EXPECT_TRUE(kept.empty()); // no accessor; not focused
}

TEST(FlattenDeathTest, LiveTextMustBePlainSingleLine) {
    EXPECT_DEATH(
        {
            Window w;
            measure(w, {}, {}, [] {
                // Wrapping is what breaks the single-line rule here; the live text by itself is
                // set up as the message asks.
                El t = el::text("x");
                t.text_spec_mut().live_text = std::make_shared<const live::LiveText>("x");
                t.text_spec_mut().wrap = true;
                return t;
            });
        },
        "live_text requires plain single-line text; use truncate_fade for overflow");
}

// The node is removed from the tree directly, so the window's own table still pairs the path with
// its id. The second pass must stop with this message rather than go on with an id the tree no
// longer knows.
TEST(FlattenDeathTest, AStaleLayoutNodeStops) {
    EXPECT_DEATH(
        {
            Window w;
            auto view = [] { return el::col().child(el::row()); };
            measure(w, {}, {}, view);
            w.tree.remove(runtime::types::layout_node_id(w.nodes[1].layout_node));
            measure(w, {}, {}, view);
        },
        "stale layout node identifier");
}

} // namespace
