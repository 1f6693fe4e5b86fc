/*
 * Checks how links and marked ranges in laid-out text become boxes, how a point or a selector
 * finds them, and how activating a link reaches its handler. Each test gets its own runtime built
 * from the one view below and looks its nodes up by key. Several tests then change a node or its
 * cached text in place and ask again, so the later answer reflects that change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// The end is exclusive: 0 to 3 in "one two three" covers "one", and 3 to 8 in "go there" covers
// "there".
text::el_text::Link link_to(const char* url, std::uint32_t start, std::uint32_t end) {
    text::el_text::Link l;
    l.url = url;
    l.start = start;
    l.end = end;
    return l;
}

text::span::TextHighlight mark(const char* key, std::uint32_t start, std::uint32_t end) {
    text::span::TextHighlight h = text::span::TextHighlight::make(start, end, {1, 1, 0, 0.3f});
    h.key = key;
    return h;
}

// "wrapped": a narrow wrapping text whose second link spans a line break; "centred": one line,
// centred in a wide box; both with link handlers that record the target.
el::El view(const Calls&) {
    auto on_link = [](Calls& c, const std::string& target, el_tx::Tx&) {
        c.lines.push_back("link " + target);
    };
    // The point's x is cut to an int so that the recorded line has no decimals: 12 gives
    // "secondary first 12", where a float would give "12.000000".
    auto on_secondary = [](Calls& c, const std::string& target, el::PointF p, el_tx::Tx&) {
        c.lines.push_back("secondary " + target + " " + std::to_string(static_cast<int>(p.x)));
    };
    // The order of these calls matters. The tests refer to links and marks by index: "first" is
    // link 0 and "across" link 1, "found" is mark 0 and "other" mark 1.
    return el::col()
        .key("root")
        .child(el::text("one two three four five six seven eight")
                   .key("wrapped")
                   .wrap()
                   .width(90)
                   .link(link_to("first", 0, 3))
                   .link(link_to("across", 4, 30))
                   .text_highlight(mark("found", 8, 26)) // "three four five six": across a line break
                   .text_highlight(mark("other", 0, 3))
                   .on_link<Calls>(on_link)
                   .on_link_secondary<Calls>(on_secondary))
        .child(el::text("go there")
                   .key("centred")
                   .align(el::TextAlign::Centre)
                   .width(300)
                   .link(link_to("there", 3, 8)))
        .child(el::el().key("box").width(40).height(20));
}

class Links : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(view); }
    RuntimeCore& core() { return rt->core(); }
    // A missing key marks the test as failed but does not stop it: the 0 returned lets the checks
    // that follow run against the first node.
    std::size_t node(std::string_view key) {
        for (std::size_t i = 0; i < core().nodes.size(); ++i)
            if (core().nodes[i].key && *core().nodes[i].key == key)
                return i;
        ADD_FAILURE() << key;
        return 0;
    }
    std::vector<links::LinkBox> boxes(std::size_t i) {
        return links::link_boxes(core(), i, core().nodes[i].rect);
    }
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Links, AWrappedLinkHasABoxPerLineAndEitherFindsIt) {
    const std::size_t w = node("wrapped");
    std::vector<links::LinkBox> across;
    for (const auto& b : boxes(w))
        if (b.index == 1)
            across.push_back(b);
    // Must stop the test on failure, because across[1] is read next.
    ASSERT_GE(across.size(), 2u);
    EXPECT_LT(across[0].rect.y, across[1].rect.y); // a line further down
    for (const auto& b : across) {
        // The centre of a box is well clear of its edges, so rounding cannot move the point out of
        // it.
        const float x = (b.rect.x + b.rect.right()) / 2, y = (b.rect.y + b.rect.bottom()) / 2;
        EXPECT_EQ(links::link_at(core(), w, x, y), 1u);
    }
    // The right edge of the first link's box is outside it.
    const auto first = boxes(w).front();
    ASSERT_EQ(first.index, 0u);
    // Compared with 0 rather than with no result, since a neighbouring link may begin at that very
    // edge.
    EXPECT_NE(links::link_at(core(), w, first.rect.right(), (first.rect.y + first.rect.bottom()) / 2), 0u);
}

TEST_F(Links, ACentredLineMovesItsBoxesByTheWholePixelWidth) {
    const std::size_t c = node("centred");
    const auto centred = boxes(c);
    ASSERT_EQ(centred.size(), 1u);
    // Only the alignment changes, while the cached layout stays as it was. The start-aligned boxes
    // then serve as the baseline, and subtracting them cancels the node's own x.
    core().nodes[c].text.make_mut().align = el::TextAlign::Start;
    const auto start = boxes(c);
    const auto* layout =
        static_cast<const text::text_system::Layout*>(core().nodes[c].text_cache->layout.get());
    const auto& r = core().nodes[c].rect;
    // The width is rounded up in device pixels before it is scaled to points. A layout 61.2 pixels
    // wide at scale 2 counts as 62 / 2 = 31 points, so in a box of 300 the line moves by (300 -
    // 31) / 2 = 134.5; without the rounding it would be 134.7.
    const float width = std::ceil(layout->width()) / core().pixel_scale;
    EXPECT_FLOAT_EQ(centred[0].rect.x - start[0].rect.x, (r.width - width) / 2);
}

TEST_F(Links, ALinkInTheElidedMiddleIsNeitherBoxedNorProbed) {
    const std::size_t c = node("centred");
    // The cache is copied and the node pointed at the copy, so another holder of the old cache
    // sees no change.
    auto cache = std::make_shared<types::TextCache>(*core().nodes[c].text_cache);
    // The link covers 3 to 8, which lies wholly within the elided 2 to 8.
    cache->elided = std::array<std::uint32_t, 2>{2, 8}; // "go" + "…": the link's text is gone
    core().nodes[c].text_cache = cache;
    EXPECT_TRUE(boxes(c).empty());
    EXPECT_EQ(links::link_probe(core(), "there"), std::nullopt);
}

TEST_F(Links, ActivationRunsTheHandlerWithTheTargetAndLogsIt) {
    // Set before the activations, because the event log is compared below.
    core().log_events = true;
    const std::string path(core().nodes[node("wrapped")].path.view());
    el_tx::Tx cx;
    EXPECT_TRUE(links::activate_link(core(), path, 1, cx));
    EXPECT_TRUE(links::activate_link_secondary(core(), path, 0, {12, 3}, cx));
    EXPECT_FALSE(links::activate_link(core(), path, 2, cx)); // no third link
    EXPECT_FALSE(links::activate_link(core(), "root/gone", 0, cx));
    // Two lines from four calls: the two refused activations must leave nothing behind, neither
    // here nor in the event log.
    EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"link across", "secondary first 12"}));
    EXPECT_EQ(core().event_log,
              (std::vector<std::string>{"link " + path + " across", "link secondary " + path + " first"}));
    // The focused link beyond the current links does nothing.
    core().focus.link = 5;
    EXPECT_FALSE(links::activate_focused_link(core(), node("wrapped"), cx));
}

TEST_F(Links, TheProbeFindsElementsByKeyOrPathAndLinksByTarget) {
    const auto& box = core().paint.painted_rects[node("box")];
    // Taken from the painted rect, so the probe is held to what was drawn.
    const std::array<float, 2> centre{box.x + box.width / 2, box.y + box.height / 2};
    EXPECT_EQ(links::link_probe(core(), "box"), centre);
    EXPECT_EQ(links::link_probe(core(), "root/box"), centre);
    const auto first = boxes(node("centred"));
    ASSERT_FALSE(first.empty());
    // No element in the view has the key "there", so the answer has to come from the link's
    // target.
    const auto p = links::link_probe(core(), "there");
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ((*p)[0], (first[0].rect.x + first[0].rect.right()) / 2);
    EXPECT_EQ(links::link_probe(core(), "nowhere"), std::nullopt);
}

TEST_F(Links, MarksAreBoundedAndProbedBySelector) {
    const std::size_t w = node("wrapped");
    std::vector<links::LinkBox> found;
    for (const auto& b : links::mark_boxes(core(), w, core().nodes[w].rect, 1))
        if (b.index == 0)
            found.push_back(b);
    // With a single box the union would equal that box, and the bounds check below would prove
    // nothing.
    ASSERT_GE(found.size(), 2u) << "the mark needs to span a line break";
    // Grows from the first box as left, top, right, bottom. Boxes spanning x 40 to 80 and 0 to 60
    // give 0 to 80.
    std::array<float, 4> want = found[0].rect.corners();
    for (const auto& b : found)
        want = {std::min(want[0], b.rect.x), std::min(want[1], b.rect.y), std::max(want[2], b.rect.right()),
                std::max(want[3], b.rect.bottom())};

    struct Case {
        const char* name;
        std::optional<std::string_view> owner;
        const char* selector;
        bool found;
    };
    const Case cases[] = {
        {"a mark by its key: the union of its line boxes", std::nullopt, "found", true},
        {"a selector scoped by the text element", std::nullopt, "wrapped/found", true},
        {"a scope the text is not", std::nullopt, "sidebar/found", false},
        {"an owner among the parent's segments", "root", "found", true},
        {"an owner the parent lacks", "sidebar", "found", false},
        {"no mark has the key", std::nullopt, "missing", false},
    };
    for (const Case& c : cases) {
        const auto got = links::mark_bounds(core(), c.owner, c.selector);
        // Stops at the first mismatch, so past the check below `got` holds a value that was
        // expected.
        ASSERT_EQ(got.has_value(), c.found) << c.name;
        if (!got)
            continue;
        EXPECT_EQ(got->node, w) << c.name;
        EXPECT_EQ(got->rect.corners(), want) << c.name;
    }

    // The probe: an element's key comes first, then a link's target, then a mark's key.
    const auto p = links::link_probe(core(), "found");
    ASSERT_TRUE(p);
    // The probe aims at the mark's first line box, not at the centre of the union that mark_bounds
    // returns.
    EXPECT_FLOAT_EQ((*p)[0], (found[0].rect.x + found[0].rect.right()) / 2);
    EXPECT_FLOAT_EQ((*p)[1], (found[0].rect.y + found[0].rect.bottom()) / 2);
    core().scene.remove(core().nodes[w].stamp); // a leaving text is probed no more
    EXPECT_EQ(links::link_probe(core(), "found"), std::nullopt);
}

} // namespace
} // namespace quarn::runtime
