// Virtual stacks through the measure step: only the window of a long list mounts, the pass runs
// again when rows measure shorter than assumed, the row on screen stays put when rows are
// inserted above it, pinned lists follow their end, misuse stops the program, and repeated row
// keys are renamed and reported.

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

constexpr const char* SCROLL = "#0/scroll";
constexpr const char* LIST = "#0/scroll/list";

// A 400 x 600 window whose root is a scroll viewport (key "scroll") holding one virtual stack
// (key "list") over `keys`, rows `height(i)` high, 40 assumed.
struct Window {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 600, 1};
    std::vector<std::string> keys;
    std::function<float(std::size_t)> height = [](std::size_t) { return 40.0f; };
    bool follow_bottom = false;
    float pad_top = 0, pad_bottom = 0; // the stack's declared paddings
    bool shown = true;                 // false: the viewport holds a plain row instead
    float above = -1;                  // 0 or more: the stack lies in a card ("card") this far down

    static std::vector<std::string> numbered(std::size_t n, std::string_view prefix = "r") {
        std::vector<std::string> k;
        k.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            k.push_back(std::string(prefix) + std::to_string(i));
        return k;
    }

    void build(el_tx::Tx tx = {}) {
        place::measure(rt, tx, [this](cx::Cx&) {
            el::VirtualRows rows;
            rows.count = keys.size();
            rows.key = [this](std::size_t i) { return keys[i]; };
            rows.build = [this](std::size_t i) { return el::row().height(height(i)); };
            El list = el::col().key("list").virtual_rows(std::move(rows), 40).growth(growth::GrowthSpec{});
            list.style.padding.top = layout::Dimension::points(pad_top);
            list.style.padding.bottom = layout::Dimension::points(pad_bottom);
            if (above >= 0)
                list = el::col()
                           .key("card")
                           .padding(0, 0, above, 20)
                           .child(el::row().key("head").height(10))
                           .child(std::move(list))
                           .child(el::row().key("foot").height(30));
            return el::col().child(el::col()
                                       .key("scroll")
                                       .height(600)
                                       .scroll_y(follow_bottom)
                                       .child(shown ? std::move(list) : el::row().key("plain").height(10)));
        });
    }
    std::optional<std::size_t> find(std::string_view path) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path == path)
                return i;
        return std::nullopt;
    }
    const Node& node(std::string_view path) const { return rt.nodes.at(find(path).value()); }
    scroll::ScrollState& scroll() { return rt.scroll.states[rt.key_ids.at(SCROLL)]; }
    // The mounted rows' keys, in order (rows still leaving, appended after the built nodes,
    // left out).
    std::string list_path() const { return above >= 0 ? "#0/scroll/card/list" : LIST; }
    std::vector<std::string> mounted() const {
        const std::size_t s = find(list_path()).value();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < rt.last_build.node_count; ++i)
            if (rt.nodes[i].parent == s)
                out.push_back(*rt.nodes[i].key);
        return out;
    }
    // Whether the mounted rows reach across the viewport at scroll offset `y`.
    bool covers(float y) const {
        const std::size_t s = find(list_path()).value();
        const float top = node(SCROLL).rect.y + y, bottom = top + 600;
        float first = 1e30f, last = -1e30f;
        for (const Node& n : rt.nodes) {
            if (n.parent != s)
                continue;
            first = std::min(first, n.rect.y);
            last = std::max(last, n.rect.bottom());
        }
        return first <= top && last >= bottom;
    }
};

TEST(VirtualStack, OnlyTheWindowOfTenThousandRowsMounts) {
    Window w;
    w.keys = Window::numbered(10000);
    w.build();
    const std::vector<std::string> rows = w.mounted();
    // The 15 visible rows and 8 more that first reach half a viewport below them.
    ASSERT_EQ(rows.size(), 23u);
    EXPECT_EQ(rows.front(), "r0");
    EXPECT_EQ(rows.back(), "r22");
    EXPECT_EQ(w.rt.build_stats.last_iterations, 1u);
    const Node& stack = w.node(LIST);
    EXPECT_EQ(stack.rect.height, 400000.0f) << "padding stands in for the unmounted rows";
    EXPECT_LT(w.rt.nodes.size(), 30u);

    // Scrolled to the middle, the window follows.
    w.scroll().y = 200000;
    w.build();
    EXPECT_TRUE(w.covers(static_cast<float>(w.scroll().y)));
    EXPECT_LT(w.mounted().size(), 60u);
    EXPECT_EQ(w.node(LIST + std::string("/r5000")).rect.y, w.node(LIST).rect.y + 200000);
}

// A stack inside a card in the viewport's content (below the card's padding and a heading,
// above its foot) mounts only the rows in view, counted from where it starts.
TEST(VirtualStack, AStackDeeperInTheViewportsContentMountsItsWindow) {
    Window w;
    w.above = 300;
    w.keys = Window::numbered(10000);
    w.build();
    std::vector<std::string> rows = w.mounted();
    // The viewport's window, as it would be for a stack at the top (where the stack lies is
    // known once it is laid out).
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "r0");
    EXPECT_LT(rows.size(), 30u);
    EXPECT_EQ(w.node("#0/scroll/card/foot").rect.y, w.node("#0/scroll/card/list").rect.bottom());

    w.scroll().y = 200310;
    w.build();
    EXPECT_TRUE(w.covers(static_cast<float>(w.scroll().y)));
    rows = w.mounted();
    EXPECT_LT(rows.size(), 60u);
    EXPECT_EQ(w.node("#0/scroll/card/list/r5000").rect.y, w.node("#0/scroll/card/list").rect.y + 200000);
}

TEST(VirtualStack, TheRowsOfAReplacedListEnterWhileTheOldOnesLeave) {
    Window w;
    w.keys = Window::numbered(100, "old");
    w.build();
    w.build();
    const std::uint64_t old = w.node(LIST + std::string("/old0")).stamp;
    w.keys = Window::numbered(100, "new");
    w.build();
    const Node& row = w.node(LIST + std::string("/new0"));
    EXPECT_FALSE(row.flags.quiet_mount);
    EXPECT_EQ(w.rt.scene.phase(row.stamp).tag,
              static_cast<std::uint32_t>(quarn_motion::scene::Phase::Entering));
    EXPECT_TRUE(w.rt.scene.store.is_node_animating(row.stamp)) << "its enter animation plays";
    EXPECT_EQ(w.rt.scene.phase(old).tag, static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving));
}

TEST(VirtualStack, RowsShorterThanAssumedTakeAnotherIteration) {
    Window w;
    w.keys = Window::numbered(10000);
    w.height = [](std::size_t) { return 20.0f; };
    w.build();
    EXPECT_EQ(w.rt.build_stats.last_iterations, 2u) << "23 rows of 20 leave the viewport's bottom bare";
    EXPECT_TRUE(w.covers(0));

    // In the middle the offset follows the anchor row as the rows above it shrink.
    w.scroll().y = 200000;
    w.build();
    EXPECT_GE(w.rt.build_stats.last_iterations, 2u);
    EXPECT_TRUE(w.covers(static_cast<float>(w.scroll().y)));
}

TEST(VirtualStack, AnInsertionAboveKeepsTheFirstVisibleRowInPlace) {
    Window w;
    w.keys = Window::numbered(10000);
    w.build();
    w.scroll().y = 4000; // row 100 at the top
    w.build();
    const auto on_screen = [&](std::string_view key) {
        return w.node(LIST + std::string("/") + std::string(key)).rect.y - w.node(SCROLL).rect.y -
               static_cast<float>(w.scroll().y);
    };
    ASSERT_EQ(on_screen("r100"), 0.0f);
    std::vector<std::string> grown = Window::numbered(5, "new");
    grown.insert(grown.end(), w.keys.begin(), w.keys.end());
    w.keys = std::move(grown);
    w.build();
    EXPECT_EQ(w.scroll().y, 4200.0);
    EXPECT_EQ(on_screen("r100"), 0.0f);
}

TEST(VirtualStack, APinnedListFollowsAppends) {
    Window w;
    w.follow_bottom = true;
    w.keys = Window::numbered(1000);
    w.build();
    EXPECT_EQ(w.mounted().back(), "r999");
    EXPECT_FALSE(w.rt.scroll.virtual_lists.at(LIST).list.anchor) << "a pinned list keeps no anchor";
    for (std::size_t i = 1000; i < 1010; ++i)
        w.keys.push_back("r" + std::to_string(i));
    w.build();
    EXPECT_EQ(w.mounted().back(), "r1009");
    EXPECT_GE(w.mounted().size(), 32u) << "at least the last 32 rows stay mounted";
}

TEST(VirtualStack, AFreshStartPinsAViewportThatFollowsItsBottom) {
    Window w;
    w.follow_bottom = true;
    w.keys = Window::numbered(1000);
    w.build();
    w.scroll().pinned = 0; // scrolled away from the end
    w.scroll().y = 0;
    w.build();
    EXPECT_EQ(w.mounted().front(), "r0");
    el_tx::Tx fresh;
    fresh.reset = true;
    w.build(fresh);
    EXPECT_EQ(w.mounted().back(), "r999");
}

TEST(VirtualStack, HeightsThatNeverSettleStopAtTheNinthIteration) {
    Window w;
    w.keys = Window::numbered(2000);
    // Every iteration measures the rows at half the height of the one before.
    w.height = [&w](std::size_t) {
        const auto shift = std::min<std::uint64_t>(w.rt.build_stats.iterations, 5);
        return static_cast<float>(40 >> shift);
    };
    w.pad_top = 7;
    w.pad_bottom = 9;
    w.build();
    EXPECT_EQ(w.rt.build_stats.last_iterations, place::MOUNT_ALL_FROM);
    EXPECT_EQ(w.mounted().size(), 2000u) << "the last iteration mounts every row";
    const Node& stack = w.node(LIST);
    EXPECT_EQ(stack.layout_cache->padding.top, 7.0f) << "as declared: no rows above to stand for";
    EXPECT_EQ(stack.layout_cache->padding.bottom, 9.0f);
}

TEST(VirtualStack, ARepeatedPassMountsTheWholeKeepRange) {
    // Two lists side by side: the second's rows measure half the estimate, so the pass runs
    // again, and the first, whose rows were right, then mounts every row whose top lies within
    // three viewports below its offset.
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 600, 1};
    const auto list = [](const char* key, float height) {
        el::VirtualRows rows;
        rows.count = 10000;
        rows.key = [](std::size_t i) { return "r" + std::to_string(i); };
        rows.build = [height](std::size_t) { return el::row().height(height); };
        return el::col()
            .key(std::string(key) + "-scroll")
            .width(200)
            .height(600)
            .scroll_y(false)
            .child(el::col().key(key).virtual_rows(std::move(rows), 40).growth(growth::GrowthSpec{}));
    };
    el_tx::Tx tx;
    place::measure(rt, tx,
                   [&](cx::Cx&) { return el::row().child(list("right", 40)).child(list("short", 20)); });
    ASSERT_EQ(rt.build_stats.last_iterations, 2u);
    const auto& right = rt.scroll.virtual_lists.at("#0/right-scroll/right").list;
    EXPECT_EQ(right.start, 0u);
    EXPECT_EQ(right.end, 45u) << "rows 0 to 44: tops below 1,800 points";
}

TEST(VirtualStack, APinnedListOfShortRowsRunsAgainUntilTheyFillTheViewport) {
    Window w;
    w.follow_bottom = true;
    w.keys = Window::numbered(400);
    w.height = [](std::size_t) { return 5.0f; };
    w.build();
    EXPECT_GT(w.rt.build_stats.last_iterations, 1u);
    EXPECT_LT(w.rt.build_stats.last_iterations, place::MOUNT_ALL_FROM) << "without mounting every row";
    const std::vector<std::string> rows = w.mounted();
    EXPECT_EQ(rows.back(), "r399");
    EXPECT_GE(rows.size() * 5, 600u) << rows.size() << " rows mounted";
}

TEST(VirtualStack, AStackThatLeftTheTreeAsksForNoOtherPass) {
    Window w;
    w.keys = Window::numbered(10000);
    w.build();
    const auto& list = w.rt.scroll.virtual_lists.at(LIST).list;
    const std::size_t start = list.start, end = list.end;
    w.scroll().y = 200000; // far past the rows it mounted
    w.shown = false;
    w.build();
    EXPECT_EQ(w.rt.build_stats.last_iterations, 1u);
    EXPECT_EQ(list.start, start) << "its window stays as the last pass chose it";
    EXPECT_EQ(list.end, end);
}

TEST(VirtualStack, ARepeatedRowKeyIsRenamedAndReported) {
    Window w;
    w.rt.diagnostics.emplace();
    w.keys = {"a", "b", "a", "q\"x", "q\"x"};
    w.build();
    EXPECT_EQ(w.mounted(), (std::vector<std::string>{"a", "b", "a#dup1", "q\"x", "q\"x#dup1"}));
    ASSERT_EQ(w.rt.diagnostics->size(), 2u);
    EXPECT_EQ(w.rt.diagnostics->at(0),
              "duplicate virtual row key \"a\" under \"#0/scroll/list\"; give rows unique keys");
    EXPECT_EQ(w.rt.diagnostics->at(1),
              "duplicate virtual row key \"q\\\"x\" under \"#0/scroll/list\"; give rows unique keys");

    // Without a diagnostics list: standard error, once per key however often it repeats.
    Window quiet;
    quiet.keys = {"once-per-thread", "once-per-thread"};
    ::testing::internal::CaptureStderr();
    quiet.build();
    quiet.keys.push_back("r");
    quiet.build();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "quarn: duplicate virtual row key \"once-per-thread\"";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
}

// Misuse of the stack's builders stops the program with its message.
struct Misuse {
    const char* name;
    std::function<El()> view;
    const char* message;
};

El stack_of(El stack, bool in_scroll = true) {
    El parent = el::col().key("scroll").height(600);
    if (in_scroll)
        parent = std::move(parent).scroll_y(false);
    return el::col().child(std::move(parent).child(std::move(stack)));
}

el::VirtualRows three_rows() {
    el::VirtualRows rows;
    rows.count = 3;
    rows.key = [](std::size_t i) { return "r" + std::to_string(i); };
    rows.build = [](std::size_t) { return el::row().height(10); };
    return rows;
}

TEST(VirtualStackDeathTest, MisuseStopsWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<Misuse> cases = {
        {"no growth", [] { return stack_of(el::col().key("list").virtual_rows(three_rows(), 40)); },
         "`.virtualize\\(..\\)` at #0/scroll/list needs `.growth\\(GrowthSpec\\)` on the same element"},
        {"not in a scroll viewport",
         [] {
             return stack_of(
                 el::col().key("list").virtual_rows(three_rows(), 40).growth(growth::GrowthSpec{}), false);
         },
         "virtual stack must lie inside a scroll viewport"},
        {"padding in percent",
         [] {
             El e = el::col().key("list").virtual_rows(three_rows(), 40).growth(growth::GrowthSpec{});
             e.style.padding.top = layout::Dimension::percent(0.1f);
             return stack_of(std::move(e));
         },
         "virtual stack padding must be in points"},
        {"rows and children",
         [] {
             return stack_of(el::col()
                                 .key("list")
                                 .virtual_rows(three_rows(), 40)
                                 .growth(growth::GrowthSpec{})
                                 .child(el::row().key("extra")));
         },
         "`.virtual_rows\\(..\\)` at #0/scroll/list builds its own rows; it takes no children"},
        {"a row without a key",
         [] {
             return stack_of(el::col()
                                 .key("list")
                                 .virtualize(40)
                                 .growth(growth::GrowthSpec{})
                                 .child(el::row().key("a"))
                                 .child(el::row()));
         },
         "virtual rows require stable keys"},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                Window w;
                el_tx::Tx tx;
                place::measure(w.rt, tx, [&](cx::Cx&) { return c.view(); });
            },
            c.message);
    }
}

} // namespace
