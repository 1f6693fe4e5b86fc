// The element listing's rules: what a text lists (never a secret, a label for a plain text
// element, help only while cut off when it asks so), how far an element is visible, what a
// loop reports, what an element's anchor chain lends it, and the records a text's links add.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "quarn/quarn/el/el_trace.hpp"
#include "quarn/quarn/runtime/elements/elements.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using quarn_motion::looping::LoopPattern;
using quarn_motion::looping::LoopSpec;
using runtime::elements::ElementInfo;

const quarn_motion::sequence::Keyframe KEYS[] = {{{}, 0.0, 0.0f, 0.0f}, {{}, 1.0, 1.0f, 0.0f}};
// Serves as both the title's text and its help. It is too long for 60 points and fits in 400,
// which the cut-off test relies on.
const std::string LONG_TITLE = "Irregular Spanish verbs, past tense";

// A help text shown only while its text is cut off.
el::El when_cut_off(el::El e) {
    // Without this flag a tooltip is listed whether or not the text fits, as "note" shows.
    e.tooltip_flag = true;
    return e;
}

// A 400 × 200 window: two spinning boxes, one playing a sequence; a 50-point clip with "half"
// hanging out of it and "below" wholly under it; texts, labelled boxes and a link.
struct Listing {
    runtime::RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 200, 1};
    // Read by the view on each build, so a new value takes effect only after another build().
    float title_width = 60;

    Listing() { build(); }
    // Lays the scene out, moves the clock on by 1, then finishes the frame. The clock step is what
    // gives the loops a phase above 0: 1 into a spin of 4 is a quarter turn.
    void build() {
        const auto view = [this](runtime::cx::Cx&) {
            const LoopSpec spin{LoopPattern::spin(), 4.0, 0.0};
            const LoopSpec played{LoopPattern::sequence_of(KEYS, 1.0), 4.0, 0.0};
            text::el_text::Link link;
            link.url = "https://example.org/deck";
            // Characters 5 up to, but not including, 9 of "Open deck now": the word "deck".
            link.start = 5;
            link.end = 9;
            return el::col()
                .key("root")
                .width(400)
                .height(200)
                .child(el::row()
                           .key("loops")
                           .height(20)
                           .child(el::col().key("spin").width(20).height(20).looping(spin))
                           .child(el::col().key("sequence").width(20).height(20).looping(played)))
                .child(el_trace::trace_namespace(
                    el::col()
                        .key("clip")
                        .width(200)
                        .height(50)
                        .overflow(layout::Overflow::Clip, layout::Overflow::Clip)
                        .child(el::col().key("half").width(100).height(100).flex(0, 0,
                                                                                 el::Dimension::points(100)))
                        .child(el_trace::trace_namespace(el::col().key("below").width(100).height(20).flex(
                                                             0, 0, el::Dimension::points(20)),
                                                         "Row", "list")),
                    "Deck", "cards"))
                .child(el::text("open sesame").key("password").label("Password").selectable(true))
                .child(el::col().key("caption").role("text").label("Deck name").width(50).height(10))
                .child(el_trace::trace_name(el::col().key("badge").label("New").width(50).height(10),
                                            "New badge"))
                .child(when_cut_off(el::text(LONG_TITLE).key("title").width(title_width).tooltip(LONG_TITLE)))
                .child(el::text("Read more").key("note").tooltip("always"))
                .child(el_trace::trace_name(el::text("Open deck now").key("linked").link(link), "Deck link"))
                .child(el::text("Verbs").key("heading").level(2));
        };
        el_tx::Tx tx;
        runtime::place::measure(rt, tx, view);
        rt.time += 1;
        runtime::finish::finish_frame(rt, 1);
    }
    // Lists the elements afresh on each call, so changes a test makes to the runtime show at once.
    // The reference points into `records`, which the next call refills: copy the record, or the
    // field, to keep it across calls. The first record whose path or key matches wins. A miss
    // fails the test but does not stop it, and hands back the first record.
    const ElementInfo& find(std::string_view path) {
        runtime::elements::elements(rt, records);
        for (const ElementInfo& r : records)
            if (r.path == path || r.key == path)
                return r;
        ADD_FAILURE() << "no element " << path;
        return records.front();
    }
    // Finds by the node's own key, not its path, and returns the live node, so a test can alter
    // the state the listing reads without building again.
    runtime::Node& node(std::string_view key) {
        for (runtime::Node& n : rt.nodes)
            if (n.key == key)
                return n;
        ADD_FAILURE() << "no node " << key;
        return rt.nodes.front();
    }
    // Kept as a member so that what find() returns outlives the call.
    std::vector<ElementInfo> records;
};

// Checks the plain listing first, then hides the same text in two ways: on the text itself and in
// the element's settings. Either one has to hold back the content.
TEST(Elements, TextsListWhatTheElementShowsAndNeverASecret) {
    Listing w;
    EXPECT_EQ(w.find("password").text, "open sesame");
    // "caption" has the role "text" and no text of its own, so its label stands in; "badge" has a
    // label but not that role.
    EXPECT_EQ(w.find("caption").text, "Deck name") << "a text element without text shows its label";
    EXPECT_FALSE(w.find("badge").text) << "any other role lists no text";
    EXPECT_EQ(w.find("badge").label, "New");

    struct Case {
        const char* what;
        void (*conceal)(runtime::Node&);
    };
    const Case cases[] = {
        {"a concealed text", [](runtime::Node& n) { n.text.make_mut().secure = true; }},
        {"a secure element", [](runtime::Node& n) { n.settings.make_mut().secure = true; }},
    };
    for (const Case& c : cases) {
        // A fresh listing for each case, so one way of hiding can't cover for the other.
        Listing s;
        runtime::Node& n = s.node("password");
        c.conceal(n);
        const ElementInfo& e = s.find("password");
        EXPECT_TRUE(e.secure) << c.what;
        EXPECT_FALSE(e.text) << c.what;
        EXPECT_FALSE(e.selected) << c.what;
        EXPECT_EQ(e.label, "Password") << c.what << ": the label stays";
    }
}

TEST(Elements, HelpThatWaitsForACutOffTextShowsOnlyWhileItIsCutOff) {
    Listing w;
    EXPECT_EQ(w.find("title").help, LONG_TITLE) << "60 points hold only the start of it";
    EXPECT_EQ(w.find("note").help, "always");
    // The width alone changes nothing until the scene is laid out again.
    w.title_width = 400;
    w.build();
    EXPECT_FALSE(w.find("title").help) << "it fits";
    EXPECT_EQ(w.find("note").help, "always");
}

// "half" is 100 points high in a clip of 50, so 50 remain. "below" starts 100 points down, where
// 50 - 100 would give a height of -50 if it weren't held at 0.
TEST(Elements, VisibleIsWhatTheClipsLeaveAndATravellingElementIsWhole) {
    Listing w;
    EXPECT_EQ(w.find("half").visible[3], 50.0f) << "cut by its parent";
    const ElementInfo below = w.find("below");
    EXPECT_EQ(below.rect[3], 20.0f);
    EXPECT_EQ(below.visible[3], 0.0f) << "wholly under the clip: empty, never negative";
    // A copy of the array, since the find() below refills the records.
    const std::array<float, 4> rect = w.find("half").rect;
    // Listing the element's stamp as launched is enough to make it count as travelling; its clip
    // is then ignored and `visible` equals the whole `rect`.
    w.rt.flights.launched.push_back(w.node("half").stamp);
    EXPECT_EQ(w.find("half").visible, rect);
}

// Reads both phases with motion on, then switches to reduced motion without building again. The
// clock stands still in between, so the sequence's phase can be compared exactly.
TEST(Elements, UnderReducedMotionOnlyAPlayedSequenceKeepsItsPhaseAndLoopsDoNotMove) {
    Listing w;
    const double spin = *w.find("spin").loop_phase;
    const double sequence = *w.find("sequence").loop_phase;
    EXPECT_GT(spin, 0.0) << "a quarter turn in";
    EXPECT_GT(sequence, 0.0);
    EXPECT_TRUE(runtime::elements::is_moving(w.rt, w.node("spin").stamp)) << "a running loop moves";
    EXPECT_FALSE(runtime::elements::is_moving(w.rt, w.node("badge").stamp));

    w.rt.scene.set_reduced_motion(true);
    EXPECT_EQ(*w.find("spin").loop_phase, 0.0);
    EXPECT_EQ(*w.find("sequence").loop_phase, sequence);
    // An element without a loop has an empty phase, which differs from the 0 a stilled spin
    // reports.
    EXPECT_FALSE(w.find("root").loop_phase) << "no loop, no phase";
    EXPECT_FALSE(runtime::elements::is_moving(w.rt, w.node("spin").stamp));
    EXPECT_FALSE(w.find("spin").moving);
}

// Each case changes the state of "clip" alone and then reads its child "half", to see what is
// passed down, "clip" itself, and "root", to see that nothing is passed up.
TEST(Elements, AnAnchorChainLendsItsGrowthScrollingAndDeclaredMotion) {
    struct Case {
        const char* what;
        void (*set)(runtime::RuntimeCore&, runtime::Node& clip);
        // What "half" is expected to report. `glide` also serves as the expected `moving` of
        // "clip".
        bool moving, glide, scroll;
        std::uint32_t intent;
    };
    const Case cases[] = {
        {"at rest", [](runtime::RuntimeCore&, runtime::Node&) {}, false, false, false, 0},
        {"a growing container",
         [](runtime::RuntimeCore& rt, runtime::Node& clip) { rt.scroll.row_tracks[clip.stamp].goal = 40; },
         false, true, false, 0},
        {"a grow track at rest within 1/128",
         [](runtime::RuntimeCore& rt, runtime::Node& clip) {
             // 1/256 is about 0.004, under the limit of 1/128, about 0.008, so the track counts as
             // settled.
             rt.scroll.row_tracks[clip.stamp].goal = 1.0f / 256;
         },
         false, false, false, 0},
        {"a user scroll",
         [](runtime::RuntimeCore& rt, runtime::Node& clip) {
             rt.scroll.states[clip.stamp].user_scrolled = true;
         },
         false, false, true, 0},
        {"a scroll glide",
         [](runtime::RuntimeCore& rt, runtime::Node& clip) {
             // A running glide marks the child as moving, yet sets neither of its anchor flags and
             // leaves "clip" itself unmoved.
             rt.scroll.states[clip.stamp].glide_y_active = true;
         },
         true, false, false, 0},
        {"a bound opacity and scale",
         [](runtime::RuntimeCore&, runtime::Node& clip) {
             clip.shared = base::Rc<runtime::NodeShared>::make();
             auto& bound = clip.shared.make_mut().bound;
             // Neither binding has a spring of its own, so both count: 4 for opacity and 3 for
             // scale, together 7.
             bound.emplace_back().target = live::Bound::Opacity;
             bound.emplace_back().target = live::Bound::Scale;
         },
         false, false, false, 4 | 3},
        {"a bound offset with its own spring",
         [](runtime::RuntimeCore&, runtime::Node& clip) {
             clip.shared = base::Rc<runtime::NodeShared>::make();
             live::Bound& b = clip.shared.make_mut().bound.emplace_back();
             b.target = live::Bound::Offset;
             // A spring of its own takes the binding out of the intent, so the offset's 1 is not
             // reported and the result is 0.
             b.spring = live::Bound::Spring{0.3f, 0};
         },
         false, false, false, 0},
    };
    for (const Case& c : cases) {
        Listing w;
        c.set(w.rt, w.node("clip"));
        // Copied, because the find() for "clip" below refills the records.
        const ElementInfo half = w.find("half");
        EXPECT_EQ(half.moving, c.moving) << c.what;
        EXPECT_EQ(half.anchor_glide, c.glide) << c.what;
        EXPECT_EQ(half.anchor_scroll, c.scroll) << c.what;
        EXPECT_EQ(half.intent, c.intent) << c.what;
        const ElementInfo clip = w.find("clip");
        // An element's chain starts above it, so the state set on "clip" shows in its child's
        // anchor flags but not in its own.
        EXPECT_FALSE(clip.anchor_glide || clip.anchor_scroll) << c.what << ": not on its own chain";
        EXPECT_EQ(clip.moving, c.glide) << c.what << ": its own growth moves it, its scrolling doesn't";
        EXPECT_EQ(clip.intent, c.intent) << c.what;
        EXPECT_EQ(w.find("root").intent, 0u) << c.what << ": nothing is lent upwards";
    }
}

TEST(Elements, LevelsFocusHighlightsAndBareVirtualLists) {
    Listing w;
    EXPECT_EQ(w.find("heading").level, 2u);
    EXPECT_FALSE(w.find("badge").level);

    // A focus highlight reads as full hover while the focus shows, on the focused element only.
    w.node("badge").focus = base::Rc<el::FocusProps>::make();
    w.node("badge").focus.make_mut().highlight = el::Color{0, 0, 1, 1};
    // The focus names an element by its path, so the bare key "badge" would not match.
    w.rt.focus.key = std::string(w.node("badge").path.view());
    EXPECT_EQ(w.find("badge").hover, 0.0f) << "focus placed by a pointer shows no highlight";
    w.rt.focus.from_hover = true;
    EXPECT_EQ(w.find("badge").hover, 1.0f) << "focus a hover put there shows it";
    w.rt.focus.from_hover = false;
    w.rt.focus.visible = true;
    EXPECT_EQ(w.find("badge").hover, 1.0f);
    // `visible` is still true here, so only the change of element can take the highlight away.
    w.rt.focus.key = std::string(w.node("caption").path.view());
    EXPECT_EQ(w.find("badge").hover, 0.0f);

    // The subscript alone adds an entry under the path, and that entry is what makes "clip" a
    // virtual list to the listing.
    w.rt.scroll.virtual_lists[std::string(w.node("clip").path.view())];
    EXPECT_TRUE(w.find("clip").bare_virtual_list);
    EXPECT_FALSE(w.find("badge").bare_virtual_list) << "not a list";
    w.node("clip").paint.fill = el::Color{1, 1, 1, 1};
    EXPECT_FALSE(w.find("clip").bare_virtual_list) << "it draws a fill";
}

// A name stays with the element it was given to, while class and host come from the nearest
// element up the chain that sets them: "half" takes "Deck" from "clip", but "below" keeps its own
// "Row".
TEST(Elements, TraceNamesAreTheElementsOwnAndTheirNamespaceReachesTheSubtree) {
    Listing w;
    struct Case {
        const char* path;
        // Empty means the record carries no value at all.
        std::optional<std::string_view> name, cls, host;
    };
    const Case cases[] = {
        {"badge", "New badge", std::nullopt, std::nullopt},
        {"caption", std::nullopt, std::nullopt, std::nullopt},
        {"clip", std::nullopt, "Deck", "cards"},
        {"half", std::nullopt, "Deck", "cards"},
        {"below", std::nullopt, "Row", "list"},
        {"linked", "Deck link", std::nullopt, std::nullopt},
        {"root/linked#link-0", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ElementInfo& r = w.find(c.path);
        EXPECT_EQ(r.name, c.name) << c.path;
        EXPECT_EQ(r.cls, c.cls) << c.path;
        EXPECT_EQ(r.host, c.host) << c.path;
    }
}

TEST(Elements, ALinkIsListedAfterTheElementsAndTakesItsTextsFocus) {
    Listing w;
    // The nodes lie in one contiguous array, so the pointer difference is the node's index,
    // compared with the link's parent below.
    const std::size_t i = std::size_t(&w.node("linked") - w.rt.nodes.data());
    w.rt.focus.key = std::string(w.rt.nodes[i].path.view());
    // Both parts are needed: the key picks the text and the index picks the link within it.
    w.rt.focus.link = 0;
    runtime::elements::elements(w.rt, w.records);
    const ElementInfo& text = w.find("linked");
    // The scene has one link, no marks and no text in flight, so the last record is the link's. It
    // is taken after the find() above, which refills the records.
    const ElementInfo& link = w.records.back();
    EXPECT_EQ(link.path, text.path + "#link-0");
    EXPECT_EQ(link.role, "link");
    // A link's key is its target, so looking one up by the key of its text finds the text instead.
    EXPECT_EQ(link.key, "https://example.org/deck");
    EXPECT_EQ(link.text, "deck");
    EXPECT_EQ(link.parent, i);
    EXPECT_TRUE(link.focused);
    EXPECT_FALSE(text.focused) << "the link holds the focus, not its text";
    // The link's box starts after the five characters before it and covers one word of three, so
    // it lies further right and is narrower than its text.
    EXPECT_GT(link.rect[0], text.rect[0]) << "past \"Open \"";
    EXPECT_LT(link.rect[2], text.rect[2]);
}

// A loop or a label doesn't count as drawing: "spin" and "badge" are both blank. Children, a text
// or a fill each take an element off the list.
TEST(Elements, BlankLeavesAreTheChildlessOnesThatDrawNothing) {
    Listing w;
    const auto blank = runtime::elements::blank_leaf_paths(w.rt);
    // The set holds paths, so the key is first turned into its node's path.
    const auto is_blank = [&](std::string_view key) { return blank.contains(w.node(key).path.view()); };
    EXPECT_TRUE(is_blank("spin"));
    EXPECT_TRUE(is_blank("badge"));
    EXPECT_FALSE(is_blank("clip")) << "it has children";
    EXPECT_FALSE(is_blank("password")) << "a text";
    w.node("badge").paint.fill = el::Color{1, 0, 0, 1};
    // Asks for a new set, since `blank` was filled before the fill was given.
    EXPECT_FALSE(runtime::elements::blank_leaf_paths(w.rt).contains(w.node("badge").path.view()));
}

} // namespace
