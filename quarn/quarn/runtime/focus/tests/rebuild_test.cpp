/*
 * Exercises where keyboard focus ends up after the view builds a different tree. A fixture owns
 * one runtime at a time: a test installs a view function that reads a version number from the
 * state, puts focus on an element by key, then changes the version and runs a frame, so the same
 * function yields another tree. Focus is stored as a key path, so the fixture translates between
 * short keys and paths by scanning the node list. The text fields are bound to edit states at
 * namespace scope, whose flags outlive a test and are therefore reset before use. Later tests
 * repeat this with a virtual list, where the focused row may have no nodes at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Focus across rebuilds: which element holds focus once the view builds something else.

namespace quarn::runtime {
namespace {

using testing::Calls;

el::El item(std::string_view key) { return el::el().key(key).width(60).height(20).focusable(true); }

// The program's edit states of two fields; the runtime keeps their focus flags in step.
edit::TextEdit first_edit("one"), second_edit("two"), third_edit("three");

// The handler captures the state by reference and returns its address, so the state must outlive
// every runtime that builds the field. That is why the tests pass objects at namespace scope and
// not locals.
el::El field(std::string_view key, edit::TextEdit& state) {
    return el::text_input(state, el::TextStyle{})
        .key(key)
        .width(120)
        .height(20)
        .bind_input_state(el::make_handler<Calls, el::EditSig>([&state](Calls&) { return &state; }));
}

class FocusAfterRebuild : public ::testing::Test {
  protected:
    // Replaces the runtime, so a test that loops over cases starts each one with a new tree and
    // nothing left over from the case before.
    void make(testing::CallsView view) { rt = testing::make_runtime(std::move(view)); }
    RuntimeCore& core() { return rt->core(); }
    // Turns a short key into the full path that focus is stored as. The first node with the key
    // wins. An absent key gives the plain text "missing", which the tests compare against to show
    // that an element is not mounted.
    std::string path(std::string_view key) {
        for (const Node& n : core().nodes)
            if (n.key && *n.key == key)
                return std::string(n.path.view());
        return "missing";
    }
    void focus(std::string_view key) { focus::set_focus(core(), path(key), false); }
    // Maps the stored focus path back to a short key. "none" means there is no focus path, "?" a
    // focused node without a key, and "unmounted" a path that no node in the current list has.
    std::string focused() {
        if (!core().focus.key)
            return "none";
        for (const Node& n : core().nodes)
            if (n.path.view() == *core().focus.key)
                return n.key.value_or("?");
        return "unmounted";
    }
    // The new version reaches the tree in the frame that follows, so focus may be checked as soon
    // as this returns.
    void set_version(int v) {
        rt->set_state([v](Calls& c) { c.version = v; });
        testing::frame(*rt);
    }
    std::unique_ptr<testing::CallsRuntime> rt;
};

// Each case builds a panel with a button beside a column "next" holding "x" and "y", focuses the
// button, then drops the panel. With a successor named by the panel or the button, focus lands on
// "x", or on "y" when that one is marked selected. With none named it is lost.
TEST_F(FocusAfterRebuild, AVanishedFocusedElementHandsFocusToTheSuccessorItNames) {
    struct Case {
        const char* name;
        bool panel_names;  // the panel around the button names the successor
        bool button_names; // the button itself does
        bool selected;     // the successor's second item is its selected one
        bool leaving;      // the button leaves with an exit of its own
        const char* expected;
    };
    const Case cases[] = {
        {"nobody named: focus is lost", false, false, false, false, "none"},
        {"an enclosing element named it: its first item", true, false, false, false, "x"},
        {"its selected item first", true, false, true, false, "y"},
        {"the button named it", false, true, false, false, "x"},
        {"a leaving button hands nothing on", false, true, false, true, "none"},
    };
    for (const Case& c : cases) {
        make([c](const Calls& calls) {
            el::El button = item("button");
            if (c.button_names)
                button = std::move(button).focus_origin("next");
            el::El panel = el::col().key("panel").child(std::move(button));
            if (c.panel_names)
                panel = std::move(panel).focus_origin("next");
            el::El root = el::col().key("root");
            // The panel exists at version 0 alone, while "next" is built in both versions, so the
            // successor is already mounted when the button vanishes.
            if (calls.version == 0)
                root = std::move(root).child(std::move(panel));
            return std::move(root).child(
                el::col().key("next").child(item("x")).child(item("y").focus_selected(c.selected)));
        });
        focus("button");
        // The button is taken out of the scene before the rebuild, while the node list still holds
        // the stamp needed to find it. By the time version 1 drops it, it is already on its way
        // out, and the successor it names gets nothing.
        if (c.leaving)
            core().scene.remove(core().nodes[testing::node_at(core(), path("button"))].stamp);
        set_version(1);
        EXPECT_EQ(focused(), c.expected) << c.name;
    }
}

// A program asks for focus by setting the flag in a field's edit state. The test covers two flags
// at once, a flag that was already there on the last build, and a flag newly set while another
// field holds focus.
TEST_F(FocusAfterRebuild, AFieldTheProgramFlagsTakesFocus) {
    first_edit.focused = second_edit.focused = false;
    make([](const Calls& c) {
        el::El root = el::col().key("root").child(item("button"));
        // The fields are absent at version 0, so both flags are set before either field is mounted
        // and the rebuild to version 1 is the first to see them.
        if (c.version >= 1)
            root = std::move(root).child(field("first", first_edit)).child(field("second", second_edit));
        return root;
    });
    focus("button");
    first_edit.focused = second_edit.focused = true;
    set_version(1);
    EXPECT_EQ(focused(), "first") << "the first flagged field in tree order, even from a focused button";
    EXPECT_TRUE(first_edit.focused);
    EXPECT_FALSE(second_edit.focused) << "the program's states follow focus";

    set_version(2);
    EXPECT_EQ(focused(), "first") << "a flag already set in the tree on screen takes nothing again";

    // Both flags are now true, but "first" was flagged on the previous build too. The newly raised
    // one wins, and the old holder's flag is cleared.
    second_edit.focused = true;
    set_version(3);
    EXPECT_EQ(focused(), "second");
    EXPECT_FALSE(first_edit.focused);
}

TEST_F(FocusAfterRebuild, AFocusChangeTellsTheFieldsOfTheTreeOnScreen) {
    // The fields are found once per node list: each new list, even one as long as the last
    // with its fields elsewhere, is searched again.
    struct Case {
        const char* name;
        int version;
    };
    const Case cases[] = {
        {"the same tree", 0},
        {"as many nodes, the fields moved", 1},
        {"a shorter list, the fields swapped", 2},
        {"a field added ahead", 3},
    };
    for (const Case& c : cases) {
        // The edit states are shared by all cases, so flags left by the previous case must go
        // before the new runtime builds its first tree.
        first_edit.focused = second_edit.focused = third_edit.focused = false;
        make([](const Calls& calls) {
            el::El root = el::col().key("root");
            switch (calls.version) {
            case 0:
                return std::move(root)
                    .child(field("first", first_edit))
                    .child(item("button"))
                    .child(field("second", second_edit));
            // The same three children with the button in front: "first" moves from the first place
            // to the second, while "second" stays third. The length of the list alone would not
            // reveal the move.
            case 1:
                return std::move(root)
                    .child(item("button"))
                    .child(field("first", first_edit))
                    .child(field("second", second_edit));
            // Without the button the list shrinks, and each field sits where it was in neither of
            // the other layouts.
            case 2:
                return std::move(root).child(field("second", second_edit)).child(field("first", first_edit));
            default:
                return std::move(root)
                    .child(field("extra", third_edit))
                    .child(field("first", first_edit))
                    .child(item("button"))
                    .child(field("second", second_edit));
            }
        });
        // This focus change happens on the version 0 tree, so field positions are already known
        // from that list when the rebuild replaces it.
        focus("first");
        set_version(c.version);
        // The flags are set wrong by hand after the rebuild, so that the next focus change is what
        // has to put them right: "first" must turn false and "second" true.
        first_edit.focused = true;
        second_edit.focused = false;
        third_edit.focused = true;
        focus("second");
        EXPECT_TRUE(second_edit.focused) << c.name;
        EXPECT_FALSE(first_edit.focused) << c.name;
        // "extra" is built at version 3 alone. There its flag is cleared like that of any other
        // field that lost out; in versions 0 to 2 no field is bound to the state, so the value set
        // by hand stays true.
        EXPECT_EQ(third_edit.focused, c.version != 3) << c.name << ": a field in the tree hears it too";
    }
}

// Three rebuilds with focus on "b": one that changes nothing about it, one that makes it fully
// transparent and one that leaves it out. Focus survives the first and is dropped by the other
// two, with no successor named.
TEST_F(FocusAfterRebuild, TheFocusedElementStaysWhileItCanHoldFocus) {
    make([](const Calls& c) {
        el::El root = el::col().key("root").child(item("a"));
        el::El b = item("b");
        if (c.version == 1)
            b = std::move(b).opacity(0);
        if (c.version != 2)
            root = std::move(root).child(std::move(b));
        return root;
    });
    focus("b");
    // Version 3 takes neither branch of the view, so the tree equals that of version 0 and this is
    // a plain rebuild.
    set_version(3);
    EXPECT_EQ(focused(), "b");
    set_version(1);
    EXPECT_EQ(focused(), "none") << "hidden";
    // At version 1 "b" is transparent but still built, so its path can be found. Focus is put back
    // on it so that version 2 tests removal by itself.
    focus("b");
    set_version(2);
    EXPECT_EQ(focused(), "none") << "gone";
}

// A handler names the element by its short key, and the request is carried out by the frame that
// follows. Focus gained this way is marked visible, whereas the fixture's own helper passes false
// for that.
TEST_F(FocusAfterRebuild, AHandlersFocusRequestMovesFocus) {
    make([](const Calls&) { return el::col().key("root").child(item("a")).child(item("b")); });
    rt->run_handler([](Calls&, el_tx::Tx& tx) {
        tx.push_focus("b");
        return true;
    });
    testing::frame(*rt);
    EXPECT_EQ(focused(), "b");
    EXPECT_TRUE(core().focus.visible);
    rt->run_handler([](Calls&, el_tx::Tx& tx) {
        tx.push_focus("nothing-here");
        return true;
    });
    testing::frame(*rt);
    EXPECT_EQ(focused(), "b") << "a key that names no element changes nothing";
}

// A page with a button and a group of three items (the second selected); version 1 opens a
// dialog with a field the program flags, version 2 a dialog whose "cancel" is hidden, version 3
// the same dialog with "cancel" shown, and version 4 the page again.
el::El repair_view(const Calls& c, bool follows) {
    // The group differs between callers in one setting: with follows set it redirects focus that
    // lands in it to its selected item.
    el::El group = el::col().key("group").focus_group();
    if (follows)
        group = std::move(group).focus_follows();
    group = std::move(group)
                .child(item("one"))
                .child(item("two").focus_selected(true))
                .child(field("three", second_edit));
    el::El page = el::col().key("root").child(item("button")).child(std::move(group));
    // Versions 0 and 4 build the same page. Having two numbers for it lets a test either close a
    // dialog or force a rebuild without changing the tree.
    if (c.version == 0 || c.version == 4)
        return page;
    // The click handler is empty because no test clicks outside. An element with such a handler is
    // what the tests expect to find on the modal stack.
    el::El dialog =
        el::col().key("dialog").width(200).height(100).on_click_outside<Calls>([](Calls&, el_tx::Tx&) {});
    // Version 1 holds just the flagged field. Versions 2 and 3 build "ok" and "cancel" and differ
    // in the opacity of "cancel" alone, 0 at version 2 and 1 at version 3.
    if (c.version == 1)
        dialog = std::move(dialog).child(field("name", first_edit));
    else
        dialog =
            std::move(dialog).child(item("ok")).child(item("cancel").opacity(c.version == 2 ? 0.0f : 1.0f));
    return std::move(page).child(std::move(dialog));
}

// The dialog's field takes focus in the same rebuild that opens the dialog. The modal entry must
// still record the button as the place to return to, not the field that has just taken over.
TEST_F(FocusAfterRebuild, AModalOpenedFromInsideGivesBackWhatWasFocusedBefore) {
    first_edit.focused = second_edit.focused = false;
    make([](const Calls& c) { return repair_view(c, false); });
    focus("button");
    first_edit.focused = true; // the dialog's field asks for focus as it opens
    set_version(1);
    EXPECT_EQ(focused(), "name");
    ASSERT_EQ(core().focus.modal_stack.size(), 1u);
    EXPECT_EQ(core().focus.modal_stack[0].restore, path("button"));
    set_version(0);
    EXPECT_EQ(focused(), "button") << "closing the dialog gives focus back";
}

// Opening the dialog with no flagged field moves focus to its first stop, "ok". When "cancel" then
// holds focus and turns transparent, focus falls back to "ok" again instead of leaving the dialog.
TEST_F(FocusAfterRebuild, AHiddenFocusedElementInAModalHandsFocusToItsFirstStop) {
    first_edit.focused = second_edit.focused = false;
    make([](const Calls& c) { return repair_view(c, false); });
    focus("button");
    set_version(3);
    EXPECT_EQ(focused(), "ok");
    focus("cancel");
    set_version(2);
    EXPECT_EQ(focused(), "ok");
    // Moving focus about inside the dialog neither adds an entry nor changes the return path,
    // which still names the button.
    ASSERT_EQ(core().focus.modal_stack.size(), 1u);
    EXPECT_EQ(core().focus.modal_stack[0].restore, path("button")) << "opened from outside";
}

// "two" is the selected item of the group. Focus on "one" stays there in a plain group and moves
// to "two" in a redirecting one, while the text field "three" keeps focus even though the group
// redirects.
TEST_F(FocusAfterRebuild, OnlyARedirectingGroupMovesFocusToItsSelectedItem) {
    struct Case {
        const char* name;
        bool follows;
        const char* from;
        const char* expected;
    };
    const Case cases[] = {
        {"a group that does not redirect leaves focus", false, "one", "one"},
        {"a redirecting group moves it to its selected item", true, "one", "two"},
        {"a text field is never redirected", true, "three", "three"},
    };
    for (const Case& c : cases) {
        first_edit.focused = second_edit.focused = false;
        make([follows = c.follows](const Calls& calls) { return repair_view(calls, follows); });
        focus(c.from);
        // Version 4 yields the same page as version 0, so a change of focus comes from the repair
        // done after a build and not from a different tree.
        set_version(4);
        EXPECT_EQ(focused(), c.expected) << c.name;
    }
}

// The list state records which row contains focus. The test first drives it through ordinary
// rebuilds, then writes focus paths by hand to cover rows that are not mounted.
TEST_F(FocusAfterRebuild, AListRemembersTheRowHoldingFocus) {
    make([](const Calls&) {
        auto key = [](std::size_t r) { return "r" + std::to_string(r); };
        auto build = [key](std::size_t r) { return item(key(r)); };
        return el::col()
            .key("root")
            .child(item("other"))
            .child(el::col()
                       .key("pane")
                       .width(100)
                       .height(100)
                       .flex(0, 0, el::Dimension::points(100))
                       .scroll_y(false)
                       .child(el::col()
                                  .key("rows")
                                  .width(100)
                                  .growth(growth::GrowthSpec{})
                                  .virtual_rows({500, key, build, std::nullopt}, 20)));
    });
    ASSERT_EQ(core().scroll.virtual_lists.size(), 1u);
    // With one list in the tree, the first map entry is the right one. Its map key is the list's
    // own path, the prefix of every row path below.
    const std::string list = core().scroll.virtual_lists.begin()->first;
    const auto row = [&] {
        return core().scroll.virtual_lists.begin()->second.list.focused_row.value_or("none");
    };
    // Rows follow focus after every build.
    focus("r3");
    set_version(1);
    EXPECT_EQ(row(), "r3");
    focus("other");
    set_version(2);
    EXPECT_EQ(row(), "none");
    // Focus in a row that is not mounted: the row its path names, kept while focus stays in it.
    core().focus.key = list + "/r400/field";
    // Called directly, as no build runs here. A pane of 100 points shows about five rows of 20, so
    // row 400 has no node and its name must come from the path: the part after the list's path is
    // "r400", whatever follows it.
    focus::note_focused_rows(core());
    EXPECT_EQ(row(), "r400");
    core().focus.key = list + "/r400";
    focus::note_focused_rows(core());
    EXPECT_EQ(row(), "r400");
    // A path that ends at the list names no row, so the remembered one is cleared.
    core().focus.key = list;
    focus::note_focused_rows(core());
    EXPECT_EQ(row(), "none");
}

// A 100-point pane over 500 rows of 20 points. Row r3 holds three fields: "m", then "b" and
// "a", whose edit states the program may flag; the others hold a button. From version 9 on the
// list has no row r3.
edit::TextEdit b_edit("b"), a_edit("a");
// Counts builds of row r3 across tests and is not reset, so compare differences and not the value
// itself.
std::size_t r3_builds = 0;
el::El rows_view(const Calls& calls) {
    const bool without = calls.version >= 9;
    // Skips one name once the row is gone: index 2 still gives "r2", index 3 gives "r4" and index
    // 499 gives "r500". The list keeps its 500 rows while no index yields "r3".
    auto key = [without](std::size_t r) { return "r" + std::to_string(without && r >= 3 ? r + 1 : r); };
    auto build = [key](std::size_t r) {
        if (key(r) == "r3")
            ++r3_builds;
        if (key(r) != "r3")
            return el::col().width(100).height(20).child(item(key(r) + "x"));
        // The fields are deliberately not in alphabetical order, so that order in the row and
        // order of key paths give different winners.
        return el::row()
            .width(100)
            .height(20)
            .child(field("m", first_edit).width(30))
            .child(field("b", b_edit).width(30))
            .child(field("a", a_edit).width(30));
    };
    return el::col()
        .key("root")
        .child(item("other"))
        .child(el::col()
                   .key("pane")
                   .width(100)
                   .height(100)
                   .flex(0, 0, el::Dimension::points(100))
                   .scroll_y(false)
                   .child(el::col()
                              .key("rows")
                              .width(100)
                              .growth(growth::GrowthSpec{})
                              .virtual_rows({500, key, build, std::nullopt}, 20)));
}

// Adds a long virtual list to the fixture and remembers the full path of field "m", since that
// path cannot be looked up once its row has been scrolled away.
class FocusInRows : public FocusAfterRebuild {
  protected:
    // Flags are cleared before the first build reads them. Row r3 spans 60 to 80 points of the
    // 100-point pane, so it is mounted at the start and the path of "m" can be taken.
    void SetUp() override {
        first_edit.focused = a_edit.focused = b_edit.focused = false;
        make(rows_view);
        m = path("m");
        ASSERT_NE(m, "missing");
    }
    // Scrolls the pane and rebuilds, then lets the rows that left finish leaving.
    void scroll_to(double y, int version) {
        // The offset goes straight into the pane's scroll state, found by its stamp, and the
        // rebuild after it picks the rows: 5000 points at 20 a row puts row 250 at the top.
        core().scroll.states.at(core().nodes[testing::node_at(core(), "root/pane")].stamp).y = y;
        set_version(version);
        // Runs at most 120 frames, two seconds at 60 a second, and stops early once a frame
        // returns false.
        for (int i = 0; i < 120 && rt->frame(1.0 / 60); ++i) {
        }
    }
    // The raw path, needed because the fixture's own lookup answers "unmounted" for a field whose
    // row is away.
    std::string focus_key() { return core().focus.key.value_or("none"); }
    std::string m;
};

TEST_F(FocusInRows, AFocusedFieldKeepsFocusWhileItsRowIsScrolledFarAway) {
    focus("m");
    set_version(1);
    scroll_to(5000, 2);
    EXPECT_EQ(path("m"), "missing") << "the row is not mounted";
    EXPECT_EQ(focus_key(), m);
    EXPECT_TRUE(core().focus.unmounted_fields.contains(m));
    // Both counters are read before the scroll, so the comparison holds however many build passes
    // the frames take.
    const std::size_t builds = r3_builds;
    const std::uint64_t passes = core().build_stats.iterations;
    scroll_to(6000, 3);
    EXPECT_EQ(focus_key(), m) << "and stays there build after build";
    EXPECT_EQ(r3_builds - builds, core().build_stats.iterations - passes)
        << "its row is built once a pass, its fields noted, and dropped";
    EXPECT_EQ(path("m"), "missing");
    scroll_to(0, 4);
    // Scrolling back mounts the row again. The stored path was not altered meanwhile, so it
    // matches the new node and "m" has focus again.
    EXPECT_EQ(focused(), "m");
    EXPECT_TRUE(core().focus.unmounted_fields.empty());

    // Focus elsewhere: the row is no longer built out of its window.
    focus("other");
    scroll_to(5000, 5);
    EXPECT_EQ(focused(), "other");
    EXPECT_TRUE(core().focus.unmounted_fields.empty());
}

TEST_F(FocusInRows, OfTwoFlaggedFieldsOfARowNotMountedTheSmallerKeyPathWinsUntilTheRowGoes) {
    focus("m");
    set_version(1);
    scroll_to(5000, 2);
    ASSERT_EQ(focus_key(), m);
    // The program flags "b" and "a" while their row is away: "a" wins by its key path, though
    // "b" comes first in the row.
    a_edit.focused = b_edit.focused = true;
    set_version(3);
    // The two paths share everything up to the last part, and "a" sorts before "b".
    EXPECT_EQ(focus_key(), "root/pane/rows/r3/a");
    EXPECT_EQ(core().scroll.virtual_lists.at("root/pane/rows").list.focused_row.value_or("none"), "r3");
    // The row leaves the list: nothing registers its fields, so focus goes.
    set_version(9);
    EXPECT_EQ(focus_key(), "none");
}

} // namespace
} // namespace quarn::runtime
