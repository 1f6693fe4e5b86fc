/*
 * Checks how an element shares its records with its clones and what its builders leave behind. A
 * clone points at the same reference-counted records as its source until a builder writes to one
 * side, which then gets its own record; pointer equality and strong counts show when that happens.
 * The bound input is the exception and is copied at once. Child builders fold measuring needs and
 * element counts into the parent as a child is added, so a child must be complete by then. The
 * remaining tests pin what the constructors set.
 */
#include "quarn/quarn/el/el.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/el/el_tx.hpp"

namespace quarn::el {
namespace {

struct ClickApp {
    int clicks = 0;
};

const Color PURE_RED{1, 0, 0, 1};
const Color PURE_BLUE{0, 0, 1, 1};

TEST(ElCopyOnWrite, AChangeLeavesTheCloneAlone) {
    El a = text("tile").color(PURE_RED).shadow(PURE_RED, 2, 4).focusable(true).cursor(cursor::Cursor::of(7));
    El b = a.clone();
    EXPECT_TRUE(a.text.ptr_eq(b.text));
    EXPECT_TRUE(a.visuals.ptr_eq(b.visuals));
    EXPECT_EQ(a.text.strong_count(), 2u);

    // Two elements hold each record here, so the first write to a record must split it. Moving a
    // into the chain adds no third holder, which is why both text counts end at 1.
    a = std::move(a)
            .color(PURE_BLUE)
            .shadow(PURE_BLUE, 1, 1)
            .focus_highlight(PURE_BLUE)
            .cursor(cursor::Cursor::of(1));
    EXPECT_EQ(b.text->color, PURE_RED);
    EXPECT_EQ(a.text->color, PURE_BLUE);
    EXPECT_EQ(b.visuals->shadows.size(), 1u);
    // A shadow is appended, not replaced: the new record starts with the one copied shadow and
    // gains a second, while the clone stays at one.
    EXPECT_EQ(a.visuals->shadows.size(), 2u);
    EXPECT_FALSE(b.focus->highlight);
    EXPECT_EQ(b.handlers->cursor.tag, 7);
    EXPECT_EQ(a.handlers->cursor.tag, 1);
    EXPECT_EQ(a.text.strong_count(), 1u);
    EXPECT_EQ(b.text.strong_count(), 1u);
}

// A weak holder must not see a record change under it. Although a is the sole strong owner, the
// write moves the content to a new record and leaves the watcher with an expired one, hence the
// new identity and a weak count of 0.
TEST(ElCopyOnWrite, ARecordOnlyWeakHoldersShareMoves) {
    El a = text("weakly held");
    base::Weak<TextSpec> watcher(a.text);
    const void* before = a.text.identity();
    a = std::move(a).wrap();
    EXPECT_NE(a.text.identity(), before);
    EXPECT_TRUE(a.text->wrap);
    EXPECT_EQ(watcher.strong_count(), 0u);
    EXPECT_EQ(a.text.strong_count(), 1u);
    EXPECT_EQ(a.text.weak_count(), 0u);
}

// Splitting a handler record copies its plain settings, but the handlers themselves stay shared by
// pointer. The click handler's count is therefore 2, one from each record, while drag_threshold
// can differ.
TEST(ElCopyOnWrite, AClonedHandlerRecordSharesHandlersAndCopiesSettings) {
    El a = row().on_click<ClickApp>([](ClickApp& s, el_tx::Tx&) { ++s.clicks; });
    a.handlers_mut().drag_threshold = 3.0f;
    El b = a.clone();
    b = std::move(b).cursor(cursor::Cursor::of(2));
    ASSERT_FALSE(a.handlers.ptr_eq(b.handlers));
    EXPECT_EQ(a.handlers->on_click, b.handlers->on_click);
    EXPECT_EQ(a.handlers->on_click->count(), 2u);
    EXPECT_EQ(b.handlers->drag_threshold, 3.0f);
    // The cursor builder already gave b its own record, so this write cannot reach a, whose
    // threshold stays at 3.
    b.handlers_mut().drag_threshold = 9.0f;
    EXPECT_EQ(a.handlers->drag_threshold, 3.0f);
}

// Rarely set fields live in a separate record that is absent until one of them is set. Reading
// through cold() works without it and yields the defaults, so readers need no null check, and a
// plain row pays for no record.
TEST(ElCopyOnWrite, RarelySetFieldsAreSharedUntilChanged) {
    El plain = row();
    EXPECT_FALSE(plain.cold_);
    EXPECT_FALSE(plain.cold().label_);
    EXPECT_EQ(plain.cold().static_text, nullptr);
    El empty_tooltip = row().tooltip("");
    EXPECT_FALSE(empty_tooltip.cold_) << "clearing what is not set makes no record";

    El a = row().label("first").tooltip("tip");
    El b = a.clone();
    EXPECT_TRUE(a.cold_.ptr_eq(b.cold_));
    b = std::move(b).label("second");
    EXPECT_FALSE(a.cold_.ptr_eq(b.cold_));
    EXPECT_EQ(*a.cold().label_, "first");
    EXPECT_EQ(*b.cold().label_, "second");
    EXPECT_EQ(*b.cold().tooltip_, "tip") << "the unshared record keeps the other fields";
    // An empty string clears the tooltip. The label change above already gave b its own record, so
    // the tip in a survives.
    b = std::move(b).tooltip("");
    EXPECT_FALSE(b.cold().tooltip_);
    EXPECT_EQ(*a.cold().tooltip_, "tip");
}

TEST(ElCopyOnWrite, CloneCopiesTheBoundInput) {
    edit::TextEdit ed("draft");
    El a = text_input(ed, TextStyle{});
    El b = a.clone();
    // Typing into one clone must not alter the other, so the input is a separate object from the
    // start instead of being split on first write.
    b.input->edit.set_text("changed");
    EXPECT_EQ(a.input->edit.text(), "draft");
    EXPECT_NE(a.input.get(), b.input.get());
}

TEST(ElChildren, PropagateNeedsMeasure) {
    VirtualRows rows;
    rows.count = 3;
    // A row extent below one point is raised: 0.25 is stored as 1.
    El list = col().virtual_rows(std::move(rows), 0.25f);
    EXPECT_EQ(list.needs_measure, 1);
    EXPECT_EQ(*list.cold().row_extent, 1.0f);

    // The flag has to climb through two levels, since the root can learn of a list deep inside it
    // only from its direct child.
    El root = row().child(row().child(std::move(list)));
    EXPECT_EQ(root.needs_measure, 1);
    EXPECT_EQ(row().child(row()).needs_measure, 0);

    // The many-children builders fold bit 0 only.
    std::vector<El> kids;
    for (int i = 0; i < 4; ++i)
        kids.push_back(row());
    El last = row();
    // The value 3 has bits 0 and 1 set. Folding keeps bit 0, so the parent ends with 1; copying
    // the child's value whole would give 3.
    last.needs_measure = 3;
    kids.push_back(std::move(last));
    El parent = row().children(kids);
    EXPECT_EQ(parent.needs_measure, 1);
    EXPECT_EQ(parent.children_.size(), 5u);

    std::vector<El> plain;
    plain.push_back(row());
    EXPECT_EQ(row().children(plain).needs_measure, 0);
}

// Adding children drops memo_built but keeps memo_body. Even an empty optional child does so: q
// ends with no children and no memo_built.
TEST(ElChildren, AddingAChildEndsAPlaceholder) {
    El p = row();
    p.memo_built = base::make_rc<Built>();
    p.memo_body = base::make_rc<MemoBody>();
    p = std::move(p).child(row());
    EXPECT_FALSE(p.memo_built);
    EXPECT_TRUE(p.memo_body);

    El q = row();
    q.memo_built = base::make_rc<Built>();
    q = std::move(q).child_opt(std::nullopt);
    EXPECT_FALSE(q.memo_built);
    EXPECT_TRUE(q.children_.empty());
}

TEST(ElChildren, ChildrenFromABuilder) {
    const std::vector<std::string> names = {"a", "b", "c"};
    El list = col().children(names, [](const std::string& n) { return text(n).key(n); });
    ASSERT_EQ(list.children_.size(), 3u);
    EXPECT_EQ(*list.children_[2].key_, "c");
    EXPECT_EQ(list.children_[1].text->content.view(), "b");
}

// The elements below an element, kept by every builder that adds children, so a tree made
// through them needs no walk to be counted.
TEST(ElChildren, EveryChildBuilderCountsTheElementsBelow) {
    auto pair = [] { return row().child(text("a")); }; // two elements
    auto list = [&] {
        std::vector<El> v;
        for (int i = 0; i < 3; ++i)
            v.push_back(pair());
        return v;
    };
    // The count leaves out the element itself. In "a list after a child" the text gives 1 and the
    // row with its text gives 2, so 3 lie below the column. The builders are plain function
    // pointers, so the lambdas can capture nothing and create their lists inside.
    struct Case {
        const char* what;
        El (*make)();
        std::uint32_t below;
    };
    const Case cases[] = {
        {"a leaf", [] { return text("x"); }, 0},
        {"nested children", [] { return col().child(row().child(row().child(text("x")))); }, 3},
        {"an empty optional child", [] { return row().child_opt(std::nullopt); }, 0},
        {"an optional child", [] { return row().child_opt(row().child(text("x"))); }, 2},
        {"a list handed over whole",
         [] {
             std::vector<El> v;
             for (int i = 0; i < 3; ++i)
                 v.push_back(row().child(text("a")));
             return col().children(std::move(v));
         },
         6},
        {"a list after a child",
         [] {
             std::vector<El> v;
             v.push_back(row().child(text("a")));
             return col().child(text("b")).children(std::move(v));
         },
         3},
        {"a list through a builder",
         [] {
             const std::vector<std::string> names = {"a", "b"};
             return col().children(names, [](const std::string& n) { return row().child(text(n)); });
         },
         4},
        {"a clone", [] { return col().child(row().child(text("x"))).clone(); }, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.make().descendants, c.below) << c.what;
    // Mixing builders must add up, not overwrite: three pairs make 6 and one more pair makes 8.
    EXPECT_EQ(col().children(list()).child(pair()).descendants, 8u);
}

TEST(ElConstructors, Defaults) {
    const El r = row();
    const El c = col();
    EXPECT_STREQ(r.role_, "group");
    EXPECT_EQ(r.style.flex_direction, layout::FlexDirection::Row);
    EXPECT_EQ(c.style.flex_direction, layout::FlexDirection::Column);
    // Setting the column's direction to Row and comparing whole styles proves that the direction
    // is the sole difference between the two constructors.
    layout::Style only_direction = c.style;
    only_direction.flex_direction = layout::FlexDirection::Row;
    EXPECT_EQ(only_direction, r.style);
    EXPECT_EQ(r.opacity_, 1.0f);
    EXPECT_EQ(r.cold().scale_pair, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(r.grouped, OptionalFlag::Unset);
    EXPECT_EQ(r.expanded, OptionalFlag::Unset);

    const El s = spacer();
    EXPECT_EQ(s.style.flex_grow, 1.0f);
    EXPECT_EQ(s.style.flex_shrink, 1.0f);
    EXPECT_EQ(s.style.flex_basis, Dimension::points(0));

    // The element keeps the icon's address, as the pointer comparison below shows, so the icon
    // must outlive it; static storage ensures that.
    static const text::icon::Icon plus{"plus", "<path d='M0 0'/>", 24, 24};
    // On an icon, color goes to the tint in the visual record, whereas on a text element it goes
    // to the text record.
    El i = icon(plus, 16).color(PURE_RED);
    EXPECT_STREQ(i.role_, "icon");
    EXPECT_EQ(i.style.size.width, Dimension::points(16));
    EXPECT_EQ(i.visuals->icon, &plus);
    EXPECT_EQ(i.visuals->icon_tint, PURE_RED);

    El t = text(std::string("owned"));
    EXPECT_STREQ(t.role_, "text");
    EXPECT_EQ(t.text->content.view(), "owned");
    EXPECT_EQ(t.text->style, TextStyle{});
    EXPECT_FALSE(t.text->wrap);
}

TEST(ElConstructors, TextInputOfASecret) {
    edit::TextEdit ed("hunter2");
    // Must be set before text_input, which copies the editor and derives the displayed content
    // from it: the seven characters of the text become seven bullets, and the text record is
    // marked secure as well.
    ed.secure = 1;
    El e = text_input(ed, TextStyle{});
    EXPECT_STREQ(e.role_, "textbox");
    EXPECT_TRUE(e.secure);
    EXPECT_TRUE(e.text->secure);
    EXPECT_TRUE(e.text->wrap);
    EXPECT_TRUE(e.text->break_anywhere);
    EXPECT_EQ(e.text->content.view(), "•••••••");
    EXPECT_EQ(e.input->edit.line_mode, edit::model::LineMode::Unbound);
}

TEST(ElConstructors, PressableKeepsItsRole) {
    El p = pressable("scrim", make_handler<ClickApp, ClickSig>([](ClickApp& s, el_tx::Tx&) { ++s.clicks; }));
    EXPECT_STREQ(p.role_, "none");
    EXPECT_EQ(*p.key_, "scrim");
    EXPECT_EQ(p.style.position, layout::Position::Absolute);
    EXPECT_EQ(p.style.size.width, Dimension::percent(1.0f));
    EXPECT_EQ(p.style.inset.left, Dimension::points(0));
    // The width of 100 percent already fixes the size, so the right inset stays auto.
    EXPECT_TRUE(p.style.inset.right.is_auto());
    // Replacing the click handler must leave a role that was already chosen, here "none".
    p = std::move(p).on_click<ClickApp>([](ClickApp&, el_tx::Tx&) {});
    EXPECT_STREQ(p.role_, "none");
}

} // namespace
} // namespace quarn::el

#include "quarn/quarn/el/key_access.hpp"
#include "quarn/quarn/key_diagnostics/element_access.hpp"

// Checked at compile time: if KeyAccess stops meeting the concept, the build breaks here instead
// of a test failing.
static_assert(quarn::key_diagnostics::ElementAccess<quarn::el::KeyAccess>);
