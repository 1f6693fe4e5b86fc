/*
 * Checks what a copy puts on the clipboard and what select-all and selection requests select,
 * mostly through a whole runtime. view_of builds a view from a Layout, the fixture starts a
 * runtime on it, then request or a Command key press acts on that runtime's core. Results come
 * back from the clipboard of the returned transaction or from the selection's joined text. Two
 * tests do without the fixture: one reads the copy class of fields, protected elements, modals and
 * focused elements, the other calls push_capped on plain strings. Within the fixture, start must
 * run before the other helpers, because rt is null until then.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/selection/copy.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/select_all.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using quarn::keys::Modifier;
using testing::Calls;
using Kind = el_tx::SelectRequest::Kind;

// Being selectable is what lets a text take part in a selection: the "plain label" in view_of
// lacks it, so select-all there yields "lone words" alone.
el::El words(std::string_view key, std::string_view s) {
    return el::text(s).selectable(true).key(key).width(300);
}

// The copy handler "doc" has: its pieces' paths and texts, or none.
std::shared_ptr<const el::CopyHandler> listing(bool answers) {
    // The lambda holds `answers` by value, because the handler outlives this call as part of the
    // view.
    return std::make_shared<const el::CopyHandler>(
        [answers](std::span<const el::CopyPiece> pieces) -> std::optional<std::string> {
            // An empty optional means the handler declines, and the copy falls back to the joined
            // text.
            if (!answers)
                return std::nullopt;
            std::string out;
            // One string shows order, path, text and wholeness together: the whole of text "a"
            // gives "a=first line!;", and a partly selected one would lack the "!".
            for (const auto& p : pieces)
                out += p.path + "=" + p.text + (p.whole ? "!" : "") + ";";
            return out;
        });
}

// The defaults give one root with no copy handler. `lone` wins over the other two fields, since
// view_of returns before it reads them.
struct Layout {
    int roots = 1;        // selection roots holding text
    bool lone = false;    // one selectable text outside every root, and nothing else
    int copy_handler = 0; // 0 none, 1 answers, 2 declines
};

el::El view_of(const Layout& l) {
    if (l.lone)
        return el::col()
            .key("root")
            .child(el::text("plain label").key("label"))
            .child(words("only", "lone words"));
    // "b" sits one level deeper, in "box", so its path below the scope, "box/b", differs from its
    // key. The accented letter in "c" takes two bytes, which makes that text 10 bytes long and
    // gives the range tests an offset that falls inside a character.
    el::El doc = el::col()
                     .key("doc")
                     .selection_root(true)
                     .child(words("a", "first line"))
                     .child(el::col().key("box").child(words("b", "second line")))
                     .child(words("c", "caf\xC3\xA9 menu"));
    // Both 1 and 2 attach a handler; 2 attaches one that declines, which is a different path from
    // having none.
    if (l.copy_handler)
        doc = std::move(doc).on_copy(listing(l.copy_handler == 1));
    el::El root = el::col().key("root").child(std::move(doc));
    if (l.roots == 2)
        root =
            std::move(root).child(el::col().key("more").selection_root(true).child(words("d", "elsewhere")));
    return root;
}

class Copying : public ::testing::Test {
  protected:
    void start(Layout l) {
        // The layout is copied into the view function, so later builds of the view do not depend
        // on this call's parameter.
        rt = testing::make_runtime([l](const Calls&) { return view_of(l); }, 400, 400);
    }
    RuntimeCore& core() { return rt->core(); }
    std::string path(std::string_view key) {
        // The first node with the key wins, so keys looked up here should be unique in the view. A
        // missing key fails the test but does not stop it, and the caller goes on with an empty
        // path.
        for (const Node& n : core().nodes)
            if (n.key && *n.key == key)
                return std::string(n.path.view());
        ADD_FAILURE() << "no node " << key;
        return {};
    }
    // The request goes straight to the core, with no frame run afterwards. Requests by key leave
    // the offsets at 0.
    void request(Kind kind, std::string key, std::uint64_t start = 0, std::uint64_t end = 0,
                 bool silent = false) {
        el_tx::SelectRequest r;
        r.kind = kind;
        r.key = std::move(key);
        r.start = start;
        r.end = end;
        selection::apply_select_request(core(), r, silent);
    }
    // Command-`letter` with no text input focused, through the window's key handling.
    el_tx::Tx command(char32_t letter) {
        // handle_key gets this transaction by reference, and returning it lets a test see whether
        // the key press set a clipboard text.
        el_tx::Tx cx = for_runtime(core());
        const quarn::keys::KeyEvent e(quarn::keys::Key::command(letter),
                                      {Modifier::Command | Modifier::Logo});
        keys::handle_key(core(), e, false, cx);
        return cx;
    }
    std::string selected() {
        const auto c = selection::selection_content(core());
        return c ? c->text : "<none>";
    }
    // Each start replaces the runtime, so node references and indices taken from the one before
    // must not be used after it.
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Copying, CommandCCopiesTheSelectionThroughTheCopyHandlerThatHoldsIt) {
    struct Case {
        const char* name;
        int copy_handler;
        const char* request;
        const char* copied;
    };
    // All three cases select the same texts through the root's key, so only the handler changes
    // the outcome. The paths it receives are relative to "doc", which is why none begins with
    // "doc/".
    const Case cases[] = {
        {"no handler: the joined text", 0, "doc", "first line\nsecond line\ncaf\xC3\xA9 menu"},
        {"a handler that answers: paths below the scope", 1, "doc",
         "a=first line!;box/b=second line!;c=caf\xC3\xA9 menu!;"},
        {"a handler that declines: the joined text", 2, "doc", "first line\nsecond line\ncaf\xC3\xA9 menu"},
    };
    for (const Case& c : cases) {
        start({.copy_handler = c.copy_handler});
        request(Kind::Key, c.request);
        const el_tx::Tx cx = command(U'c');
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(cx.clipboard) << c.name;
        EXPECT_EQ(cx.clipboard->text.view(), c.copied) << c.name;
    }
    // A new runtime has no selection, so what the last case selected cannot be copied here.
    start({});
    EXPECT_FALSE(command(U'c').clipboard) << "nothing selected, nothing copied";
}

TEST_F(Copying, SelectAllTakesTheScopeInUseOrTheOnlyOne) {
    struct Case {
        const char* name;
        Layout layout;
        const char* before; // a key to select first, or null
        bool selects;
        const char* text;
    };
    const Case cases[] = {
        {"one root: first to last", {}, nullptr, true, "first line\nsecond line\ncaf\xC3\xA9 menu"},
        {"two roots and no selection: nothing", {.roots = 2}, nullptr, false, "<none>"},
        {"two roots, the selection's scope", {.roots = 2}, "d", true, "elsewhere"},
        {"a lone text outside every root: its whole text", {.lone = true}, nullptr, true, "lone words"},
    };
    for (const Case& c : cases) {
        start(c.layout);
        // Two bytes of "d" are enough to say which scope is in use; select_all then grows the
        // selection from "el" to the whole "elsewhere".
        if (c.before)
            request(Kind::Range, path(c.before), 0, 2);
        EXPECT_EQ(selection::select_all(core()), c.selects) << c.name;
        EXPECT_EQ(selected(), c.text) << c.name;
    }
    start({});
    // Command-A changes the selection but must leave the clipboard unset.
    EXPECT_TRUE(command(U'a').clipboard == std::nullopt);
    EXPECT_EQ(selected(), "first line\nsecond line\ncaf\xC3\xA9 menu") << "Command-A selects all";
}

TEST_F(Copying, HandlersRequestsSelectByKeyOrRange) {
    struct Case {
        const char* name;
        Kind kind;
        const char* key;
        std::uint64_t start, end;
        const char* text;
        std::uint64_t anchor, focus;
    };
    // Offsets count bytes within each end's own element, not in the joined text: the root's key
    // gives 0 in "a" and 10, the length of "c". In "c" the accented letter takes bytes 3 and 4, so
    // a start of 4 moves back to 3. In "a", an end of 99 becomes 10, and the backwards range 3 to
    // 1 becomes 3 to 3.
    const Case cases[] = {
        {"a root's key spans first to last", Kind::Key, "doc", 0, 0,
         "first line\nsecond line\ncaf\xC3\xA9 menu", 0, 10},
        {"a scoped selector names one element", Kind::Key, "box/b", 0, 0, "second line", 0, 11},
        {"a range", Kind::Range, "a", 6, 10, "line", 6, 10},
        {"a range given backwards is empty at its start", Kind::Range, "a", 3, 1, "<none>", 3, 3},
        {"a start inside a character moves to its first byte", Kind::Range, "c", 4, 10, "\xC3\xA9 menu", 3,
         10},
        {"ends past the text clamp", Kind::Range, "a", 6, 99, "line", 6, 10},
    };
    for (const Case& c : cases) {
        start({});
        request(c.kind, c.key, c.start, c.end);
        EXPECT_EQ(selected(), c.text) << c.name;
        const auto& s = core().text_selection.selection;
        EXPECT_EQ(s.anchor_offset, c.anchor) << c.name;
        EXPECT_EQ(s.focus_offset, c.focus) << c.name;
    }
    start({});
    request(Kind::Range, "a", 0, 5);
    request(Kind::Key, "nothing-here");
    EXPECT_EQ(selected(), "first") << "a key that names nothing leaves the selection";
    request(Kind::Clear, "");
    EXPECT_EQ(selected(), "<none>");
}

// A rich field, a plain field, a protected field and a protected panel with a label.
el::El classes_view(const Calls&) {
    static edit::TextEdit rich_edit = [] {
        edit::TextEdit e("rich");
        e.rich = true;
        return e;
    }();
    // One edit backs both "plain" and "locked", so the protection set on the element is the only
    // thing that can give them different classes.
    static const edit::TextEdit plain_edit("plain");
    el::El locked = el::text_input(plain_edit, el::TextStyle{}).key("locked").width(100).height(20);
    locked.handlers_mut().copy_protection = el::CopyProtection::Set;
    el::El panel = el::col().key("panel").focusable(true).child(words("inside", "panel text"));
    panel.handlers_mut().copy_protection = el::CopyProtection::Set;
    return el::col()
        .key("root")
        .child(el::text_input(rich_edit, el::TextStyle{}).key("rich").width(100).height(20))
        .child(el::text_input(plain_edit, el::TextStyle{}).key("plain").width(100).height(20))
        .child(std::move(locked))
        .child(std::move(panel))
        .child(words("label", "just words").focusable(true));
}

TEST(CopyClass, TheSourceOfACopyDecidesHowItIsMarked) {
    auto rt = testing::make_runtime(&classes_view, 400, 400);
    RuntimeCore& core = rt->core();
    // Each keyed child looked up here sits directly under "root", so its path is just the two keys
    // joined.
    const auto path = [](std::string_view key) { return "root/" + std::string(key); };
    struct Case {
        const char* name;
        std::optional<std::string> key;
        std::optional<std::string> focus;
        bool modal_panel;
        std::uint8_t copy_class;
    };
    // In these cases 0 is an unmarked copy, 1 a rich one and 2 a protected one. Without a key the
    // open modal is asked before the focus: with "label" focused and "panel" as the modal the
    // answer is 2, though "label" alone gives 0.
    const Case cases[] = {
        {"a rich field", path("rich"), std::nullopt, false, 1},
        {"a plain field", path("plain"), std::nullopt, false, 0},
        {"a protected field", path("locked"), std::nullopt, false, 2},
        {"an element that is no field", path("label"), std::nullopt, false, 0},
        {"no key: the open modal", std::nullopt, path("label"), true, 2},
        {"no key: the focused element", std::nullopt, path("panel"), false, 2},
        {"no key: a focused element without protection", std::nullopt, path("label"), false, 0},
        {"no key, nothing focused", std::nullopt, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        // Focus and modal are written straight into the core, and both are set in each case so
        // that nothing carries over.
        core.focus.key = c.focus;
        core.focus.modal_root =
            c.modal_panel ? std::optional(testing::node_at(core, "root/panel")) : std::nullopt;
        EXPECT_EQ(selection::copy_class_for_key(core, c.key), c.copy_class) << c.name;
    }
    core.focus.modal_root.reset();
}

TEST(PushCapped, TextIsCutAtACharacterBoundaryAndASeparatorThatDoesNotFitIsLeftOut) {
    struct Case {
        const char* name;
        std::string before;
        const char* separator;
        const char* text;
        std::size_t cap;
        std::string after;
        bool capped;
    };
    // The cap counts the bytes already in the output too. In the second case "ab", the tab and "x"
    // make 4 bytes; the next character needs two and only one is left, so it is dropped whole.
    // Filling the cap exactly, 2 + 2 = 4, does not count as capped.
    const Case cases[] = {
        {"fits", "ab", "\n", "cd", 8, "ab\ncd", false},
        {"cut inside a two-byte character", "ab", "\t", "x\xC3\xA9y", 5, "ab\tx", true},
        {"exactly full", "ab", "", "cd", 4, "abcd", false},
        {"no room for the separator", "abcd", "\n", "e", 4, "abcd", true},
    };
    for (const Case& c : cases) {
        std::string out = c.before;
        EXPECT_EQ(selection::push_capped(out, c.separator, c.text, c.cap), c.capped) << c.name;
        EXPECT_EQ(out, c.after) << c.name;
    }
}

} // namespace
} // namespace quarn::runtime
