// The built-in "Copy" menu of a secondary click on plain selectable text, and what a secondary
// click does instead on links, on elements with their own handler and on other elements.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/tests/text_points.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;
using Lines = std::vector<std::string>;

using selection_tests::link_to;
using selection_tests::para;

// Two paragraphs in one scope, a paragraph with two links, one with its own secondary-click
// handler, an empty one, and a plain label.
el::El view(const Calls&) {
    // The link ranges are half-open byte ranges: in "see docs or faq now", [4, 8) is "docs" and
    // [12, 15) is "faq". The tests below choose their offsets by these positions.
    std::vector<el::El> kids;
    kids.push_back(para("p1", "alpha beta gamma"));
    kids.push_back(para("p2", "delta epsilon zeta"));
    kids.push_back(
        para("linked", "see docs or faq now")
            .link(link_to("docs", 4, 8))
            .link(link_to("faq", 12, 15))
            .on_link_secondary<Calls>([](Calls& s, const std::string& target, el::PointF, el_tx::Tx&) {
                s.lines.push_back("link secondary " + target);
            }));
    kids.push_back(para("own", "handled text")
                       .on_secondary_click<Calls>([](Calls& s, el::PointF, el::PointF, el_tx::Tx&) {
                           s.lines.push_back("secondary own");
                       }));
    kids.push_back(para("empty", ""));
    // The label lies under the selection root like the paragraphs but is made with el::text
    // instead of para; the last test relies on it not being selectable.
    kids.push_back(el::text("plain label").key("label").width(360));
    return el::col().key("root").width(400).height(400).child(
        el::col().key("doc").selection_root(true).padding(20).gap(16).children(std::move(kids)));
}

// Drives the pointer handlers directly on a fresh runtime and reads the outcome from the core:
// popups, event log, clipboard and selection.
class CopyMenu : public ::testing::Test {
  protected:
    // The table tests call this again for each case, so no popup, selection or clipboard content
    // leaks from one case to the next. `seen` goes back to 0 because the new runtime starts with
    // no handler lines, and log_events is needed for the event_log check.
    void SetUp() override {
        rt = testing::make_runtime(view, 400, 400);
        core().log_events = true;
        seen = 0;
    }
    RuntimeCore& core() { return rt->core(); }
    std::size_t node(std::string_view key) { return selection_tests::keyed_node(core(), key); }
    // The window point just right of the caret at `offset` in the text keyed `key`.
    std::array<float, 2> at(std::string_view key, std::uint64_t offset) {
        return selection_tests::caret_point(core(), node(key), offset);
    }
    // Press and release take separate points, so a test can let go over something other than what
    // it pressed.
    void secondary_click(std::array<float, 2> down, std::array<float, 2> up) {
        pointer::on_secondary_down(core(), down[0], down[1]);
        pointer::on_secondary_up(core(), up[0], up[1]);
    }
    // Goes through a real range request with the node's full path, not the short key, so it names
    // exactly that node. It is not silent, so handlers would be notified as usual.
    void select(std::string_view key, std::uint64_t start, std::uint64_t end) {
        el_tx::SelectRequest r;
        r.kind = el_tx::SelectRequest::Kind::Range;
        r.key = std::string(core().nodes[node(key)].path.view());
        r.start = start;
        r.end = end;
        selection::apply_select_request(core(), r, false);
    }
    std::string selected() {
        const auto c = selection::selection_content(core());
        // The marker keeps having no selection content apart from content with empty text.
        return c ? c->text : "<none>";
    }
    // The handler lines written since the last call, after a frame has dispatched what the
    // clicks queued.
    Lines heard() {
        testing::frame(*rt);
        return selection_tests::lines_since(rt->state().lines, seen);
    }
    std::unique_ptr<testing::CallsRuntime> rt;
    std::size_t seen = 0;
};

TEST_F(CopyMenu, ASecondaryClickOnTextOffersCopyOfTheWordOrOfTheSelectionItLiesIn) {
    struct Case {
        const char* name;
        const char* before_key; // a range selected first, or null
        std::uint64_t before_start, before_end;
        const char* key;
        std::uint64_t offset;
        const char* selected; // after the click, and what "Copy" holds
    };
    // Offset 7 of "alpha beta gamma" is inside "beta" (6 to 10), and offset 8 of "delta epsilon
    // zeta" is inside "epsilon" (6 to 13). Bytes 2 to 14 of the first text read "pha beta gam". In
    // the last case the selection [0, 5) does not include offset 5, which is the space after
    // "alpha", so that space becomes the selected word.
    const Case cases[] = {
        {"no selection: the word under the pointer", nullptr, 0, 0, "p1", 7, "beta"},
        {"outside the selection: the word replaces it", "p1", 0, 5, "p2", 8, "epsilon"},
        {"inside the selection: it stays", "p1", 2, 14, "p1", 8, "pha beta gam"},
        {"at the selection's end: outside, so the word", "p1", 0, 5, "p1", 5, " "},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.before_key)
            select(c.before_key, c.before_start, c.before_end);
        const auto p = at(c.key, c.offset);
        secondary_click(p, p);
        EXPECT_EQ(selected(), c.selected) << c.name;
        // The click must leave a finished selection, not one that a later pointer move would go on
        // extending.
        EXPECT_FALSE(core().text_selection.selection.selecting) << c.name;
        ASSERT_EQ(core().popups.size(), 1u) << c.name;
        const popup_menu::Request& r = *core().popups.front();
        ASSERT_EQ(r.menu.items.size(), 1u) << c.name;
        const auto& item = r.menu.items.front();
        EXPECT_EQ(item.id, "copy");
        EXPECT_EQ(item.title, "Copy");
        EXPECT_TRUE(item.enabled) << c.name;
        ASSERT_TRUE(item.shortcut) << c.name;
        EXPECT_EQ(item.shortcut, shortcuts::parse::Shortcut::from_str("cmd+c").value());
        EXPECT_EQ(r.anchor, popup_menu::PopupAnchor::at(p[0], p[1])) << c.name;
        EXPECT_EQ(core().event_log.back(), "selection menu root/doc/" + std::string(c.key)) << c.name;
        EXPECT_EQ(heard(), Lines{}) << c.name << ": the menu is no secondary click";

        // No value means that the menu closed without an error; the clipboard then shows what the
        // item copied.
        EXPECT_EQ(finish_popup_menu(core(), "copy"), std::nullopt) << c.name;
        ASSERT_TRUE(core().records.clipboard) << c.name;
        EXPECT_EQ(core().records.clipboard->text.view(), c.selected) << c.name;
        EXPECT_FALSE(core().records.clipboard->html) << c.name << ": plain text only";
    }
}

TEST_F(CopyMenu, TheMenuCopiesWhatWasSelectedWhenItOpenedAndOnlyOnCopy) {
    const auto p = at("p2", 1);
    secondary_click(p, p);
    // The first click selected "delta"; this replaces it with "alpha" while that menu is still
    // open.
    select("p1", 0, 5); // the selection moves on while the menu is open
    EXPECT_EQ(finish_popup_menu(core(), std::nullopt), std::nullopt);
    EXPECT_FALSE(core().records.clipboard) << "a dismissed menu copies nothing";

    // The pointer is outside "alpha", so this click selects "delta" again and opens a new menu,
    // whose copy is checked below.
    secondary_click(p, p);
    EXPECT_EQ(finish_popup_menu(core(), "copy"), std::nullopt);
    ASSERT_TRUE(core().records.clipboard);
    EXPECT_EQ(core().records.clipboard->text.view(), "delta");
}

// An empty paragraph is still selectable text, so the menu opens, but its single item is disabled.
TEST_F(CopyMenu, NothingToCopyShowsCopyDisabled) {
    const auto p = at("empty", 0);
    secondary_click(p, p);
    ASSERT_EQ(core().popups.size(), 1u);
    EXPECT_FALSE(core().popups.front()->menu.items.front().enabled);
    // Choosing a disabled item is answered with an error text instead of a copy.
    EXPECT_EQ(finish_popup_menu(core(), "copy"), "pop-up menu item copy is disabled");
}

TEST_F(CopyMenu, LinksOwnHandlersAndOtherElementsOpenNoMenu) {
    struct Case {
        const char* name;
        const char* down_key;
        std::uint64_t down;
        const char* up_key;
        std::uint64_t up;
        Lines heard;
    };
    // Offsets 5 and 6 are both in the "docs" link, 13 is in "faq" and 1 is in the plain word
    // "see". The link handler runs only when press and release fall on the same link, and a
    // release on another element triggers nothing.
    const Case cases[] = {
        {"press and release on one link", "linked", 5, "linked", 6, {"link secondary docs"}},
        {"press on one link, release on the other", "linked", 5, "linked", 13, {}},
        {"press on a link, release on its plain text", "linked", 5, "linked", 1, {}},
        {"press on plain text, release on a link", "linked", 1, "linked", 5, {}},
        {"text with its own handler", "own", 2, "own", 3, {"secondary own"}},
        {"release on another element", "p1", 2, "p2", 2, {}},
        {"a label that is not selectable", "label", 2, "label", 2, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Each case starts with "alpha" selected, so the check at the end would notice a click
        // that replaced or cleared it.
        select("p1", 0, 5);
        secondary_click(at(c.down_key, c.down), at(c.up_key, c.up));
        EXPECT_TRUE(core().popups.empty()) << c.name;
        // The popups are checked before this call because heard() runs a frame, which dispatches
        // the queued handler events.
        EXPECT_EQ(heard(), c.heard) << c.name;
        EXPECT_EQ(selected(), "alpha") << c.name << ": the selection stays";
    }
}

} // namespace
} // namespace quarn::runtime
