// The sidebar's trees: the column around the scrolling list, sections that collapse, and rows
// with one or two lines, a rename field, status marks with a close button and drag offsets.

#include <gtest/gtest.h>

#include "quarn/kit/shell/sidebar.hpp"
#include "quarn/kit/shell/tests/shell_test_kit.hpp"

namespace sidebar_test {

using namespace shell_test_kit;
using namespace quarn_kit::shell::sidebar;

// The list is always built, while the header and footer appear only once something is put in them.
// `child_keys` looks at direct children and their order; `find` also reaches deeper, as it does
// here for the list inside the scroll column.
TEST(Sidebar, TheScrollColumnHoldsTheListBetweenHeaderAndFooter) {
    // With no title set the list still needs an accessible name, so it falls back to "Sidebar";
    // the titled sidebar below shows the title taking its place.
    const El bare = Sidebar{}.child(quarn::el::el().key("free")).build(kit());
    EXPECT_EQ(child_keys(bare), (std::vector<std::string>{"sidebar-scroll"}));
    // This reference points into `bare`, so the tree has to stay alive for the checks that follow.
    const El& list = *find(bare, "sidebar-list");
    EXPECT_STREQ(list.role_, "list");
    EXPECT_EQ(list.cold().label_, "Sidebar");
    EXPECT_EQ(list.style.padding.bottom.value, 8);
    EXPECT_EQ(find(bare, "sidebar-scroll")->cold().scroll_edge_, 16);

    SidebarSection decks;
    decks.key = "decks";
    decks.header.title = "Decks";
    Sidebar full = Sidebar{}.title("Library").section(std::move(decks)).child(quarn::el::el().key("free"));
    // The header is a plain container that is filled directly, which is why `full` is a named
    // variable first and is moved into the build afterwards.
    full.header.push_back(quarn::el::el().key("search"));
    const El built = std::move(full).footer(quarn::el::el().key("sync")).build(kit());
    EXPECT_EQ(child_keys(built),
              (std::vector<std::string>{"sidebar-header", "sidebar-scroll", "sidebar-footer"}));
    EXPECT_EQ(child_keys(*find(built, "sidebar-list")), (std::vector<std::string>{"decks", "free"}));
    EXPECT_EQ(find(built, "sidebar-list")->cold().label_, "Library");

    // A row source fills the list itself and gets the row height.
    Sidebar sourced;
    sourced.row_height = 32;
    // The source takes the list by value and must return it, since the returned element is the one
    // that ends up in the tree. It is handed `row_height` as `h`, so the row comes out 32 high.
    sourced.row_source = [](El list, float h) {
        return std::move(list).child(quarn::el::el().key("row").height(h));
    };
    const El rows = std::move(sourced).build(kit());
    EXPECT_EQ(find(rows, "row")->style.size.height.value, 32);
    // A list filled by a row source has no bottom padding, unlike the 8 points under ordinary
    // children.
    EXPECT_EQ(find(rows, "sidebar-list")->style.padding.bottom.value, 0);
}

TEST(Sidebar, ACollapsedSectionShowsOnlyItsHeader) {
    for (const bool collapsed : {false, true}) {
        SidebarSection s;
        s.key = "decks";
        s.header.title = "Decks";
        // The header's disclosure and the section's own `collapsed` are separate fields. They are
        // set together here so that the spoken state and the visible rows agree.
        s.header.disclosure = collapsed ? Disclosure::Collapsed : Disclosure::Expanded;
        s.header.on_toggle = quarn_kit::Modifier([](El e) { return e; });
        s.collapsed = collapsed;
        // Both rows are added in either state, so their absence from a collapsed section is the
        // work of `build`, not of the caller.
        const El built =
            std::move(s).row(quarn::el::el().key("a")).row(quarn::el::el().key("b")).build(kit());
        EXPECT_EQ(child_keys(built), collapsed ? (std::vector<std::string>{"section-header"})
                                               : (std::vector<std::string>{"section-header", "a", "b"}));
        EXPECT_EQ(built.children_[0].cold().label_, collapsed ? "Decks, collapsed" : "Decks, expanded");
    }
}

TEST(SidebarRow, HeightPaddingFontsAndName) {
    struct Case {
        const char* name;
        bool icon;
        std::uint8_t depth;
        std::optional<std::string> subtitle;
        // Without a height the row picks its own: 28 for one line, 40 with a subtitle.
        std::optional<float> height;
        float want_height, want_left;
        const char* label;
        std::vector<std::string> children;
    };
    // The left paddings fit 16 points per depth level on top of a base. Without an icon the base
    // is 8, so depth 1 gives 8 + 16 = 24. With one it is the space above the 16-point icon, at
    // most 8: (28 - 16) / 2 = 6, plus 32 at depth 2, gives 38; a height of 20 gives 2; a height of
    // 40 would give 12 and stays at 8.
    const Case cases[] = {
        {"plain", false, 0, std::nullopt, std::nullopt, 28, 8, "Spanish", {"label"}},
        {"icon at depth 2", true, 2, std::nullopt, std::nullopt, 28, 38, "Spanish", {"icon", "label"}},
        {"no icon at depth 1", false, 1, std::nullopt, std::nullopt, 28, 24, "Spanish", {"label"}},
        {"two lines", true, 0, "12 due", std::nullopt, 40, 8, "Spanish, 12 due", {"lines"}},
        {"low row with an icon", true, 0, std::nullopt, 20, 20, 2, "Spanish", {"icon", "label"}},
    };
    for (const Case& c : cases) {
        SidebarRow r("Spanish");
        if (c.icon)
            r.icon = &DECK;
        r.depth = c.depth;
        r.subtitle = c.subtitle;
        r.height = c.height;
        const El e = std::move(r).build(kit());
        EXPECT_EQ(e.style.size.height.value, c.want_height) << c.name;
        EXPECT_EQ(e.style.padding.left.value, c.want_left) << c.name;
        EXPECT_EQ(e.cold().label_, c.label) << c.name;
        EXPECT_STREQ(e.role_, "listitem") << c.name;
        EXPECT_EQ(child_keys(e), c.children) << c.name;
        // The label is a direct child in a one-line row but sits inside "lines" and "line1" in a
        // two-line row, so it is looked up through the whole tree.
        const El& label = *find(e, "label");
        EXPECT_EQ(label.text->style.weight, c.subtitle ? 500 : kit().label.weight) << c.name;
        if (c.subtitle) {
            EXPECT_EQ(child_keys(*find(e, "lines")), (std::vector<std::string>{"line1", "line2"}));
            // The icon sits beside the first line, so the second line's indent (icon 16 + gap 6)
            // puts it under the label.
            const El& line1 = *find(e, "line1");
            EXPECT_EQ(child_keys(line1), (std::vector<std::string>{"icon", "label"}));
            EXPECT_EQ(line1.style.gap.width.value, 6);
            EXPECT_EQ(find(e, "line2")->style.padding.left.value, 16 + 6) << "under the label";
        }
    }
}

TEST(SidebarRow, ARenamingRowHandsFocusToItsField) {
    // The rename field keeps a pointer to this edit state, so it is declared outside the loop and
    // outlives each row built from it.
    quarn::edit::TextEdit edit;
    for (const bool renaming : {false, true}) {
        SidebarRow r("Spanish");
        r.selected = true;
        if (renaming)
            r.rename =
                RenameField{&edit, quarn_kit::Modifier([](El e) { return std::move(e).key("rename"); })};
        const El e = std::move(r).build(kit());
        // The row is selected in both passes. While renaming, it gives up both focus flags and the
        // field carries the selected one instead, so the two don't compete for focus.
        EXPECT_EQ(e.focus->focusable, !renaming);
        EXPECT_EQ(e.focus->focus_selected, !renaming);
        const El* field = find(e, "rename");
        // The field takes the label's place: exactly one of the two is in the tree.
        ASSERT_EQ(field != nullptr, renaming);
        EXPECT_EQ(find(e, "label") == nullptr, renaming);
        if (field) {
            EXPECT_EQ(field->focus->origin, "sidebar-list");
            EXPECT_TRUE(field->focus->focus_selected);
        }
    }
    // `keep_focus` takes the row out of focus handling even without a rename field.
    SidebarRow kept("Spanish");
    kept.keep_focus = true;
    EXPECT_FALSE(std::move(kept).build(kit()).focus->focusable);
}

TEST(SidebarRow, StatusAtRestAndTheCloseButtonUnderThePointer) {
    using Kind = RowStatus::Kind;
    struct Case {
        const char* name;
        Kind status;
        bool close;
        std::vector<std::string> box; // the status box's children; empty: no box
    };
    const Case cases[] = {
        {"dot", Kind::Dot, false, {"status-mark"}},
        {"warning and close", Kind::Warning, true, {"status-mark", "close"}},
        {"spinner", Kind::Spinner, false, {"status-mark"}},
        {"close only", Kind::None, true, {"close"}},
        {"nothing", Kind::None, false, {}},
    };
    for (const Case& c : cases) {
        SidebarRow r("Spanish");
        r.status = RowStatus::of(c.status);
        // The modifier changes the label so that a check below can tell it really ran on the close
        // button.
        if (c.close)
            r.on_close = quarn_kit::Modifier([](El e) { return std::move(e).label("closing"); });
        const El e = std::move(r).build(kit());
        const El* box = find(e, "status");
        // A row with neither status nor close action has no box at all, and the loop then moves on
        // before anything dereferences it.
        ASSERT_EQ(box != nullptr, !c.box.empty()) << c.name;
        if (!box)
            continue;
        EXPECT_EQ(child_keys(*box), c.box) << c.name;
        if (const El* mark = child_keyed(*box, "status-mark")) {
            // A mark without visuals counts as having no group opacity, which is what is expected
            // when there is no close button to make way for.
            const auto shown = mark->visuals ? mark->visuals->group_opacity : std::nullopt;
            EXPECT_EQ(shown, c.close ? std::optional(std::pair{1.0f, 0.0f}) : std::nullopt) << c.name;
        }
        if (const El* close = child_keyed(*box, "close")) {
            // The pair holds the opacity at rest and then under the pointer. The mark's {1, 0} and
            // the button's {0, 1} are opposites, so the two swap in the same box.
            EXPECT_EQ(close->visuals->group_opacity, (std::pair{0.0f, 1.0f})) << c.name;
            EXPECT_EQ(close->cold().label_, "closing") << c.name << ": on_close applied";
            // The button stays out of focus handling; a missing focus record passes as well.
            EXPECT_FALSE(close->focus && close->focus->focusable) << c.name;
        }
    }
}

TEST(SidebarRow, DraggingMakesRoomAndLiftsTheDraggedRow) {
    struct Case {
        std::uint64_t dragged, target;
        std::vector<float> offsets; // rows 0 to 6
    };
    // The dragged row follows the pointer by 12.5, and the rows between it and the target, target
    // included, shift one row height of 30 towards the gap it left. Dragging 2 to 5 moves rows 3
    // to 5 up; dragging 5 to 2 moves rows 2 to 4 down. Rows outside that span stay at 0.
    const Case cases[] = {
        {2, 5, {0, 0, 12.5f, -30, -30, -30, 0}},
        {5, 2, {0, 0, 30, 30, 30, 12.5f, 0}},
    };
    const auto& p = kit().palette;
    for (const Case& c : cases)
        for (std::uint64_t i = 0; i < c.offsets.size(); ++i) {
            SidebarRow r("row");
            // In order: whether a drag is active, the dragged index, the target index, the
            // pointer's travel, the row height and this row's own index.
            r.drag = RowDrag{true, c.dragged, c.target, 12.5f, 30, i};
            bool applied = false;
            r.drag_modifier = quarn_kit::Modifier([&applied](El e) {
                applied = true;
                return e;
            });
            const El e = std::move(r).build(kit());
            EXPECT_EQ(e.cold().offset_[1], c.offsets[i]) << c.dragged << "→" << c.target << " row " << i;
            // The drag modifier runs on every row, not just the lifted one.
            EXPECT_TRUE(applied);
            const bool lifted = i == c.dragged;
            // Comparing with `lifted` checks both directions: the dragged row has the fill, the
            // shadow and the float mark, and the other rows have none of them.
            EXPECT_EQ(e.fill_ == composite_over(p.overlay_pressed, p.bg_deep), lifted) << i;
            EXPECT_EQ(e.visuals && !e.visuals->shadows.empty(), lifted) << i;
            EXPECT_EQ(e.float_mark, lifted) << i;
            EXPECT_STREQ(e.role_, "listitem");
        }
    // No drag in progress: the row at the dragged index lies in the list like the others.
    SidebarRow idle("row");
    // Row 2 is also the dragged index and the travel is still 12.5, so only the inactive flag
    // keeps it unlifted and at offset 0.
    idle.drag = RowDrag{false, 2, 5, 12.5f, 30, 2};
    const El e = std::move(idle).build(kit());
    EXPECT_FALSE(e.float_mark);
    EXPECT_EQ(e.cold().offset_[1], 0);
}

} // namespace sidebar_test
