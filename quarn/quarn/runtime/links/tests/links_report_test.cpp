// The element listing with links and marks as entries of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/links/links_report.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// Covers the half-open range [start, end) of a text: `end` is one past the last byte of the link.
text::el_text::Link link_over(std::uint32_t start, std::uint32_t end, std::string url) {
    text::el_text::Link l;
    l.url = std::move(url);
    l.start = start;
    l.end = end;
    return l;
}

// In "read one and two" the ranges 5 to 8 and 13 to 16 cover "one" and "two"; in "see the note"
// the highlight from 8 to 12 covers "note".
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

TEST(LinksReport, LinksAndMarksFollowTheElementsAndTakeOverTheirElementsFocus) {
    auto rt = testing::make_runtime(&view, 400, 300);
    RuntimeCore& core = rt->core();
    // Focus sits on the text element itself, so a report that merely compared keys would call that
    // element focused.
    core.focus.key = "root/k";
    const std::vector<links::ReportEntry> report = links::links_report(core);
    // Two links and one mark come on top of the nodes, so the extra entries start at index
    // nodes.size().
    ASSERT_EQ(report.size(), core.nodes.size() + 3);
    std::vector<std::string> tail;
    for (std::size_t i = core.nodes.size(); i < report.size(); ++i)
        tail.push_back(report[i].key);
    EXPECT_EQ(tail, (std::vector<std::string>{"root/k#link-0", "root/k#link-1", "root/m#mark-0"}));

    // The element keeps its own entry among the nodes, although its links have entries too.
    const auto own =
        std::find_if(report.begin(), report.end(), [](const auto& e) { return e.key == "root/k"; });
    ASSERT_NE(own, report.end());
    EXPECT_FALSE(own->focusable) << "its links are the focus stops";
    EXPECT_FALSE(own->focused);

    // Index nodes.size() is link-0, so one further is link-1, over "two".
    const links::ReportEntry& second = report[core.nodes.size() + 1];
    EXPECT_EQ(second.name, "https://two.example");
    EXPECT_EQ(second.text, "two");
    EXPECT_EQ(second.label, "two");
    EXPECT_EQ(second.role, "link");
    EXPECT_TRUE(second.focusable);
    EXPECT_GT(second.rect[2], 0);
    EXPECT_GT(second.rect[0], report[core.nodes.size()].rect[0]) << "after the first link";
    EXPECT_LT(second.rect[2], own->rect[2]) << "only the link's own boxes";

    // The mark's name is the highlight's key and its text the covered words; the fixture uses
    // "note" for both.
    const links::ReportEntry& mark = report.back();
    EXPECT_EQ(mark.role, "mark");
    EXPECT_EQ(mark.name, "note");
    EXPECT_EQ(mark.text, "note");
}

} // namespace
} // namespace quarn::runtime
