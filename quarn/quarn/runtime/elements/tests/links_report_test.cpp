// The element listing with links and marks as entries of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/elements/links_report.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// Builds a small view, one text with two links and one with a highlighted range, and checks the
// list that `links_report` makes from the runtime's core. The tests set focus, flights or options
// straight on the core, then ask for a report and find the added entries by position. The core's
// nodes come first, then a flying text if there is one, then the two links and the mark. So
// `core.nodes.size()` is the offset of the first added entry, and the last three entries are the
// same in every case.
text::el_text::Link link_over(std::uint32_t start, std::uint32_t end, std::string url) {
    text::el_text::Link l;
    l.url = std::move(url);
    l.start = start;
    l.end = end;
    return l;
}

// Ranges are half-open character offsets: in "read one and two", 5 to 8 is "one" and 13 to 16 is
// "two"; in "see the note", 8 to 12 is "note". Changing a text means recounting them, since the
// tests compare the cut-out words.
el::El view(const Calls&) {
    el::El marked = el::text("see the note").key("m");
    text::span::TextHighlight h;
    h.key = "note";
    h.start = 8;
    h.end = 12;
    marked.text_spec_mut().highlights.push_back(h);
    return el::col()
        .key("root")
        .child(el::text("read one and two")
                   .key("k")
                   .width(300)
                   .focusable(true)
                   .link(link_over(5, 8, "https://one.example"))
                   .link(link_over(13, 16, "https://two.example")))
        .child(std::move(marked));
}

// With the linked text itself flying off (launched as a handler's request is), its links still
// come after every element and the flight.
TEST(LinksReport, LinksAndMarksFollowTheElementsAndFlightsAndTakeOverTheirElementsFocus) {
    struct Case {
        bool flying;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {false, {"root/k#link-0", "root/k#link-1", "root/m#mark-0"}},
        {true, {"flight-source/k", "root/k#link-0", "root/k#link-1", "root/m#mark-0"}},
    };
    for (const Case& c : cases) {
        // A fresh runtime for each case, so the launched flight can't reach another one.
        auto rt = testing::make_runtime(&view, 400, 300);
        RuntimeCore& core = rt->core();
        // Focus sits on link 0 inside the element, so the link's entry must report it and the
        // element's must not.
        core.focus.key = "root/k";
        core.focus.link = 0;
        if (c.flying) {
            el_tx::Tx tx;
            tx.fly_text("k", "elsewhere/title");
            flights::launch_text_flights(core, tx);
            ASSERT_EQ(core.flights.texts.size(), 1u);
        }
        const std::vector<elements::ReportEntry> report = elements::links_report(core);
        std::vector<std::string> tail;
        for (std::size_t i = core.nodes.size(); i < report.size(); ++i)
            tail.push_back(report[i].key);
        EXPECT_EQ(tail, c.tail) << "flying " << c.flying;
        const auto own =
            std::find_if(report.begin(), report.end(), [](const auto& e) { return e.key == "root/k"; });
        ASSERT_NE(own, report.end());
        EXPECT_FALSE(own->focusable) << "its links are the focus stops";
        EXPECT_FALSE(own->focused);
        // Counted from the end, so the optional flight entry doesn't shift it: the last three are
        // link 0, link 1 and the mark.
        EXPECT_TRUE(report[report.size() - 3].focused) << "the first link holds the focus";
    }
}

TEST(LinksReport, ALinksEntryIsWhereItsOwnBoxesAreDrawn) {
    auto rt = testing::make_runtime(&view, 400, 300);
    RuntimeCore& core = rt->core();
    const std::vector<elements::ReportEntry> report = elements::links_report(core);
    // Two links and one mark; stopping here on a mismatch also keeps the fixed indices below
    // within the report.
    ASSERT_EQ(report.size(), core.nodes.size() + 3);
    const auto own =
        std::find_if(report.begin(), report.end(), [](const auto& e) { return e.key == "root/k"; });
    ASSERT_NE(own, report.end());
    const elements::ReportEntry& second = report[core.nodes.size() + 1];
    EXPECT_EQ(second.name, "https://two.example");
    EXPECT_EQ(second.text, "two");
    EXPECT_EQ(second.label, "two");
    EXPECT_EQ(second.role, "link");
    EXPECT_TRUE(second.focusable);
    EXPECT_GT(second.rect[2], 0);
    EXPECT_GT(second.rect[0], report[core.nodes.size()].rect[0]) << "after the first link";
    EXPECT_LT(second.rect[2], own->rect[2]) << "only the link's own boxes";

    const elements::ReportEntry& mark = report.back();
    EXPECT_EQ(mark.role, "mark");
    EXPECT_EQ(mark.name, "note");
    EXPECT_EQ(mark.text, "note");
}

TEST(LinksReport, AFlyingTextIsListedWhereItIsDrawnBetweenTheElementsAndTheLinks) {
    auto rt = testing::make_runtime(&view, 400, 300);
    RuntimeCore& core = rt->core();
    flight::TextFlight f = flight::TextFlight::launch("row/title", "header/title", {10, 200, 80, 16},
                                                      {0, 150, 400, 210}, {}, 1, 0);
    // These differ from the launch values, so the expected rectangles show which set the report
    // used.
    f.current = {40, 140, 90, 18};
    f.clip = {0, 150, 400, 300};
    f.alphas_now = {0.25f, 0.6f};
    core.flights.texts.push_back(f);
    struct Case {
        bool reduced;
        std::array<float, 4> rect, visible;
    };
    // Moving, the box spans y 140 to 158 and the clip starts at 150, leaving 8. With reduced
    // motion the launch box spans 200 to 216 and the launch clip ends at 210, leaving 10; the
    // clip's last two numbers are therefore edges, not sizes.
    const Case cases[] = {
        {false, {40, 140, 90, 18}, {40, 150, 90, 8}},
        {true, {10, 200, 80, 16}, {10, 200, 80, 10}}, // in place, cut to its list
    };
    for (const Case& c : cases) {
        core.options.reduced_motion = c.reduced;
        const std::vector<elements::ReportEntry> report = elements::links_report(core);
        // One flight, two links and one mark: a flight adds a single entry, though it names two
        // keys.
        ASSERT_EQ(report.size(), core.nodes.size() + 4);
        const elements::ReportEntry& e = report[core.nodes.size()];
        EXPECT_EQ(e.key, "flight-source/row/title");
        EXPECT_EQ(e.role, "text");
        EXPECT_EQ(e.rect, c.rect) << "reduced " << c.reduced;
        EXPECT_EQ(e.visible, c.visible) << "reduced " << c.reduced;
        // The first of the two alphas, compared exactly because 0.25 has an exact float value.
        EXPECT_EQ(e.opacity, 0.25f);
        EXPECT_EQ(e.scale, 1.0f);
        EXPECT_FALSE(e.text);
        EXPECT_TRUE(e.inert);
        EXPECT_FALSE(e.focusable);
        EXPECT_EQ(report[core.nodes.size() + 1].key, "root/k#link-0");
    }
}

} // namespace
} // namespace quarn::runtime
