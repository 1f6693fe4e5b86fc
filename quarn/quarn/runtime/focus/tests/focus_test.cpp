/*
 * Checks Tab order, focus groups, modal trapping, type-ahead, the default button and focus rings
 * on small views built for each test. Some tests call the focus functions straight on the
 * runtime's core; the modal tests change the version and run a frame, so the runtime itself moves
 * focus. Views name elements by their own key, while focus is held by full key path, so the
 * fixture translates between the two in both directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// The fixed size matters: an element with no width or height can't take focus. Tests override one
// property at a time to take an item out of the order.
el::El item(std::string_view key) { return el::el().key(key).width(60).height(20).focusable(true); }

// Holds one runtime per test. `make` has to come first, since `core`, `path` and the other helpers
// reach through `rt`, which is null until then.
class Focus : public ::testing::Test {
  protected:
    void make(testing::CallsView view) { rt = testing::make_runtime(std::move(view)); }
    RuntimeCore& core() { return rt->core(); }
    std::vector<std::string> keys(const std::vector<std::size_t>& nodes) {
        std::vector<std::string> out;
        for (std::size_t i : nodes)
            out.push_back(core().nodes[i].key.value_or("?"));
        return out;
    }
    // Gives the path of the first node in tree order with this own key, so keys looked up here
    // should be unique within a view. An unknown key yields "missing" rather than a failure.
    std::string path(std::string_view key) {
        for (const Node& n : core().nodes)
            if (n.key && *n.key == key)
                return std::string(n.path.view());
        return "missing";
    }
    // Tells two empty-looking cases apart: "none" means no focus key is held, "unmounted" means a
    // key is held but no node has that path.
    std::string focused() {
        for (const Node& n : core().nodes)
            if (core().focus.key && n.path.view() == *core().focus.key)
                return n.key.value_or("?");
        return core().focus.key ? "unmounted" : "none";
    }
    // The frame runs before returning, so callers can check the rebuilt tree and the moved focus
    // at once.
    void set_version(int v) {
        rt->set_state([v](Calls& c) { c.version = v; });
        testing::frame(*rt);
    }
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Focus, TabOrderPutsPositiveIndicesFirstThenTreeOrder) {
    make([](const Calls&) {
        std::vector<el::El> kids;
        kids.push_back(item("a").tab_index(2));
        kids.push_back(item("b").tab_index(1));
        kids.push_back(item("c"));
        kids.push_back(item("out").tab_index(-1));
        kids.push_back(item("d"));
        kids.push_back(item("e"));
        kids.push_back(item("hidden").opacity(0));
        kids.push_back(el::el().opacity(0).child(item("in-hidden")));
        kids.push_back(item("flat").width(0));
        kids.push_back(item("inert").inert(true));
        return el::col().key("root").children(std::move(kids));
    });
    // b has index 1 and a has 2, so they lead in that order; c, d and e follow as in the tree. The
    // others drop out for a negative index, zero opacity of their own or of a parent, zero width,
    // or being inert.
    EXPECT_EQ(keys(focus::focus_order(core())), (std::vector<std::string>{"b", "a", "c", "d", "e"}));
    // A leaving element is out of the order and can't take focus.
    const std::size_t d = testing::node_at(core(), path("d"));
    // No frame runs after the removal, so the node list is unchanged and index `d` still names the
    // leaving node.
    core().scene.remove(core().nodes[d].stamp);
    EXPECT_EQ(keys(focus::focus_order(core())), (std::vector<std::string>{"b", "a", "c", "e"}));
    EXPECT_FALSE(focus::can_focus(core(), d));
}

TEST_F(Focus, AFocusGroupIsOneStopOnItsFocusedSelectedOrFirstItem) {
    make([](const Calls&) {
        std::vector<el::El> items;
        for (const char* k : {"one", "two", "three", "four"})
            items.push_back(item(k).focus_selected(std::string_view(k) == "three"));
        return el::col()
            .key("root")
            .child(item("before"))
            .child(el::col().key("group").focus_group().children(std::move(items)));
    });
    // Focus is nowhere yet, so the group's stop is the selected item "three" and not "one", its
    // first.
    EXPECT_EQ(keys(focus::focus_order(core())), (std::vector<std::string>{"before", "three"}));
    // The key is written directly, with no frame in between; the order must read it afresh and
    // prefer the focused "four" over the selected "three".
    core().focus.key = path("four");
    EXPECT_EQ(keys(focus::focus_order(core())), (std::vector<std::string>{"before", "four"}));
}

// A page with a button; version 1 opens a dialog, version 2 opens it over a page without the
// button, version 3 opens an empty one, version 4 is the page without button or dialog.
el::El modal_view(const Calls& c) {
    el::El page = el::col().key("root");
    if (c.version <= 1 || c.version == 3)
        page = std::move(page).child(item("button"));
    // The title comes first in the dialog but is not focusable, so focus moving in has to pass
    // over it to "ok".
    if (c.version == 1 || c.version == 2)
        page = std::move(page).child(el::col()
                                         .key("dialog")
                                         .width(200)
                                         .height(100)
                                         .on_click_outside<Calls>([](Calls&, el_tx::Tx&) {})
                                         .child(el::el().key("title").width(10).height(10))
                                         .child(item("ok")));
    if (c.version == 3)
        page = std::move(page).child(el::col().key("dialog").width(200).height(100).on_click_outside<Calls>(
            [](Calls&, el_tx::Tx&) {}));
    return page;
}

TEST_F(Focus, AModalTrapsFocusAndGivesItBack) {
    make(modal_view);
    focus::set_focus(core(), path("button"), true);
    // The button lies outside the dialog's scope, so focus moves to "ok" and the button's path is
    // kept on the stack as the key to give back.
    set_version(1);
    EXPECT_EQ(focused(), "ok");
    ASSERT_EQ(core().focus.modal_stack.size(), 1u);
    EXPECT_EQ(core().focus.modal_stack[0].restore, path("button"));
    EXPECT_TRUE(core().focus.visible); // the trap keeps the kind of focus it found
    set_version(0);
    EXPECT_EQ(focused(), "button");
    EXPECT_TRUE(core().focus.modal_stack.empty());
}

TEST_F(Focus, AModalWhoseRestoreKeyWentAwayClearsFocus) {
    make(modal_view);
    focus::set_focus(core(), path("button"), false);
    set_version(1);
    // Focus is already inside the dialog and stays there; the restore key recorded at version 1
    // now names no node.
    set_version(2); // the button goes while the dialog stays
    EXPECT_EQ(focused(), "ok");
    set_version(4); // the dialog closes; its restore key names nothing live
    EXPECT_EQ(focused(), "none");
}

// Nothing in this dialog can take focus and the dialog is not flagged focusable itself, yet it
// holds focus while open instead of leaving none.
TEST_F(Focus, AnEmptyModalFocusesItsRoot) {
    make(modal_view);
    set_version(3);
    EXPECT_EQ(focused(), "dialog");
}

// The popover precedes the dialog in tree order, so it is in scope purely through its anchor, a
// button inside the dialog; "pick" comes in with its parent. "outside" has no such tie, and the
// root is an ancestor of the dialog.
TEST_F(Focus, AnAnchoredPopoverBeforeTheModalIsInsideItsScope) {
    make([](const Calls&) {
        return el::col()
            .key("root")
            .child(el::col()
                       .key("popover")
                       .anchor("anchor-btn", el::AnchorSide::Below, el::AnchorAlign::Start, 4)
                       .child(item("pick")))
            .child(item("outside"))
            .child(el::col()
                       .key("dialog")
                       .width(200)
                       .height(100)
                       .on_click_outside<Calls>([](Calls&, el_tx::Tx&) {})
                       .child(item("anchor-btn")));
    });
    const auto& mask = core().focus.modal_mask;
    ASSERT_TRUE(core().focus.modal_root);
    auto in = [&](std::string_view key) { return mask[testing::node_at(core(), path(key))] != 0; };
    EXPECT_TRUE(in("popover"));
    EXPECT_TRUE(in("pick"));
    EXPECT_FALSE(in("outside"));
    EXPECT_FALSE(in("root"));
}

TEST_F(Focus, TypeAheadMovesOnWithOneLetterAndSearchesAWordFromTheTop) {
    make([](const Calls&) {
        std::vector<el::El> items;
        for (const char* label : {"Apple", "Banana", "Blueberry", "Cherry", "Beet"})
            items.push_back(item(label).label(label));
        items.push_back(item("nolabel"));
        return el::col().key("root").children(std::move(items));
    });
    // Tree order makes the positions 0 Apple, 1 Banana, 2 Blueberry, 3 Cherry, 4 Beet, 5 nolabel,
    // which the `current` arguments below refer to.
    std::vector<std::size_t> candidates = focus::focus_order(core());
    ASSERT_EQ(candidates.size(), 6u);
    // Sets the clock by hand, so pauses are tested without waiting. The match's position indexes
    // `candidates`, not the node list.
    auto type = [&](std::size_t current, const char* text, double at) {
        core().time = at;
        const auto m = focus::type_ahead_match(core(), candidates, current, text);
        return m.found ? core().nodes[candidates[m.position]].key.value_or("?") : std::string("none");
    };
    // "b", "b": on from the current item to the next starting with b.
    EXPECT_EQ(type(0, "b", 10.0), "Banana");
    EXPECT_EQ(type(1, "b", 10.5), "Blueberry");
    // Case is ignored: from Blueberry at 2 the search passes Cherry and stops at Beet.
    EXPECT_EQ(type(2, "B", 10.9), "Beet");
    EXPECT_EQ(type(4, "b", 11.2), "Banana"); // wraps
    // "b", "e": the first item from the top starting with "be".
    EXPECT_EQ(type(0, "b", 20.0), "Banana");
    // Half a second later the letters join to "be"; Banana and Blueberry don't start with it, Beet
    // does.
    EXPECT_EQ(type(1, "e", 20.5), "Beet");
    // "b", a pause of 1.5 s, "e": a new word, searched from after the current item.
    EXPECT_EQ(type(0, "b", 30.0), "Banana");
    // The gap is over a second, so "e" stands alone and no label starts with it.
    EXPECT_EQ(type(1, "e", 31.5), "none");
}

TEST_F(Focus, EnterPressesTheDefaultButtonOnceWhileHeld) {
    make([](const Calls&) {
        return el::col().key("root").child(item("save").default_button().on_click<Calls>(
            [](Calls& c, el_tx::Tx&) { c.lines.push_back("saved"); }));
    });
    core().log_events = true;
    el_tx::Tx first;
    EXPECT_TRUE(focus::press_default_button(core(), first));
    el_tx::Tx repeat;
    repeat.repeat = true;
    // The held key still counts as handled, but the handler doesn't run again: one "saved" line
    // and one log entry remain from the first press.
    EXPECT_TRUE(focus::press_default_button(core(), repeat));
    EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"saved"}));
    EXPECT_EQ(core().event_log, (std::vector<std::string>{"default " + path("save")}));
}

// "inner" can't take focus, so it shares the ring of "outer"; "own" is focusable and ends that
// reach even though it is a child too. Moving the same focus invisibly takes the ring from "inner"
// as well.
TEST_F(Focus, RingsBelongToTheVisibleFocusUpToTheNextFocusableElement) {
    make([](const Calls&) {
        return el::col().key("root").child(
            item("outer").child(el::el().key("inner").width(5).height(5)).child(item("own")));
    });
    focus::set_focus(core(), path("outer"), true);
    EXPECT_TRUE(focus::in_focused_subtree(core(), testing::node_at(core(), path("inner"))));
    EXPECT_FALSE(focus::in_focused_subtree(core(), testing::node_at(core(), path("own"))));
    focus::set_focus(core(), path("outer"), false);
    EXPECT_FALSE(focus::in_focused_subtree(core(), testing::node_at(core(), path("inner"))));
}

} // namespace
} // namespace quarn::runtime
