// The toolbar's tree: its groups, the title or centre element over the whole bar, the leading
// padding and the surface setting.

#include <gtest/gtest.h>

#include "quarn/kit/shell/toolbar.hpp"

namespace toolbar_test {

using quarn::el::El;
using quarn_kit::shell::toolbar::Toolbar;

// A child without a key is listed as an empty string, so the result has one entry per child and
// positions still line up.
std::vector<std::string> keys(const El& e) {
    std::vector<std::string> out;
    for (const El& c : e.children_)
        out.push_back(c.key_.value_or(""));
    return out;
}

// The kit is built once and lives until the program ends, so the returned reference stays good.
// Only bg_base gets a colour of its own, which the surface cases then look for in the bar's fill.
const quarn_kit::kit::Kit& kit() {
    static const quarn_kit::kit::Kit k = [] {
        quarn_kit::kit::Kit out{};
        out.palette.bg_base = {0.1f, 0.2f, 0.3f, 1};
        return out;
    }();
    return k;
}

TEST(Toolbar, GroupsAndTheCentredTitleOrElement) {
    const std::vector<std::string> groups = {"leading", "spacer", "trailing"};
    const std::vector<std::string> centred = {"center", "leading", "spacer", "trailing"};
    struct Case {
        const char* name;
        Toolbar toolbar;
        std::vector<std::string> children;
        const char* centre; // key of the centre wrapper's child
    };
    // The array is not const because build works on an rvalue and moves the elements out of each
    // toolbar. The last two rows set both a title and a centre element: whichever was set last is
    // the one expected.
    Case cases[] = {
        {"empty", Toolbar{}, groups, nullptr},
        {"title", Toolbar{}.title("Decks"), centred, "title"},
        {"title after center", Toolbar{}.center(quarn::el::el().key("c")).title("Decks"), centred, "title"},
        {"center after title", Toolbar{}.title("Decks").center(quarn::el::el().key("c")), centred, "c"},
    };
    for (Case& c : cases) {
        const El bar = std::move(c.toolbar).build(kit());
        EXPECT_EQ(bar.key_, "toolbar") << c.name;
        EXPECT_STREQ(bar.role_, "toolbar") << c.name;
        EXPECT_EQ(bar.style.size.height.value, 48) << c.name;
        EXPECT_TRUE(bar.cold().window_drag_) << c.name;
        ASSERT_EQ(keys(bar), c.children) << c.name;
        // Without a title or centre element there is no wrapper, and the first child is the
        // leading group.
        if (!c.centre)
            continue;
        // The wrapper is added before the groups, so it is the first child.
        const El& wrapper = bar.children_.front();
        EXPECT_EQ(wrapper.style.position, quarn::layout::Position::Absolute) << c.name;
        EXPECT_EQ(wrapper.style.padding.left.value, 96) << c.name;
        EXPECT_EQ(wrapper.style.padding.right.value, 96) << c.name;
        ASSERT_EQ(wrapper.children_.size(), 1u) << c.name;
        EXPECT_EQ(wrapper.children_[0].key_, c.centre) << c.name;
    }

    // The groups hold their elements in order; only the leading one shrinks.
    const El bar = Toolbar{}
                       .leading(quarn::el::el().key("a"))
                       .leading(quarn::el::el().key("b"))
                       .trailing(quarn::el::el().key("z"))
                       .group_marks(true)
                       .build(kit());
    // This bar has no centre element, so the indexes are 0 for leading, 1 for the spacer and 2 for
    // trailing.
    EXPECT_EQ(keys(bar.children_[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(keys(bar.children_[2]), (std::vector<std::string>{"z"}));
    EXPECT_EQ(bar.children_[0].style.flex_shrink, 1);
    // A minimum width of 0 lets the leading group become narrower than its content when room runs
    // out.
    EXPECT_EQ(bar.children_[0].style.min_size.width.value, 0);
    EXPECT_EQ(bar.children_[2].style.flex_shrink, 0);
    EXPECT_EQ(bar.children_[1].style.flex_grow, 1);
    EXPECT_EQ(bar.children_[0].subtree_mark, 1);
    EXPECT_EQ(bar.children_[2].subtree_mark, 1);
}

TEST(Toolbar, LeadingPaddingAndSurface) {
    struct Case {
        const char* name;
        Toolbar toolbar;
        float padding;
        std::uint8_t surface, surface_off;
    };
    // The inset is added to the usual 12 points, so 70 gives 82, while an inset of 0 gives plain
    // 12. A leading padding of 0 still counts as set and replaces the sum.
    Case cases[] = {
        {"inset 0", Toolbar{}.leading_inset(0), 12, 0, 0},
        {"inset 70", Toolbar{}.leading_inset(70), 82, 0, 0},
        {"padding 0 beats the inset", Toolbar{}.leading_inset(70).leading_padding(0), 0, 0, 0},
        {"on a surface", Toolbar{}.surface(true), 12, 1, 0},
        {"off a surface", Toolbar{}.surface(false), 12, 0, 1},
    };
    for (Case& c : cases) {
        const El bar = std::move(c.toolbar).build(kit());
        EXPECT_EQ(bar.style.padding.left.value, c.padding) << c.name;
        EXPECT_EQ(bar.style.padding.right.value, 12) << c.name;
        EXPECT_EQ(bar.surface, c.surface) << c.name;
        EXPECT_EQ(bar.surface_off, c.surface_off) << c.name;
        // The fill depends on whether surface was called, not on its value: both true and false
        // paint bg_base, and only the unset rows must differ from it.
        EXPECT_EQ(bar.fill_ == kit().palette.bg_base, c.surface || c.surface_off) << c.name;
    }
}

} // namespace toolbar_test
