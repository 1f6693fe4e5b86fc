// The apply phase through rebuilds: unmount keys, frames that conceal a secret, returning
// nodes, colours of rebuilt nodes, word reveal, and where a playground's stage begins.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/place/targets.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;
using quarn_motion::scene::Phase;
namespace props = quarn_motion::scene::props;
namespace key = quarn_motion::scene::key;

// The scene reports a phase as an integer tag, so the enum is cast before the two are compared.
std::uint32_t tag(Phase p) { return static_cast<std::uint32_t>(p); }

// A runtime that lives through several builds. Each call to build hands it a new view, so the
// second and later calls are rebuilds that compare against what the earlier ones left in the
// scene.
struct Window {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};

    void build(const std::function<El()>& view, bool no_animation = false) {
        // Each build gets its own transaction, so skipping animation in one does not carry over to
        // the next.
        el_tx::Tx tx;
        tx.skip_animation = no_animation;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    }
    // A column of keyed rows 20 high, each with an unkeyed child.
    void rows(std::vector<std::string> keys, bool no_animation = false) {
        // The unkeyed child gets the path of its row with "/#0" appended, which lets tests name
        // nodes such as "#0/b/#0".
        build(
            [&] {
                El root = el::col();
                for (const std::string& k : keys)
                    root = std::move(root).child(el::row().key(k).height(20).child(el::row().height(10)));
                return root;
            },
            no_animation);
    }
    // The list also holds nodes that are leaving, so a path can still be found after the view has
    // dropped it.
    std::optional<std::size_t> find(std::string_view path) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path == path)
                return i;
        return std::nullopt;
    }
    // A path that is not in the list throws here instead of yielding a wrong id. The id is the one
    // the scene uses, so tests read it before the rebuild that removes the node.
    std::uint64_t id(std::string_view path) const { return rt.nodes.at(find(path).value()).stamp; }
};

TEST(Apply, TheUnmountKeysDropASubtreeWithoutExit) {
    Window w;
    w.rows({"a", "b", "c"});
    // Both ids are taken now because neither path can be looked up once the subtree is gone.
    const std::uint64_t b = w.id("#0/b"), child = w.id("#0/b/#0");
    // Just the row is named; its child has to go with it.
    w.rt.unmount_keys.insert("#0/b");
    w.rows({"a", "c"});
    EXPECT_FALSE(w.rt.scene.contains(b));
    EXPECT_FALSE(w.rt.scene.contains(child));
    // The set is emptied so that the next removal is an ordinary one.
    w.rt.unmount_keys.clear();
    // Without the key, a removed node leaves with its exit.
    const std::uint64_t c = w.id("#0/c");
    w.rows({"a"});
    EXPECT_EQ(w.rt.scene.phase(c).tag, tag(Phase::Leaving));
}

TEST(Apply, ConcealingARevealedSecretMakesTheWholeFrameInstant) {
    Window w;
    // The flags are captured by value, so the returned view can run after this call has ended.
    const auto view = [](bool revealed, bool with_other) {
        return [=] {
            edit::TextEdit secret("hunter2");
            secret.secure = true;
            secret.revealed = revealed;
            El root = el::col().child(el::text_input(secret, {}).key("pw"));
            if (with_other)
                root = std::move(root).child(el::row().key("other").height(20));
            return root;
        };
    };
    w.build(view(true, true));
    w.build(view(true, true)); // past the first apply
    const std::uint64_t other = w.id("#0/other");
    // This one build conceals the secret and also drops the other row, so the row shows whether
    // the whole frame became instant.
    w.build(view(false, false));
    EXPECT_FALSE(w.rt.scene.contains(other)) << "the other change is instant too: no exit";

    // Concealed both times: an ordinary frame.
    w.build(view(false, true), true);
    // The row came back in a build without animation, so it is settled before the next build
    // removes it.
    const std::uint64_t again = w.id("#0/other");
    // The field is concealed before and after this build, so nothing about it asks for an instant
    // frame.
    w.build(view(false, false));
    EXPECT_EQ(w.rt.scene.phase(again).tag, tag(Phase::Leaving));
}

// A node is caught mid-slide, removed, and brought back before its exit ends. It has to keep its
// id, its present place and a single entry in the node list.
TEST(Apply, AReturningNodeGoesOnFromWhereItWas) {
    Window w;
    w.rows({"a", "x"});
    const std::uint64_t x = w.id("#0/x");
    w.rows({"x"}); // x slides up from 20 to 0
    // After 0.05 s the slide has begun but is not over, which the two assertions on mid confirm;
    // at either end the later checks would prove nothing.
    w.rt.scene.set_time(0.05);
    w.rt.scene.frame();
    const float mid = props::value_rect(w.rt.scene, x, key::FRAME)->y;
    ASSERT_GT(mid, 0.0f);
    ASSERT_LT(mid, 20.0f);
    w.rows({}); // x leaves mid-slide
    ASSERT_EQ(w.rt.scene.phase(x).tag, tag(Phase::Leaving));
    w.rows({"a", "x"}); // back at 20
    // Had the node entered anew, its frame would read 20 at once instead of mid.
    EXPECT_NEAR(props::value_rect(w.rt.scene, x, key::FRAME)->y, mid, 0.01f) << "no jump to its layout rect";
    EXPECT_EQ(quarn_motion::store::typed::target_rect(w.rt.scene.store, x, key::FRAME)->y, 20.0f);
    EXPECT_NE(w.rt.scene.phase(x).tag, tag(Phase::Leaving));
    // The leaving record and the returned node share a path, so keeping both would count 2.
    EXPECT_EQ(
        std::count_if(w.rt.nodes.begin(), w.rt.nodes.end(), [](const Node& n) { return n.path == "#0/x"; }),
        1);
}

// A list 200 high scrolling over 20 rows of 40; a new row goes in before row `at`, and row
// `faded` is drawn at half opacity.
El scrolled_rows(std::optional<int> at, std::optional<int> faded = std::nullopt) {
    El rows = el::col().key("rows").width(200);
    // The loop runs one step past the last row so that a new row can also go in after it, with at
    // = 20.
    for (int r = 0; r <= 20; ++r) {
        if (at && *at == r)
            rows = std::move(rows).child(el::el().key("new").width(200).height(40));
        // An empty faded equals no row number, so then all rows are drawn at full opacity.
        if (r < 20)
            rows = std::move(rows).child(el::el()
                                             .key("r" + std::to_string(r))
                                             .width(200)
                                             .height(40)
                                             .opacity(faded == r ? 0.5f : 1.0f));
    }
    // The fixed flex basis holds the list at 200 while its 20 rows take 800, so the content
    // overflows and can scroll.
    return el::col().child(el::col()
                               .key("list")
                               .width(200)
                               .height(200)
                               .flex(0, 0, el::Dimension::points(200))
                               .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
                               .scroll_y(false)
                               .child(std::move(rows)));
}

// The list scrolled to `scrolled`; the last frame showed the root, the list, its column and the
// rows in the list's window.
void paint_scrolled_rows(Window& w, double scrolled, bool painted = true) {
    // The list is looked up by path, so the view must have been built before this is called.
    w.rt.scroll.states[w.id("#0/list")].y = scrolled;
    w.rt.paint.current = painted;
    w.rt.flags.unseen_presence = painted;
    // The byte count has to match the node list as it stands; the loop below then overwrites the
    // entries of the rows.
    w.rt.paint.on_screen_bytes.assign(w.rt.nodes.size(), 1);
    // Nodes 0, 1 and 2 are the root, the list and its column, so row r is node 3 + r. It spans 40r
    // to 40(r + 1) and is seen when that range meets the window: scrolled to 400, rows 10 to 14
    // are.
    for (int r = 0; r < 20; ++r)
        w.rt.paint.on_screen_bytes[3 + r] = 40.0 * (r + 1) > scrolled && 40.0 * r < scrolled + 200 ? 1 : 0;
    w.rt.paint.opacity.assign(w.rt.nodes.size(), 1.0f);
}

TEST(Apply, ARowAddedWhereNobodySeesItEntersWithoutAnimation) {
    // The window is 200 high and a new row goes in at 40 * at. Unscrolled, at = 20 means 800, far
    // below, while at = 5 means 200, right at the bottom edge. Scrolled to 400, at = 2 means 80,
    // above the window, and at = 11 means 440, inside it.
    struct Case {
        const char* name;
        double scrolled;
        int at;
        // With painted false there is no current record of what showed, so the new row must
        // animate although it is far below.
        bool painted, animates;
    } cases[] = {
        {"far below what shows", 0, 20, true, false},
        {"within 32 points of the bottom edge", 0, 5, true, true},
        {"above what shows, scrolled past", 400, 2, true, false},
        {"where the list is scrolled to", 400, 11, true, true},
        {"no paint since the last apply", 0, 20, false, true},
    };
    for (const Case& c : cases) {
        Window w;
        w.build([] { return scrolled_rows(std::nullopt); });
        // The second build takes the window past its first apply, so the later build is judged as
        // an ordinary change.
        w.build([] { return scrolled_rows(std::nullopt); });
        paint_scrolled_rows(w, c.scrolled, c.painted);
        w.build([&] { return scrolled_rows(c.at); });
        EXPECT_EQ(w.rt.scene.phase(w.id("#0/list/rows/new")).tag,
                  tag(c.animates ? Phase::Entering : Phase::Present))
            << c.name;
    }
}

TEST(Apply, AChangeNobodySeesTakesItsValueAtOnce) {
    // Row 2 spans 80 to 120 and is inside the unscrolled 200-high window; row 15 starts at 600.
    struct Case {
        const char* name;
        int faded;
        bool animates;
    } cases[] = {{"a row in view eases", 2, true}, {"a row far below is simply so", 15, false}};
    for (const Case& c : cases) {
        Window w;
        w.build([] { return scrolled_rows(std::nullopt); });
        w.build([] { return scrolled_rows(std::nullopt); });
        paint_scrolled_rows(w, 0);
        w.build([&] { return scrolled_rows(std::nullopt, c.faded); });
        const std::uint64_t id = w.id("#0/list/rows/r" + std::to_string(c.faded));
        // No time passes after the build, so an animated change still reads its old opacity while
        // an instant one reads exactly 0.5.
        EXPECT_EQ(*props::value<float>(w.rt.scene, id, key::OPACITY) == 0.5f, !c.animates) << c.name;
    }
}

TEST(Apply, ANodeTheLastPaintLeftUnseenLeavesAtOnce) {
    // root, a, a/#0, b, b/#0, c, c/#0: b and its child were scrolled out of view.
    const auto painted = [](Window& w) {
        w.rt.paint.current = true;
        w.rt.flags.unseen_presence = true;
        // One byte per node in list order; the two zeros are b at index 3 and its child at index
        // 4.
        w.rt.paint.on_screen_bytes = {1, 1, 1, 0, 0, 1, 1};
        w.rt.paint.opacity.assign(7, 1.0f);
    };
    Window w;
    w.rows({"a", "b", "c"});
    w.rows({"a", "b", "c"});
    const std::uint64_t b = w.id("#0/b"), c = w.id("#0/c");
    // Marked after both builds, because an apply makes the paint record out of date, as the last
    // check on this window shows.
    painted(w);
    w.rows({"a"});
    EXPECT_FALSE(w.rt.scene.contains(b)) << "unseen: no exit";
    EXPECT_EQ(w.rt.scene.phase(c).tag, tag(Phase::Leaving)) << "seen: its exit plays";
    EXPECT_FALSE(w.rt.paint.current) << "the paint describes the list before the apply";

    // Once an apply changed the list, that paint no longer says which node was seen.
    Window v;
    v.rows({"a", "b", "c"});
    v.rows({"a", "b", "c"});
    painted(v);
    // The order is now root, b, its child, a, its child, so a sits at index 3, where the old bytes
    // hold a 0.
    v.rows({"b", "a", "c"}); // a now sits where b was painted
    const std::uint64_t va = v.id("#0/a");
    v.rows({"b"});
    // Reading the old bytes by index would take a for unseen and drop it without an exit.
    EXPECT_EQ(v.rt.scene.phase(va).tag, tag(Phase::Leaving));
}

// The colour of a fill is drawn from the node until it first changes with animation, and that
// change has to start from the colour of the build before it.
TEST(Apply, ARebuiltNodesNewFillStartsFromTheOldOne) {
    Window w;
    const el::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    const auto view = [](el::Color c) {
        return [=] { return el::col().child(el::row().key("a").height(20).fill(c)); };
    };
    w.build(view(red));
    const std::uint64_t a = w.id("#0/a");
    w.build(view(red));
    EXPECT_FALSE(w.rt.scene.store.find(a, key::FILL_COLOR)) << "an unchanged fill makes no track";
    // With neither a track nor an animation, the new colour stays in the node record, and the next
    // build finds blue there as the previous fill.
    w.build(view(blue), true);
    EXPECT_FALSE(w.rt.scene.store.find(a, key::FILL_COLOR)) << "an instant change is drawn from the node";
    w.build(view(red));
    // Read before any time passes, so this is the start of the spring: full blue and no red, while
    // the target is already red.
    const auto now = props::value_color(w.rt.scene, a, key::FILL_COLOR);
    ASSERT_TRUE(now);
    EXPECT_NEAR(now->b, 1.0f, 1e-4f) << "from blue, the fill drawn last";
    EXPECT_NEAR(now->r, 0.0f, 1e-4f);
    EXPECT_NEAR(quarn_motion::store::typed::target_color(w.rt.scene.store, a, key::FILL_COLOR)->r, 1.0f,
                1e-4f);
}

// One sequence of builds runs for both properties: at rest, away, back to rest, an instant jump,
// and a first build that is already away from rest.
TEST(Apply, AnOwnScaleOrTurnMakesATrackOnlyOnceItLeavesItsRest) {
    struct Case {
        const char* what;
        quarn_motion::scene::PropKey key;
        // A plain function pointer is enough because the setters below capture nothing.
        El (*set)(El, float);
        float rest, away, further;
    };
    const Case cases[] = {
        {"scale", key::OWN_SCALE, [](El e, float v) { return std::move(e).scale(v); }, 1, 2, 3},
        {"turn", key::ROTATION, [](El e, float v) { return std::move(e).rotation(v); }, 0, 0.5f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = [&](float v) {
            // The case is captured by reference and outlives the view, since both live within one
            // turn of the loop; v is copied.
            return [&c, v] { return el::col().child(c.set(el::row().key("a").height(20), v)); };
        };
        const auto track = [&](Window& w) { return w.rt.scene.store.find(w.id("#0/a"), c.key).has_value(); };
        const auto target = [&](Window& w) {
            return quarn_motion::store::typed::target_f32(w.rt.scene.store, w.id("#0/a"), c.key);
        };
        const auto value = [&](Window& w) { return props::value_f32(w.rt.scene, w.id("#0/a"), c.key); };

        Window w;
        w.build(view(c.rest));
        w.build(view(c.rest));
        // Two builds at rest show that a rebuild does not create the track either.
        EXPECT_FALSE(track(w)) << "at rest with no history";

        // Away from rest: the change starts from rest and animates.
        w.build(view(c.away));
        // No time has passed, so the value is still the rest value written as the start, while the
        // target has moved on.
        EXPECT_EQ(value(w), c.rest);
        EXPECT_EQ(target(w), c.away);

        // Back to rest: the track animates there from where it is and stays until it rests.
        w.rt.scene.set_time(1.0);
        // The frame brings the tracks up to the time just set; a second is long enough for the
        // spring to settle near its target.
        w.rt.scene.frame();
        ASSERT_NEAR(*value(w), c.away, 1e-3f);
        w.build(view(c.rest));
        // A value back at rest must not drop the track, or the element would jump there.
        ASSERT_TRUE(track(w));
        EXPECT_EQ(target(w), c.rest);
        EXPECT_NEAR(*value(w), c.away, 1e-3f) << "no jump back";
        w.rt.scene.set_time(2.0);
        w.rt.scene.frame();
        // A missing track reads as the rest value, so the check holds whether or not the scene has
        // dropped it.
        EXPECT_NEAR(value(w).value_or(c.rest), c.rest, 1e-3f) << "it arrives (a rested track may go)";

        // An instant frame, and a first apply, set the value at once.
        w.build(view(c.further), true);
        EXPECT_EQ(value(w), c.further);
        Window first;
        first.build(view(c.away));
        // On its first build the node was not in the scene before, so the value is not animated up
        // from rest.
        EXPECT_EQ(value(first), c.away);
    }
}

TEST(Apply, NewWordsAreRevealedOneAfterAnother) {
    EXPECT_DOUBLE_EQ(place::reveal_interval(24, false), 0.0055);
    EXPECT_DOUBLE_EQ(place::reveal_interval(40, false), 0.0055);
    // 0.02 - 0.0145 / 24 is about 0.0194, a little under the 0.02 that would apply with nothing
    // pending.
    EXPECT_NEAR(place::reveal_interval(1, false), 0.0194, 0.0001);
    EXPECT_EQ(place::reveal_interval(24, true), 0.0);
    struct Starts {
        const char* text;
        std::uint32_t from;
        std::vector<std::uint32_t> starts;
    } starts[] = {
        {"ab  cd\tef", 0, {0, 4, 7}},          {"  hello  big world", 0, {2, 9, 13}},
        {"  hello  big world", 3, {3, 9, 13}}, // the rest of a cut word is a word of its own
        {"  hello  big world", 7, {9, 13}},    {"ab ", 3, {}},
    };
    for (const Starts& c : starts)
        EXPECT_EQ(place::word_starts(c.text, c.from), c.starts) << c.text << " from " << c.from;

    Window w;
    const auto view = [](std::string s) {
        return [=] { return el::col().child(el::text(s).key("t").reveal(1)); };
    };
    // Two builds make "go" text that is already shown, so its word is not among the 24 expected
    // below.
    w.build(view("go"));
    w.build(view("go"));
    std::string words = "go";
    // Adds " w0" to " w23", exactly the 24 words at which the interval reaches its lowest value.
    for (int i = 0; i < 24; ++i)
        words += " w" + std::to_string(i);
    w.build(view(words));
    const WordReveal& r = w.rt.word_reveals.at(w.id("#0/t"));
    ASSERT_EQ(r.words.size(), 24u);
    // All 24 words come from one build, so each follows the one before by the same interval.
    for (std::size_t k = 1; k < r.words.size(); ++k)
        EXPECT_NEAR(r.words[k].second - r.words[k - 1].second, 0.0055, 1e-9);
    // The whole text counts as handled once its words are scheduled, even though most have yet to
    // appear.
    EXPECT_EQ(r.revealed, words.size());

    w.build(view("go w0"));
    // The entry is looked up anew after the rebuild rather than trusting the earlier reference.
    const WordReveal& shorter = w.rt.word_reveals.at(w.id("#0/t"));
    EXPECT_TRUE(shorter.words.empty()) << "a shorter text shows whole";
    EXPECT_EQ(shorter.revealed, 5u);

    // Streamed in the middle of a word: its rest comes in as the next word.
    w.build(view("go w0 stre"));
    // "stre" covers bytes 6 to 9, so the next build continues at byte 10 with "aming", and "on"
    // starts at 16.
    w.build(view("go w0 streaming on"));
    std::vector<std::uint32_t> scheduled;
    for (const auto& [start, at] : w.rt.word_reveals.at(w.id("#0/t")).words)
        scheduled.push_back(start);
    // The 6 comes from the build before: words already scheduled stay when more text arrives.
    EXPECT_EQ(scheduled, (std::vector<std::uint32_t>{6, 10, 16}));
}

// The number may carry one plus sign but no minus and no trailing letters. 4294967295 is the
// largest value 32 bits hold, and one more is refused.
TEST(Apply, StageKeysTakeDigitsThatFitInThirtyTwoBits) {
    const struct {
        const char* key;
        bool stage;
    } cases[] = {
        {"playground-stage-7", true},          {"playground-stage-+7", true},
        {"playground-stage-4294967295", true}, {"playground-stage-", false},
        {"playground-stage-+", false},         {"playground-stage-7a", false},
        {"playground-stage--7", false},        {"playground-stage-4294967296", false},
        {"playground-stages-7", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(place::is_stage_key(c.key), c.stage) << c.key;

    Window w;
    runtime::cx::StoryStates stage;
    // Pointing the runtime at story states makes it a playground, for which the builds below look
    // up where the stage begins.
    w.rt.playground = &stage;
    const auto view = [](const char* stage_key) {
        return [=] {
            return el::col()
                .child(el::row().key("playground-margin").child(el::row().key("m")))
                .child(el::row().key(stage_key).child(el::row().key("shown")));
        };
    };
    w.build(view("playground-stage-+2"));
    // The margin stands before the stage in the view, so its child comes first in the node list
    // and is the one chosen.
    EXPECT_EQ(w.rt.playground_stage, *w.find("#0/playground-margin/m")) << "under the margin comes first";
    w.build(
        [] { return el::col().child(el::row().key("playground-stage-+2").child(el::row().key("shown"))); });
    // With no margin, the first node under the stage itself is chosen.
    EXPECT_EQ(w.rt.playground_stage, *w.find("#0/playground-stage-+2/shown"));
    w.build(
        [] { return el::col().child(el::row().key("playground-stage-x").child(el::row().key("shown"))); });
    // "playground-stage-x" is no stage key and there is no margin, so the index is 0.
    EXPECT_EQ(w.rt.playground_stage, 0u);
}

} // namespace
