/*
 * Checks when a selection outlives a change to the view, and what text it then gives. A test
 * writes the two ends straight into the core's selection, edits the Texts that the fixture shares
 * with the view function, runs a frame so the view is built again, and reads the selection back.
 * One test instead alters the scene or the modal state and reads the ranges with no frame in
 * between. Paths and node indices belong to the runtime that start made last, so they have to be
 * looked up after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// What the view shows; a test changes it and runs a frame.
struct Texts {
    // Offset 6 is the start of "world" and 11 the end of the text; many cases below rely on these.
    std::string p1 = "hello world";
    std::string p2 = "abcdef";
    bool extras = false;  // secure, inert and nested-root texts between the two paragraphs
    bool cells = false;   // two cells side by side after the second paragraph
    bool wrapped = false; // a wrapper before the card, shifting its unkeyed path
    bool twin = false;    // a second card with the same text
};

el::El selectable(std::string_view key, std::string_view s) {
    return el::text(s).selectable(true).key(key).width(300);
}

// The order in which the children are pushed is the document order that a selection follows. "far"
// lies in a second root, so a selection that starts in "doc" cannot end there.
el::El view_of(const Texts& t) {
    std::vector<el::El> kids;
    kids.push_back(selectable("p1", t.p1));
    if (t.extras) {
        el::El secret = selectable("secret", "hidden");
        // Secure text is still marked selectable here, so it is the secure flag that must keep it
        // out of a selection.
        secret.text_spec_mut().secure = true;
        kids.push_back(std::move(secret));
        kids.push_back(selectable("asleep", "inert text").inert(true));
        kids.push_back(el::col().key("nested").selection_root(true).child(selectable("inner", "own scope")));
    }
    kids.push_back(selectable("p2", t.p2));
    if (t.cells)
        kids.push_back(el::row().key("cells").gap(10).children([] {
            // The narrow cells lie side by side on one line, which is what makes their texts join
            // with a tab instead of a line feed.
            std::vector<el::El> c;
            c.push_back(selectable("c1", "one").width(50));
            c.push_back(selectable("c2", "two").width(50));
            return c;
        }()));
    if (t.wrapped)
        kids.push_back(el::text("inserted"));
    const auto card = [] {
        // Neither the outer column nor the text has a key, so their path segments are positions
        // among siblings. Anything inserted before the card therefore changes the path of its
        // text.
        return el::col().child(el::col().key("card").child(el::text("card text").selectable(true)));
    };
    kids.push_back(card());
    if (t.twin)
        kids.push_back(card());
    return el::col()
        .key("root")
        .child(el::col().key("doc").selection_root(true).gap(8).children(std::move(kids)))
        .child(el::col().key("other").selection_root(true).child(selectable("far", "elsewhere")));
}

class Endpoints : public ::testing::Test {
  protected:
    void start(const Texts& t) {
        texts = std::make_shared<Texts>(t);
        // The view function holds its own copy of the shared pointer, not of the texts, so an edit
        // made through `texts` shows in the next build.
        rt = testing::make_runtime([texts = texts](const Calls&) { return view_of(*texts); }, 400, 600);
    }
    RuntimeCore& core() { return rt->core(); }
    std::string path(std::string_view key) {
        for (const Node& n : core().nodes)
            if (n.key && *n.key == key)
                return std::string(n.path.view());
        ADD_FAILURE() << "no node " << key;
        return {};
    }
    // The card's text has no key, so it is found by its content. With a twin present this gives
    // the first of the two.
    std::string card_text_path() {
        for (const Node& n : core().nodes)
            if (n.text && n.text->source_text() == "card text")
                return std::string(n.path.view());
        ADD_FAILURE() << "no card text";
        return {};
    }
    std::string text_at(const std::string& p) {
        for (const Node& n : core().nodes)
            if (n.path.view() == p && n.text)
                return std::string(n.text->source_text());
        return {};
    }
    // Sets the selection from (anchor, offset) to (focus, offset); no focus path keeps the
    // focus in the anchor's element.
    void select(const std::string& anchor, std::uint64_t a, std::optional<std::string> focus,
                std::uint64_t f) {
        selectable::Selection& s = core().text_selection.selection;
        // Clearing first drops whatever an earlier selection left, such as a focus path that this
        // call may not set.
        s = {};
        s.anchor_path = anchor;
        // The text is stored as it reads now, before any edit, beside the offset that refers to
        // it.
        s.anchor_text = text_at(anchor);
        s.anchor_offset = a;
        // An empty unit at the offset makes this a selection by characters, with no word or line
        // to keep whole.
        s.anchor_unit = {a, a};
        if (focus) {
            s.focus_path = *focus;
            s.focus_text = text_at(*focus);
        }
        s.focus_offset = f;
        // The fields were written by hand, so the holds must be refreshed here before a rebuild
        // relies on them.
        selection::refresh_selection_holds(core());
    }
    void change(const std::function<void(Texts&)>& f) {
        f(*texts);
        // The texts live outside the runtime's state, so a version bump goes with the edit to give
        // the runtime a state change before the frame.
        rt->set_state([](Calls& s) { ++s.version; });
        testing::frame(*rt);
    }
    std::string selected() {
        const auto c = selection::selection_content(core());
        return c ? c->text : "<none>";
    }
    std::shared_ptr<Texts> texts;
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Endpoints, AnEndHoldsWhileTheTextBeforeItsCoveredPartStays) {
    struct Case {
        const char* name;
        Texts before;
        const char* anchor;
        std::uint64_t a;
        const char* focus; // null: in the anchor's element
        std::uint64_t f;
        std::function<void(Texts&)> edit;
        const char* text;
    };
    // Cases with no edit still pass through change, so they too show a selection that has been
    // through a rebuild.
    const auto none = [](Texts&) {};
    // From p1 at 6 to p2 at 3, p1 may gain text at its end, but "hello World" drops the selection
    // because the covered part changed. For p2 only the first three bytes count: "abcXYZ" keeps
    // it, "aXcdef" does not. A focus at offset 0 has no bytes before it to compare, yet "zzz" in
    // place of "abcdef" still drops it. An anchor at 50 clamps to 11, leaving nothing of p1, so
    // the result is "abc" with no leading line feed.
    const Case cases[] = {
        {"equal offsets select nothing", {}, "p1", 3, nullptr, 3, none, "<none>"},
        {"one element", {}, "p1", 6, nullptr, 11, none, "world"},
        {"text gained before the range drops it",
         {},
         "p1",
         6,
         nullptr,
         11,
         [](Texts& t) { t.p1 = "oh hello world"; },
         "<none>"},
        {"text appended after the range keeps it",
         {},
         "p1",
         6,
         nullptr,
         9,
         [](Texts& t) { t.p1 = "hello world!"; },
         "wor"},
        {"forward across elements survives appends to the anchor",
         {},
         "p1",
         6,
         "p2",
         3,
         [](Texts& t) { t.p1 = "hello world again"; },
         "world again\nabc"},
        {"forward across elements drops a change inside the anchor",
         {},
         "p1",
         6,
         "p2",
         3,
         [](Texts& t) { t.p1 = "hello World"; },
         "<none>"},
        {"only the focus prefix counts",
         {},
         "p1",
         6,
         "p2",
         3,
         [](Texts& t) { t.p2 = "abcXYZ"; },
         "world\nabc"},
        {"a focus change before its offset drops it",
         {},
         "p1",
         6,
         "p2",
         3,
         [](Texts& t) { t.p2 = "aXcdef"; },
         "<none>"},
        {"an offset-0 end whose text no longer begins with the old one",
         {},
         "p1",
         6,
         "p2",
         0,
         [](Texts& t) { t.p2 = "zzz"; },
         "<none>"},
        {"backward across elements", {}, "p2", 3, "p1", 6, none, "world\nabc"},
        {"an end past its text clamps", {}, "p1", 50, "p2", 3, none, "abc"},
        {"a focus in another scope gives none", {}, "p1", 6, "far", 3, none, "<none>"},
        {"lines join with one line feed, never two", {.p1 = "line one\n"}, "p1", 5, "p2", 2, none, "one\nab"},
        {"cells on one line join with a tab", {.cells = true}, "p2", 4, "c2", 2, none, "ef\none\ttw"},
        {"secure, inert and nested-root text is skipped",
         {.extras = true},
         "p1",
         6,
         "p2",
         3,
         none,
         "world\nabc"},
    };
    for (const Case& c : cases) {
        start(c.before);
        // The paths are looked up before the edit runs, in the view that the selection was made
        // in.
        select(path(c.anchor), c.a, c.focus ? std::optional(path(c.focus)) : std::nullopt, c.f);
        change(c.edit);
        EXPECT_EQ(selected(), c.text) << c.name;
    }
}

TEST_F(Endpoints, ALostUnkeyedEndFollowsTheOneElementThatKeepsItsText) {
    struct Case {
        const char* name;
        bool twin;
        const char* text;
    };
    const Case cases[] = {
        {"one element keeps the text: re-keyed", false, "card"},
        {"two elements keep it: dropped", true, "<none>"},
    };
    // The card is the third child of "doc", at index 2; the inserted text takes that place and
    // moves it to 3. The old path then no longer leads to the card, and only its text can find it
    // again. With a twin, two elements match and neither is chosen.
    for (const Case& c : cases) {
        start({.twin = c.twin});
        const std::string before = card_text_path();
        select(before, 0, std::nullopt, 4);
        change([](Texts& t) { t.wrapped = true; });
        // Checks the premise: had the path stayed the same, the selection would hold without any
        // re-keying.
        EXPECT_NE(card_text_path(), before) << c.name << ": the insert shifts the unkeyed path";
        EXPECT_EQ(selected(), c.text) << c.name;
    }
}

TEST_F(Endpoints, TextLeavingOrOutsideAnOpenModalBetweenTheEndsIsSkipped) {
    const auto at = [this](std::string_view key) { return testing::node_at(core(), path(key)); };
    struct Case {
        const char* name;
        // The change is a function because node indices are only valid for the runtime of the
        // current case, which start makes later.
        std::function<void()> act;
        const char* text;
    };
    // The selection runs from "world" in p1 to the first four bytes of the card's text. The mask
    // has one entry per node, where 1 means inside the modal; clearing the one for p2 removes
    // "abcdef" and leaves its neighbours joined by a single line feed.
    const Case cases[] = {
        {"all of it", [] {}, "world\nabcdef\none\ttwo\ncard"},
        {"a row of cells leaving: its texts too",
         [&] { core().scene.remove(core().nodes[at("cells")].stamp); }, "world\nabcdef\ncard"},
        {"a text outside the open modal",
         [&] {
             core().focus.modal_root = at("doc");
             core().focus.modal_mask.assign(core().nodes.size(), 1);
             core().focus.modal_mask[at("p2")] = 0;
         },
         "world\none\ttwo\ncard"},
    };
    for (const Case& c : cases) {
        start({.cells = true});
        select(path("p1"), 6, card_text_path(), 4);
        // Asked once before the change, as every frame of a drag does: what was learnt then
        // must not hide it.
        selection::selected_ranges(core());
        c.act();
        // The ranges are read with no frame after the change, so they reflect the scene and focus
        // state exactly as the case set them.
        EXPECT_EQ(selection::join_selected_text(core(), selection::selected_ranges(core())), c.text)
            << c.name;
    }
}

TEST_F(Endpoints, AChangedTextBetweenTheEndsDropsTheSelection) {
    start({.extras = false, .cells = true});
    select(path("p1"), 6, path("c2"), 2);
    EXPECT_EQ(selected(), "world\nabcdef\none\ttw");
    // Appending to the anchor's text is allowed, but a text between the ends is covered whole, so
    // even one added byte changes what was selected.
    change([](Texts& t) { t.p2 = "abcdefg"; }); // p2 lies wholly inside the selection
    EXPECT_EQ(selected(), "<none>");
    EXPECT_FALSE(core().text_selection.selection.anchor_path) << "the rebuild cleared it";
}

} // namespace
} // namespace quarn::runtime
