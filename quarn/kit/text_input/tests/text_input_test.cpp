// The kit's text field over the built element records: its size, icon padding, looks per
// state, which action it offers and which modifier lists run.

#include <gtest/gtest.h>

#include "quarn/kit/glyphs/glyphs.hpp"
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using namespace quarn_kit::text_input;
using quarn::color::Color;
using quarn_kit::Interaction;

// The sizes expected below are those of this kit.
const quarn_kit::kit::Kit& light() { return quarn_theme_meridane::kit(false); }

using quarn::testing::elements::find;

TEST(TextInput, DefaultField) {
    const auto& k = light();
    // The expected heights build on this value: 16 + 12 = 28. If the theme changes it, the test
    // stops here instead of failing on numbers that no longer apply.
    ASSERT_EQ(k.label_compact.line_height, 16.0f);
    El e = TextInput(quarn::edit::TextEdit("hi")).with_placeholder("Name").build(k);
    EXPECT_STREQ(e.role_, "textbox");
    EXPECT_EQ(e.style.size.width, quarn::layout::Dimension::points(280));
    EXPECT_EQ(e.style.size.height.value, 28.0f);
    EXPECT_EQ(e.style.padding.right.value, 8.0f);
    // The box pads only its right side. On the left the space comes from its children: the 2 point
    // spacer here, or the padding of `leading` when there is an icon.
    EXPECT_EQ(e.style.padding.left.value, 0.0f);
    EXPECT_EQ(e.style.gap.width.value, 8.0f);
    // The box is labelled with the placeholder even while it holds text.
    EXPECT_EQ(*e.cold().label_, "Name");
    const El* value = find(e, "value");
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->children_.size(), 2u);
    EXPECT_EQ(value->children_[0].style.size.width.value, 2.0f); // the spacer before the text
    const El& input = value->children_[1];
    EXPECT_EQ(*input.key_, "input");
    ASSERT_TRUE(input.input);
    EXPECT_EQ(input.input->single_line, 1);
    EXPECT_EQ(input.input->placeholder, "Name");
    EXPECT_EQ(input.input->placeholder_color, k.palette.text_faint);
    EXPECT_EQ(input.input->text_color, k.palette.text_base);
    EXPECT_EQ(input.input->selection_color, k.selection());
    EXPECT_EQ(input.input->rich_style.marker_color, k.palette.text_muted);
    EXPECT_EQ(input.input->rich_style.code_background, k.palette.bg_layer_03);
    EXPECT_EQ(input.input->rich_style.block_rule, k.palette.border_strong);
    EXPECT_EQ(input.text->style, k.label_compact);
    // Growing from a basis of zero makes the input take the room that is left, whatever the width
    // of its text.
    EXPECT_EQ(input.style.flex_grow, 1.0f);
    EXPECT_EQ(input.style.flex_basis, quarn::layout::Dimension::points(0));
    // Neither `copyable` nor `clearable` is set, so there is no button.
    EXPECT_FALSE(find(e, "action"));

    // None: the parent's full width.
    EXPECT_EQ(TextInput(quarn::edit::TextEdit()).with_width(std::nullopt).build(k).style.size.width,
              quarn::layout::Dimension::percent(1.0f));
}

TEST(TextInput, Heights) {
    const auto& k = light();
    quarn::text::Font tall_line = k.label_compact;
    tall_line.line_height = 24.0f;
    quarn::text::Font unset = k.label_compact;
    unset.line_height = 0.0f;
    unset.size = 20.0f; // 1.25 × 20 = 25
    struct Case {
        const char* name;
        std::optional<quarn::text::Font> font;
        std::optional<float> height;
        bool tall;
        float want;
    };
    // Without a `height` the field is its line height plus 12, so a line of 24 gives 36 and one of
    // 25 gives 37; `tall` makes the default 32. A given `height` wins over both, but not below the
    // line: 20 with a line of 24 becomes 24, while 18 stands because the default line is 16.
    const Case cases[] = {
        {"default", {}, {}, false, 28},
        {"tall", {}, {}, true, 32},
        {"line 24", tall_line, {}, false, 36},
        {"line 24, height 30", tall_line, 30.0f, false, 30},
        {"line 24, height 20", tall_line, 20.0f, false, 24},
        {"line from the size", unset, {}, false, 37},
        {"height below the default", {}, 18.0f, true, 18},
    };
    for (const Case& c : cases) {
        // The braces matter: with `TextEdit()` this line would declare a function.
        TextInput t(quarn::edit::TextEdit{});
        t.font = c.font;
        t.height = c.height;
        t.tall = c.tall;
        EXPECT_EQ(std::move(t).build(k).style.size.height.value, c.want) << c.name;
    }
}

TEST(TextInput, LeadingIconPadding) {
    const auto& k = light();
    struct Case {
        float height, want;
    };
    // At height 28 the 16 point icon leaves 12 free, half of it on each side, which gives 6. The
    // same sum would give 12 at height 40 and 1 at height 18, where 8 and 2 are expected instead.
    for (const Case c : {Case{28, 6}, Case{40, 8}, Case{18, 2}}) {
        TextInput t(quarn::edit::TextEdit{});
        t.height = c.height;
        El e = std::move(t).with_icon(quarn_kit::glyphs::CHECK).build(k);
        const El* lead = find(e, "leading");
        ASSERT_NE(lead, nullptr);
        EXPECT_EQ(lead->style.padding.left.value, c.want) << c.height;
        EXPECT_EQ(lead->children_.at(0).visuals->icon_tint, k.palette.icon_muted);
        EXPECT_EQ(lead->children_.at(0).style.size.width.value, 16.0f);
    }
}

TEST(TextInput, LooksPerState) {
    const auto& k = light();
    const auto& p = k.palette;
    struct Case {
        const char* name;
        // Focus can come from here or from the edit's own `focused` flag, and the cases cover each
        // alone.
        Interaction state;
        bool invalid, focused;
        std::optional<quarn::el::Outline> outline;
        bool shadows;
        float opacity;
        Color ink;
        Color hover;
    };
    const quarn::el::Outline danger{p.danger.fg, 1, 0}, focus{p.border_focus, 1, 0};
    // Disabled wins over invalid, and invalid over focus. Each row has either an outline or
    // shadows, never both, and a hover colour is expected only at rest with no outline.
    const Case cases[] = {
        {"rest", Interaction::Rest, false, false, {}, true, 1.0f, p.text_base, p.overlay_hover},
        {"hover", Interaction::Hover, false, false, {}, true, 1.0f, p.text_base, {}},
        {"invalid", Interaction::Rest, true, false, danger, false, 1.0f, p.danger.fg, {}},
        {"focused flag", Interaction::Rest, false, true, focus, false, 1.0f, p.text_base, {}},
        {"focused state", Interaction::Focused, false, false, focus, false, 1.0f, p.text_base, {}},
        {"invalid wins over focus", Interaction::Rest, true, true, danger, false, 1.0f, p.danger.fg, {}},
        {"disabled: neither outline", Interaction::Disabled, true, true, {}, true, 0.5f, p.text_base, {}},
    };
    for (const Case& c : cases) {
        quarn::edit::TextEdit ed("x");
        ed.focused = c.focused;
        TextInput t(ed);
        t.invalid = c.invalid;
        // Gives every case an action button, whose overlays are checked at the end of the loop.
        t.clearable = true;
        El e = std::move(t).with_state(c.state).build(k);
        EXPECT_EQ(e.visuals->outline, c.outline) << c.name;
        EXPECT_EQ(!e.visuals->shadows.empty(), c.shadows) << c.name;
        EXPECT_FLOAT_EQ(e.opacity_, c.opacity) << c.name;
        EXPECT_EQ(e.cold().hover_color_, c.hover) << c.name;
        EXPECT_EQ(e.radii[0], k.radius_md) << c.name;
        EXPECT_EQ(*e.cold().animate_, k.spring_fast) << c.name;
        EXPECT_EQ(e.visuals->gradient, (std::pair{k.light(0.06f), k.light(0.02f)})) << c.name;
        const El* input = find(e, "input");
        EXPECT_EQ(input->input->text_color, c.ink) << c.name;
        // The placeholder takes the danger colour together with the text, and like the text it
        // doesn't when the field is disabled.
        EXPECT_EQ(input->input->placeholder_color,
                  c.invalid && c.state != Interaction::Disabled ? p.danger.fg : p.text_faint)
            << c.name;
        // A disabled field's action button has no overlays.
        const El* action = find(e, "action");
        EXPECT_EQ(action->cold().hover_color_, c.state == Interaction::Disabled ? Color{} : p.overlay_hover)
            << c.name;
        EXPECT_EQ(action->cold().press_feedback_, c.state == Interaction::Disabled ? 0 : 1) << c.name;
    }
    // In the hover state the overlay is already part of the fill, so the empty hover colour in
    // that row of the table keeps it from being laid on twice.
    El hover = TextInput(quarn::edit::TextEdit{}).with_state(Interaction::Hover).build(k);
    EXPECT_EQ(hover.fill_, quarn_kit::composite(p.overlay_hover, p.bg_base));
    EXPECT_EQ(TextInput(quarn::edit::TextEdit{}).build(k).fill_, p.bg_base);
}

TEST(TextInput, ActionOffered) {
    const auto& k = light();
    struct Case {
        const char* name;
        bool copyable, clearable, secure;
        const char* label; // none: no button
        float side, margin_right;
    };
    // There is at most one button. Clear is chosen first and is offered for secure text too, while
    // copy is withheld from it. The clear button's side of 28 equals the default field height, and
    // its margin of -8 cancels the box's right padding, so it reaches the edge; the smaller copy
    // button stays inside the padding.
    const Case cases[] = {
        {"clear wins over copy", true, true, false, "Clear", 28, -8},
        {"copy", true, false, false, "Copy", 20, 0},
        {"copyable and secure: none", true, false, true, nullptr, 0, 0},
        {"clearable and secure", false, true, true, "Clear", 28, -8},
        {"neither", false, false, false, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        quarn::edit::TextEdit ed("secret");
        ed.set_secure(c.secure);
        TextInput t(ed);
        t.copyable = c.copyable;
        t.clearable = c.clearable;
        El e = std::move(t).build(k);
        const El* action = find(e, "action");
        // With no button expected there is nothing more to check in this case.
        if (!c.label) {
            EXPECT_EQ(action, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(*action->cold().label_, c.label) << c.name;
        EXPECT_STREQ(action->role_, "button") << c.name;
        EXPECT_EQ(action->style.size.width.value, c.side) << c.name;
        EXPECT_EQ(action->style.margin.right.value, c.margin_right) << c.name;
        EXPECT_EQ(action->children_.at(0).visuals->icon,
                  std::string_view(c.label) == "Clear" ? k.icon_xmark_small : k.icon_copy)
            << c.name;
        // This compares addresses: `find` points into `e`, so it holds only if the button is
        // itself the last direct child of the box.
        EXPECT_EQ(&e.children_.back(), action) << c.name; // after the value and trailing
    }
}

TEST(TextInput, ModifierListsPerState) {
    const auto& k = light();
    for (Interaction state : {Interaction::Rest, Interaction::Disabled}) {
        // The modifiers hold this by reference and append to it as they run, so it shows both
        // which of them ran and in what order.
        std::string log;
        TextInput t(quarn::edit::TextEdit{});
        // Without an action button `map_action` would have nothing to run on.
        t.clearable = true;
        El e = std::move(t)
                   .map_input([&](El x) {
                       log += "i";
                       return x;
                   })
                   .map_base([&](El x) {
                       log += "b";
                       return x;
                   })
                   .map_action([&](El x) {
                       log += "a";
                       return x;
                   })
                   .map_input([&](El x) {
                       log += "I";
                       return x;
                   })
                   .trailing(quarn::el::text("t"))
                   .animate_edit_layout()
                   .with_state(state)
                   .build(k);
        const bool on = state == Interaction::Rest;
        // The order is that of building, not of the calls above: base first, then the input
        // modifiers in the order they were added, then the action. A disabled field runs just the
        // base modifier.
        EXPECT_EQ(log, on ? "biIa" : "b");
        EXPECT_EQ(find(e, "input")->input->animate_edit_layout, on ? 1 : 0);
        // The trailing element stays in both states, unlike the input and action modifiers.
        ASSERT_NE(find(e, "trailing"), nullptr);
    }
}

TEST(TextInput, BareFieldsHaveNoBox) {
    const auto& k = light();
    TextInput t(quarn::edit::TextEdit{});
    t.bare = true;
    // Invalid would give a boxed field a danger outline. A bare one has no visuals to carry it, so
    // the text colour has to show the state.
    t.invalid = true;
    El e = std::move(t).build(k);
    EXPECT_FALSE(e.visuals);
    EXPECT_EQ(e.fill_, Color{});
    EXPECT_EQ(find(e, "input")->input->text_color, k.palette.danger.fg); // bare always tints
    TextInput off(quarn::edit::TextEdit{});
    off.bare = true;
    // The fading of a disabled field doesn't depend on the box.
    EXPECT_FLOAT_EQ(std::move(off).with_state(Interaction::Disabled).build(k).opacity_, 0.5f);
}

TEST(TextInput, TheEditCopySharesHistory) {
    quarn::edit::TextEdit ed("abc");
    // Set before the field is built, so the equal ranges below show that the selection went along
    // with the text.
    ed.set_selection(1, 3);
    El e = TextInput(ed).build(light());
    const El* input = find(e, "input");
    EXPECT_EQ(input->input->edit.text(), "abc");
    EXPECT_EQ(input->input->edit.range(), ed.range());
    EXPECT_EQ(input->input->edit.history, ed.history); // one history, shared
}

} // namespace
