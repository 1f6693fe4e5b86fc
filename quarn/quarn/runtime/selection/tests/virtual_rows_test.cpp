#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/selection/collect.hpp"
#include "quarn/quarn/runtime/selection/copy.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/select_all.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/text/el_text.hpp"

// Selections through virtual lists: ends in rows that scroll out, rows built offscreen for a
// copy, and what a rebuild under the selection keeps or drops.

namespace quarn::runtime::virtual_rows_test {
namespace {

using testing::Calls;
using Kind = el_tx::SelectRequest::Kind;

// What the list shows; a test changes it and rebuilds.
struct Rows {
    std::size_t count = 1000;
    float pane = 100;                              // the scroll pane's height; rows are 20 points
    std::map<std::size_t, std::string> texts = {}; // rows whose text is not "row <i>"
    std::size_t inserted_at = ~std::size_t{0};     // a new row "new" before this index
    bool swap_last = false;                        // the last two rows trade places
    bool cells = false;                            // rows are three labels side by side
    bool twin_keys = false;                        // rows hold two labels with the same key
    std::size_t fill = 0;                          // bytes of "é" padding after each row's own text
    int copy_handler = 0;                          // on "doc": 0 none, 1 declines
    bool own_children = false;                     // the rows are the list's children, not a source's
    bool second_list = false;                      // a second pane of the same rows after the first
    std::size_t builds = 0;                        // rows built so far, mounted or not
    std::map<std::size_t, std::size_t> built = {}; // per row index
};

std::string row_text(const Rows& r, std::size_t i) {
    if (const auto it = r.texts.find(i); it != r.texts.end())
        return it->second;
    std::string s = "row " + std::to_string(i);
    for (std::size_t k = 0; k < r.fill / 2; ++k)
        s += "\xC3\xA9";
    return s;
}

el::El words(std::string_view key, std::string s) {
    return el::text(std::move(s)).selectable(true).key(key).width(300);
}

el::El view_of(const std::shared_ptr<Rows>& rows) {
    const Rows& r = *rows;
    // Row keys follow the data: an inserted row shifts nothing but adds a key.
    auto key_of = [rows](std::size_t i) -> std::string {
        const Rows& r = *rows;
        if (i == r.inserted_at)
            return "new";
        std::size_t at = i > r.inserted_at ? i - 1 : i;
        if (r.swap_last && at + 2 >= r.count)
            at = at == r.count - 1 ? r.count - 2 : r.count - 1;
        return "r" + std::to_string(at);
    };
    auto build = [rows, key_of](std::size_t i) -> el::El {
        ++rows->builds;
        ++rows->built[i];
        const Rows& r = *rows;
        const std::string key = key_of(i);
        const std::size_t at = key == "new" ? 0 : std::stoul(key.substr(1));
        const std::string text = key == "new" ? "fresh" : row_text(r, at);
        if (r.cells)
            return el::row()
                .height(20)
                .child(el::text("a" + std::to_string(at)).selectable(true).key("a").width(60))
                .child(el::text("b" + std::to_string(at)).selectable(true).key("b").width(60))
                .child(el::text("c" + std::to_string(at)).selectable(true).key("c").width(60));
        if (r.twin_keys)
            return el::col()
                .height(40)
                .child(el::text("one " + std::to_string(at)).selectable(true).key("t"))
                .child(el::text("two " + std::to_string(at)).selectable(true).key("t"));
        return el::text(text).selectable(true).width(300).height(20);
    };
    const std::size_t count = r.count + (r.inserted_at < r.count ? 1 : 0);
    const auto pane = [&](const char* key) {
        el::El list = el::col().key("rows").width(300).growth(growth::GrowthSpec{});
        if (r.own_children) {
            list = std::move(list).virtualize(20);
            for (std::size_t i = 0; i < count; ++i)
                list = std::move(list).child(build(i).key(key_of(i)));
        } else {
            list = std::move(list).virtual_rows({count, key_of, build, std::nullopt}, 20);
        }
        return el::col()
            .key(key)
            .width(300)
            .height(r.pane)
            .flex(0, 0, el::Dimension::points(r.pane))
            .scroll_y(false)
            .child(std::move(list));
    };
    el::El doc =
        el::col().key("doc").selection_root(true).child(words("head", "heading")).child(pane("pane"));
    if (r.second_list)
        doc = std::move(doc).child(pane("pane2"));
    doc = std::move(doc).child(words("foot", "footer"));
    if (r.copy_handler)
        doc = std::move(doc).on_copy(std::make_shared<const el::CopyHandler>(
            [](std::span<const el::CopyPiece>) -> std::optional<std::string> { return std::nullopt; }));
    return el::col().key("root").child(std::move(doc));
}

constexpr const char* LIST = "root/doc/pane/rows";

class RowSelection : public ::testing::Test {
  protected:
    void start(Rows r) {
        rows = std::make_shared<Rows>(std::move(r));
        version = 0;
        rt = testing::make_runtime([rows = rows](const Calls&) { return view_of(rows); }, 400,
                                   rows->pane + 200);
    }
    RuntimeCore& core() { return rt->core(); }
    std::string row_path(std::size_t i) { return std::string(LIST) + "/r" + std::to_string(i); }
    std::string text_at(const std::string& p) {
        for (const Node& n : core().nodes)
            if (n.path.view() == p && n.text)
                return std::string(n.text->source_text());
        ADD_FAILURE() << "no text at " << p;
        return {};
    }
    // Selects from (anchor, offset) to (focus, offset), both mounted.
    void select(const std::string& anchor, std::uint64_t a, const std::string& focus, std::uint64_t f) {
        selectable::Selection& s = core().text_selection.selection;
        s = {};
        s.anchor_path = anchor;
        s.anchor_text = text_at(anchor);
        s.anchor_offset = a;
        s.anchor_unit = {a, a};
        s.focus_path = focus;
        s.focus_text = text_at(focus);
        s.focus_offset = f;
        selection::refresh_selection_holds(core());
    }
    // Moves the focus to a mounted element, as a drag would.
    void move_focus(const std::string& focus, std::uint64_t f) {
        selectable::Selection& s = core().text_selection.selection;
        s.focus_path = focus;
        s.focus_text = text_at(focus);
        s.focus_offset = f;
        s.focus_end.reset();
        selection::refresh_selection_holds(core());
    }
    void rebuild(const std::function<void(Rows&)>& change = {}) {
        if (change)
            change(*rows);
        rt->set_state([v = ++version](Calls& c) { c.version = v; });
        testing::frame(*rt);
    }
    void scroll_to(double y) {
        core().scroll.states.at(core().nodes[testing::node_at(core(), "root/doc/pane")].stamp).y = y;
        rebuild();
        for (int i = 0; i < 120 && rt->frame(1.0 / 60); ++i) {
        }
    }
    bool mounted(std::size_t i) {
        for (const Node& n : core().nodes)
            if (n.path.view() == row_path(i))
                return true;
        return false;
    }
    std::vector<std::string> held_rows() { return core().scroll.virtual_lists.at(LIST).list.held_rows; }
    std::string copied() { return selection::copy_text(core()).value_or("<none>"); }
    bool resolves() {
        const auto a = selection::selection_anchor(core());
        return a && selection::selection_focus(core(), a);
    }
    std::shared_ptr<Rows> rows;
    int version = 0;
    std::unique_ptr<testing::CallsRuntime> rt;
};

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(s.substr(from, at - from));
    out.push_back(s.substr(from));
    return out;
}

TEST_F(RowSelection, EndsThatScrollOutAreHeldAndTheCopyStaysTheSame) {
    start({.count = 1000, .pane = 1000});
    ASSERT_TRUE(mounted(3) && mounted(40));
    select(row_path(3), 2, row_path(40), 5);
    const std::string before = copied();
    ASSERT_EQ(lines_of(before).size(), 38u);
    EXPECT_EQ(lines_of(before).front(), "w 3");
    EXPECT_EQ(lines_of(before).back(), "row 4");

    scroll_to(10000);
    ASSERT_FALSE(mounted(3) || mounted(40));
    EXPECT_TRUE(resolves()) << "both ends answer through their held rows";
    EXPECT_EQ(held_rows(), (std::vector<std::string>{"r3", "r40"}));
    EXPECT_TRUE(selection::spans_unmounted_rows(core()));
    EXPECT_EQ(copied(), before);
    EXPECT_TRUE(selection::selected_ranges(core()).empty()) << "nothing mounted lies between the ends";

    scroll_to(0);
    ASSERT_TRUE(mounted(3) && mounted(40));
    EXPECT_TRUE(resolves());
    EXPECT_EQ(copied(), before) << "and back on screen it is the same selection";
    EXPECT_EQ(selection::selected_ranges(core()).size(), 38u);
}

TEST_F(RowSelection, ARowHoldingAnEndIsBuiltOnceARebuildOutOfView) {
    start({.count = 1000});
    select(row_path(3), 0, row_path(3), 5);
    scroll_to(500 * 20);
    ASSERT_FALSE(mounted(3));
    EXPECT_EQ(held_rows(), std::vector<std::string>{"r3"});
    // Each rebuild builds it once, to see that its text is still what was selected, and
    // drops it again; a copy reads the text held from it.
    for (int i = 0; i < 3; ++i) {
        const std::size_t before = rows->built[3];
        rebuild();
        EXPECT_EQ(rows->built[3], before + 1) << "rebuild " << i;
        EXPECT_FALSE(mounted(3));
    }
    const std::size_t before = rows->built[3];
    EXPECT_EQ(copied(), "row 3");
    EXPECT_EQ(rows->built[3], before);
}

TEST_F(RowSelection, ACopyFromRow3ToRow9000BuildsEveryUnmountedRowBetween) {
    start({.count = 10000});
    select(row_path(3), 0, row_path(3), 5);
    // The drag scrolls the list far down and reaches row 9000.
    scroll_to(9000 * 20 - 40);
    ASSERT_FALSE(mounted(3));
    ASSERT_TRUE(mounted(9000));
    move_focus(row_path(9000), 3);
    ASSERT_TRUE(resolves());
    const std::string text = copied();
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 8998u);
    EXPECT_EQ(lines.front(), "row 3");
    EXPECT_EQ(lines.back(), "row");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i], "row " + std::to_string(i + 3)) << "line " << i;
    const auto content = selection::selection_content(core());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, text);
    EXPECT_EQ(content->pieces.size(), 8998u);
    EXPECT_FALSE(content->backward);
    EXPECT_EQ(content->pieces.front().path, row_path(3));
    EXPECT_TRUE(content->pieces[1].complete);
    EXPECT_FALSE(content->pieces.back().complete);
}

TEST_F(RowSelection, TheContentOfASelectionAcrossUnbuiltRowsWaitsForItsFirstReader) {
    start({.count = 10000});
    select(row_path(3), 0, row_path(3), 5);
    scroll_to(9000 * 20 - 40);
    move_focus(row_path(9000), 3);
    const std::size_t before = rows->builds;
    rebuild();
    rebuild();
    el_tx::Tx tx = for_runtime(core());
    // Frames build the mounted rows only: nobody listens to the selection, and a context
    // builds nothing before its handler reads.
    EXPECT_LT(rows->builds - before, 100u);
    const auto content = selection::selection_content(tx);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->pieces.size(), 8998u);
    const std::size_t read = rows->builds;
    EXPECT_GT(read - before, 8000u) << "the first read builds the rows between the ends";
    EXPECT_EQ(selection::selection_content(tx), content);
    el_tx::Tx later = for_runtime(core());
    EXPECT_EQ(selection::selection_content(later), content) << "one build per selection state";
    EXPECT_EQ(rows->builds, read);
}

TEST_F(RowSelection, ARebuildDropsTheSelectionWhenTheTextOrRowsBetweenItsEndsChange) {
    struct Case {
        const char* name;
        std::function<void(Rows&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"nothing changed", [](Rows&) {}, true},
        {"a mounted row between the ends changes its text", [](Rows& r) { r.texts[10] = "row ten"; }, false},
        {"a row outside the selection changes its text", [](Rows& r) { r.texts[60] = "row sixty"; }, true},
        {"a row is inserted between the ends", [](Rows& r) { r.inserted_at = 20; }, false},
        {"rows after the selection trade places", [](Rows& r) { r.swap_last = true; }, true},
        {"text appended to the focus row after the focus", [](Rows& r) { r.texts[40] = "row 40 and more"; },
         true},
    };
    for (const Case& c : cases) {
        start({.count = 1000, .pane = 1000});
        select(row_path(3), 2, row_path(40), 5);
        rebuild(c.change);
        EXPECT_EQ(core().text_selection.selection.anchor_path.has_value(), c.kept) << c.name;
    }
    // The same with the ends and the changed rows far out of the window.
    // The same with the ends far out of the window; rows between them that are not mounted
    // count by their keys.
    for (const Case& c : cases) {
        if (c.name == cases[1].name)
            continue;
        start({.count = 1000, .pane = 1000});
        select(row_path(3), 2, row_path(40), 5);
        scroll_to(10000);
        ASSERT_TRUE(resolves()) << c.name;
        rebuild(c.change);
        EXPECT_EQ(core().text_selection.selection.anchor_path.has_value(), c.kept)
            << "scrolled away: " << c.name;
    }
}

TEST_F(RowSelection, SelectAllOfAHugeListHoldsBothEndsAndItsCopyStopsAtTheRowBudget) {
    start({.count = 50000, .pane = 600});
    scroll_to(20000 * 20);
    ASSERT_FALSE(mounted(0));
    ASSERT_FALSE(mounted(49999));
    core().text_selection.selection.scope_key = "root/doc";
    ASSERT_TRUE(selection::select_all(core()));
    const selectable::Selection& s = core().text_selection.selection;
    EXPECT_EQ(s.anchor_path, "root/doc/head") << "the first text comes before the list";
    EXPECT_EQ(s.focus_path, "root/doc/foot") << "and the last after it";

    // Within the list alone: a request for the list's key.
    el_tx::SelectRequest r;
    r.kind = Kind::Key;
    r.key = LIST;
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(s.anchor_path, row_path(0));
    EXPECT_EQ(s.focus_path, row_path(49999));
    EXPECT_EQ(held_rows(), (std::vector<std::string>{"r0", "r49999"}));
    const std::vector<std::string> lines = lines_of(copied());
    // Row 0 is held; 10,000 more rows are built, then the copy stops.
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines.front(), "row 0");
    EXPECT_EQ(lines.back(), "row 10000");
}

TEST_F(RowSelection, TheCopyOfHugeRowsStopsAtTheCapOnACharacterBoundary) {
    // 3 + 1,000 bytes a row: 4 MiB is reached inside row 4,1xx, in the middle of an "é".
    start({.count = 5000, .fill = 1000});
    el_tx::SelectRequest r;
    r.kind = Kind::Key;
    r.key = LIST;
    selection::apply_select_request(core(), r, false);
    const auto content = selection::selection_content(core());
    ASSERT_TRUE(content);
    EXPECT_LE(content->text.size(), selection::COPY_TEXT_CAP);
    EXPECT_GT(content->text.size(), selection::COPY_TEXT_CAP - 2);
    EXPECT_TRUE(text::el_text::is_char_boundary(content->text, content->text.size()));
    EXPECT_EQ(content->text.back() & 0xC0, 0x80) << "the last whole character is kept";
    const std::size_t rows_in = lines_of(content->text).size();
    EXPECT_EQ(content->pieces.size(), rows_in) << "the pieces stop with the text";
    EXPECT_LT(rows_in, 5000u);

    // A span from row 10 to row 9,990 of 10,000 rows of about 510 bytes, its ends held as
    // they scrolled out: the copy stops inside row 8,2xx, 4 MiB in.
    start({.count = 10000, .fill = 500});
    select(row_path(10), 0, row_path(10), 5);
    scroll_to(9990 * 20 - 40);
    ASSERT_FALSE(mounted(10));
    move_focus(row_path(9990), 3);
    const std::string text = copied();
    EXPECT_GE(text.size(), selection::COPY_TEXT_CAP - 1) << "short of the cap by at most a split character";
    EXPECT_LE(text.size(), selection::COPY_TEXT_CAP);
    EXPECT_TRUE(text::el_text::is_char_boundary(text, text.size()));
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_EQ(lines.front().substr(0, 7), "row 10\xC3");
    EXPECT_EQ(lines[1].substr(0, 7), "row 11\xC3");
    EXPECT_LT(lines.size(), 9981u);
}

TEST_F(RowSelection, OffscreenRowsJoinCellsWithTabsKeepTwinKeysAndFallBackToPlainText) {
    start({.count = 100, .cells = true});
    el_tx::SelectRequest r;
    r.kind = Kind::Key;
    r.key = LIST;
    selection::apply_select_request(core(), r, false);
    const std::vector<std::string> lines = lines_of(copied());
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[0], "a0\tb0\tc0") << "mounted cells";
    EXPECT_EQ(lines[7], "a7\tb7\tc7") << "mounted cells clipped out of the pane";
    EXPECT_EQ(lines[50], "a50\tb50\tc50") << "cells of a row built offscreen";
    EXPECT_EQ(lines[99], "a99\tb99\tc99");

    start({.count = 100, .twin_keys = true});
    selection::apply_select_request(core(), r, false);
    const std::vector<std::string> twins = lines_of(copied());
    ASSERT_EQ(twins.size(), 200u);
    EXPECT_EQ(twins[100], "one 50");
    EXPECT_EQ(twins[101], "two 50") << "a repeated key still gives its own piece";

    start({.count = 100, .copy_handler = 1});
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(lines_of(copied()).size(), 100u) << "a handler that declines leaves the joined text";
}

TEST_F(RowSelection, AListOfItsOwnChildrenCopiesTheRowsItDoesNotMount) {
    start({.count = 300, .own_children = true});
    ASSERT_FALSE(mounted(200));
    el_tx::SelectRequest r;
    r.kind = Kind::Key;
    r.key = LIST;
    selection::apply_select_request(core(), r, false);
    const std::vector<std::string> lines = lines_of(copied());
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines[0], "row 0");
    EXPECT_EQ(lines[200], "row 200") << "a row outside the window";
    EXPECT_EQ(lines[299], "row 299");

    // Scrolled to the end, the rows at the top are the ones not mounted.
    scroll_to(6000);
    ASSERT_FALSE(mounted(0));
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(lines_of(copied()), lines);
}

TEST_F(RowSelection, ARequestForAnElementOfAScrolledOutRowBuildsAndHoldsOnlyThatRow) {
    start({.count = 1000, .cells = true});
    ASSERT_FALSE(mounted(700));
    el_tx::SelectRequest r;
    r.kind = Kind::Key;
    r.key = "rows/r700/b";
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(copied(), "b700");
    EXPECT_EQ(held_rows(), (std::vector<std::string>{"r700"}));
    EXPECT_EQ(core().scroll.virtual_lists.at(LIST).list.held_texts.size(), 3u) << "the row's three labels";

    r.kind = Kind::Range;
    r.key = "rows/r800/c";
    r.start = 1;
    r.end = 9;
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(copied(), "800");
    EXPECT_EQ(held_rows(), (std::vector<std::string>{"r800"}));

    r.kind = Kind::Key;
    r.key = "rows/r5000/b";
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(copied(), "800") << "a row past the list names nothing";
}

TEST_F(RowSelection, ARequestSearchesTheUnbuiltRowsOfAllListsWithinOneBudget) {
    // Two lists of 8,000 rows with a handful mounted, and a key no row holds: the search builds
    // rows offscreen in the first list, then in the second, until one budget is spent.
    start({.count = 8000, .second_list = true});
    const std::size_t before = rows->builds;
    el_tx::SelectRequest r;
    r.kind = Kind::Key;
    r.key = "nowhere";
    selection::apply_select_request(core(), r, false);
    EXPECT_EQ(rows->builds - before, selection::MAX_OFFSCREEN_ROWS);
    EXPECT_EQ(copied(), "<none>");
}

} // namespace
} // namespace quarn::runtime::virtual_rows_test
