// Clean spans through rebuilds: a memoised subtree that comes back unchanged and settled costs
// the apply phase no scene operation, and whatever moves, animates or starts over is worked on
// again.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/growth/growth.hpp"
#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/place/clean_spans.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/place/targets.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace quarn::runtime::memo_reuse {
inline void PrintTo(const CleanSpan& s, std::ostream* os) {
    *os << "{" << s.start << ", " << s.old_start << ", " << s.length << "}";
}
} // namespace quarn::runtime::memo_reuse

namespace clean_spans_test {

using namespace quarn;
using namespace quarn::runtime;
using el::El;
using memo_reuse::CleanSpan;
namespace props = quarn_motion::scene::props;
namespace key = quarn_motion::scene::key;

// A header `header` high showing `label`, then a memoised card of `rows` rows; with `matched`,
// the card's second row carries a matched id.
struct CardWindow {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    std::string label = "a";
    float header = 20;
    int rows = 4;
    bool matched = false;

    void build(bool fresh = false) {
        el_tx::Tx tx;
        tx.reset = fresh;
        place::measure(rt, tx, [&](cx::Cx&) {
            El card = memo::cached("card", static_cast<std::uint32_t>(rows), [&] {
                El c = el::col().key("card").width(200);
                for (int r = 0; r < rows; ++r) {
                    El row = el::row().height(10).child(el::row().width(20).height(4));
                    if (matched && r == 1)
                        row = std::move(row).matched_id("picked");
                    c = std::move(c).child(std::move(row));
                }
                return c;
            });
            return el::col()
                .child(el::row().key("head").height(header).child(el::text(label)))
                .child(std::move(card));
        });
    }
    std::size_t card() const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path == "#0/card")
                return i;
        ADD_FAILURE() << "no card";
        return 0;
    }
    std::uint64_t id(std::size_t i) const { return rt.nodes.at(i).stamp; }
    std::uint64_t card_nodes() const { return 1 + 2 * static_cast<std::uint64_t>(rows); }
};

TEST(CleanSpans, AnUnchangedMemoisedSubtreeCostsNoSceneOperation) {
    std::vector<std::uint64_t> ops;
    for (const int rows : {3, 40}) {
        CardWindow w;
        w.rows = rows;
        w.build();
        w.build();
        w.label = "b";
        w.build();
        const std::uint64_t c = w.card();
        EXPECT_EQ(w.rt.last_apply.clean_spans, (std::vector<CleanSpan>{{c, c, w.card_nodes()}})) << rows;
        ops.push_back(w.rt.last_apply.scene_ops);
    }
    EXPECT_EQ(ops[0], ops[1]) << "the card's size costs nothing";
    EXPECT_GT(ops[0], 0u) << "the root, the header and its text are worked on";
}

TEST(CleanSpans, ASubtreeHoldingAMatchedElementIsWorkedOnAgain) {
    // Another element may take the matched one's place in any build, so the memoised card that
    // holds it is never clean.
    CardWindow w;
    w.matched = true;
    w.build();
    w.build();
    w.label = "b";
    w.build();
    EXPECT_EQ(w.rt.last_apply.clean_spans, std::vector<CleanSpan>{});
}

TEST(CleanSpans, WhatMovesAnimatesOrStartsOverIsWorkedOnAgain) {
    // Each case changes one thing before the third build; the spans are given from the card's
    // first node on ({offset, length}; none when empty).
    struct Case {
        const char* name;
        std::function<void(CardWindow&)> change;
        bool fresh;
        std::vector<std::pair<std::uint64_t, std::int64_t>> spans; // length -1: the card's whole
    } cases[] = {
        {"nothing", [](CardWindow&) {}, false, {{0, -1}}},
        {"the header grew: the card's root moved, its rows did not",
         [](CardWindow& w) { w.header = 30; },
         false,
         {{1, -2}}},
        {"the header grew while an element travels",
         [](CardWindow& w) {
             w.header = 30;
             w.rt.flights.launched.push_back(w.id(1));
         },
         false,
         {}},
        {"a row animates in the store",
         [](CardWindow& w) {
             props::spring_f32(w.rt.scene, w.id(w.card() + 3), key::OPACITY, 3, 0.5f, 0.3f, 0.0f);
         },
         false,
         {}},
        {"a row animates while the store holds more tracks than nodes",
         [](CardWindow& w) {
             const float rest[1] = {1};
             for (std::uint64_t k = 1; k <= 40; ++k)
                 w.rt.scene.store.ensure(1000000 + k, key::OPACITY, 3, rest, 1);
             props::spring_f32(w.rt.scene, w.id(w.card() + 3), key::OPACITY, 3, 0.5f, 0.3f, 0.0f);
         },
         false,
         {}},
        {"a row keeps the rest track of a group opacity",
         [](CardWindow& w) {
             const float rest[1] = {1};
             w.rt.scene.store.ensure(w.id(w.card() + 3), key::GROUP_REST, 3, rest, 1);
         },
         false,
         {}},
        {"reduced motion switched on", [](CardWindow& w) { w.rt.options.reduced_motion = true; }, false, {}},
        {"a fresh start", [](CardWindow&) {}, true, {}},
    };
    for (const Case& c : cases) {
        CardWindow w;
        w.build();
        w.build();
        c.change(w);
        w.build(c.fresh);
        const std::uint64_t at = w.card();
        std::vector<CleanSpan> want;
        for (const auto& [offset, length] : c.spans)
            want.push_back({at + offset, at + offset,
                            length < 0 ? w.card_nodes() + 1 + static_cast<std::uint64_t>(length)
                                       : static_cast<std::uint64_t>(length)});
        EXPECT_EQ(w.rt.last_apply.clean_spans, want) << c.name;
        // Nothing in a span is handed to the scene, so a moved root must still get its new frame.
        if (!want.empty()) {
            const std::uint64_t root = w.id(at);
            const auto goal = quarn_motion::store::typed::target_rect(w.rt.scene.store, root, key::FRAME);
            EXPECT_EQ(goal ? goal->y : props::value_rect(w.rt.scene, root, key::FRAME).value().y, w.header)
                << c.name;
        }
    }
}

// Memoised rows of a growth element that swapped places glide back from where they were: while
// a row's jump is pending its own range is not clean, though its content is.
TEST(CleanSpans, ARowStillGlidingAfterASwapIsWorkedOn) {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    const auto build = [&](std::vector<std::string> order) {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) {
            El rows = el::col().key("rows").width(100).gap(8).growth(growth::GrowthSpec{});
            for (const std::string& k : order)
                rows = std::move(rows).child(memo::cached(k, std::uint32_t{0}, [&] {
                    return el::col().key(k).height(40).child(el::row().height(10));
                }));
            return el::col().child(std::move(rows));
        });
    };
    build({"a", "b"});
    build({"a", "b"});
    build({"b", "a"});
    // The scene's frames settle; the rows' glides, stepped with the growth tracks, have not.
    rt.scene.set_time(2.0);
    rt.scene.frame();
    build({"b", "a"});
    ASSERT_EQ(rt.nodes.at(2).path, "#0/rows/b");
    EXPECT_EQ(rt.last_apply.clean_spans, (std::vector<CleanSpan>{{3, 3, 1}, {5, 5, 1}}));
}

// A row of a virtual list whose keys were all replaced in this build enters again even when its
// nodes look as they did; a list that kept some key keeps its rows clean. Built by hand: through
// a view, replaced keys give rows new paths and new ids, so this guard is only reached when ids
// survive.
TEST(CleanSpans, RowsOfAListWhoseKeysWereAllReplacedAreNeverClean) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> keys; // key lists, the last set in this build
        bool clean;
    } cases[] = {
        {"every key new in this build", {{"x"}, {"a"}}, false},
        {"one key kept", {{"a"}, {"a", "b"}}, true},
    };
    constexpr std::uint64_t BUILD = 7;
    for (const Case& c : cases) {
        RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
        // The list at #0/list holding row a, which has one child.
        const char* paths[] = {"#0", "#0/list", "#0/list/a", "#0/list/a/#0"};
        std::vector<Node> nodes(4);
        for (std::uint64_t i = 0; i < 4; ++i) {
            Node& n = nodes[i];
            n.stamp = i + 1;
            if (i > 0)
                n.parent = i - 1;
            n.path = paths[i];
            n.layout_cache = layout::Layout{0, 0, {100, 20}, {}, {}};
            quarn_motion::scene::NodeSpec spec;
            if (n.parent)
                spec.parent = *n.parent + 1;
            spec.rect = {0, 0, 100, 20};
            rt.scene.insert_delayed(n.stamp, spec, false, 0);
        }
        std::vector<Node> previous(4);
        for (std::size_t i = 0; i < 4; ++i)
            previous[i] = nodes[i].clone();
        virtual_list::VirtualList& list = rt.scroll.virtual_lists["#0/list"].list;
        for (std::size_t k = 0; k < c.keys.size(); ++k)
            list.set_keys(c.keys[k], BUILD - c.keys.size() + 1 + k, false, 0);
        const memo::ReusedRange reused{2, 2, 2, 1, 0, 1};
        std::vector<CleanSpan> spans;
        place::find_clean_spans(rt, nodes, previous, {&reused, 1}, BUILD, spans);
        const std::vector<CleanSpan> want =
            c.clean ? std::vector<CleanSpan>{{2, 2, 2}} : std::vector<CleanSpan>{};
        EXPECT_EQ(spans, want) << c.name;
    }
}

} // namespace clean_spans_test
