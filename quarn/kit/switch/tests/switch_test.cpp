// The switch over its built elements: thumb size and place per state, colours, the label
// and description, focus and which modifiers run.

#include <gtest/gtest.h>

#include "quarn/kit/switch/switch.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using namespace quarn_kit::switch_;
using quarn::color::Color;
using quarn_kit::Interaction;

const quarn_kit::kit::Kit& light() { return quarn_theme_meridane::kit(false); }

// The control is appended after any label and description, so it is the last child in each layout.
// The reference points into the root, which must outlive it.
const El& control_of(const El& root) { return root.children_.back(); }
// The thumb is the control's only child; at() throws if it is missing, where an index would read
// out of bounds.
const El& thumb_of(const El& root) { return control_of(root).children_.at(0); }

TEST(Switch, ThumbSizeAndPlace) {
    struct Case {
        std::uint8_t step;
        bool on;
        Interaction state;
        float width, left;
    };
    // When on, the left offset is track width - inset - thumb width: step 0 at rest gives 36 - 1 -
    // 21 = 14, and step 2 focused gives 54 - 2 - 32 = 20, since focus does not widen the thumb.
    // Step 9 gives 80 - 3 - 48 = 29.
    const Case cases[] = {
        {4, true, Interaction::Pressed, 59, 18}, // 0.35 × 30 = 10.5 rounds to 11
        {4, true, Interaction::Hover, 53, 24},   // 0.15 × 30 = 4.5 rounds to 5
        {4, false, Interaction::Pressed, 59, 3}, // off: flush left at the inset
        {0, true, Interaction::Rest, 21, 14},
        {0, true, Interaction::Pressed, 26, 9}, // 0.35 × 14 = 4.9 → 5
        {0, false, Interaction::Hover, 23, 1},  // 0.15 × 14 = 2.1 → 2
        {2, true, Interaction::Focused, 32, 20},
        {9, true, Interaction::Rest, 48, 29}, // past the last step: the last
    };
    for (const Case& c : cases) {
        // to_string promotes the one-byte step to int, so the name shows a number and not a
        // character.
        const std::string name =
            std::to_string(c.step) + (c.on ? " on " : " off ") + std::to_string(int(c.state));
        // The element is kept in a variable because the references taken below point into it.
        El e = Switch(c.on).size(c.step).state(c.state).build(light());
        const El& t = thumb_of(e);
        EXPECT_EQ(*t.key_, "thumb") << name;
        EXPECT_EQ(t.style.size.width.value, c.width) << name;
        EXPECT_EQ(t.style.inset.left.value, c.left) << name;
        // The same clamp as in the control, so the row for step 9 is checked against the last
        // size.
        const SwitchSize& s = SWITCH_SIZES[std::min<std::size_t>(c.step, 4)];
        EXPECT_EQ(t.style.inset.top.value, s.inset) << name;
        // A right inset left automatic shows that the thumb is placed by left and width alone.
        EXPECT_TRUE(t.style.inset.right.is_auto()) << name;
        EXPECT_EQ(t.style.size.height.value, s.thumb_height) << name;
        // Half the height as the radius gives fully round ends; one corner stands for the four.
        EXPECT_EQ(t.radii[0], s.thumb_height / 2) << name;
        EXPECT_EQ(control_of(e).style.size.width.value, s.track_width) << name;
        EXPECT_EQ(control_of(e).radii[0], s.track_height / 2) << name;
    }
}

TEST(Switch, StandardLookPerState) {
    const auto& k = light();
    const auto& p = k.palette;
    struct Case {
        bool on;
        Interaction state;
        Color fill, hover;
        std::optional<quarn::el::Outline> outline;
        float opacity;
        Color thumb;
    };
    // The colours are expected straight from the palette, which is what over() returns when a kit
    // has no backdrop. An empty hover entry is a zeroed Color and means that no live tint is set.
    // The forced Hover row expects its overlay already mixed into the fill instead.
    const Case cases[] = {
        {true, Interaction::Rest, p.bg_accent, p.overlay_contrast_hover, {}, 1.0f, p.grey_300},
        {false, Interaction::Rest, p.bg_layer_04, p.overlay_hover, {}, 1.0f, p.grey_200},
        {false,
         Interaction::Hover,
         quarn_kit::composite(p.overlay_hover, p.bg_layer_04),
         {},
         {},
         1.0f,
         p.grey_200},
        {true, Interaction::Pressed, p.bg_accent, {}, {}, 1.0f, p.grey_300}, // only Rest tints live
        {true,
         Interaction::Focused,
         p.bg_accent,
         {},
         quarn::el::Outline{p.border_focus, 2, 1},
         1.0f,
         p.grey_300},
        {true, Interaction::Disabled, p.bg_accent, {}, {}, 0.5f, p.grey_300},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.on ? "on " : "off ") + std::to_string(int(c.state));
        // No size is given, so these cases run at step 0.
        El e = Switch(c.on).state(c.state).build(k);
        const El& ctl = control_of(e);
        EXPECT_EQ(*ctl.key_, "control") << name;
        EXPECT_EQ(ctl.fill_, c.fill) << name;
        EXPECT_EQ(ctl.cold().hover_color_, c.hover) << name;
        // The outline belongs to the forced Focused state alone; the other rows expect none.
        EXPECT_EQ(ctl.visuals->outline, c.outline) << name;
        EXPECT_FLOAT_EQ(ctl.opacity_, c.opacity) << name;
        EXPECT_FLOAT_EQ(thumb_of(e).opacity_, c.opacity) << name; // dimmed as a whole
        EXPECT_EQ(thumb_of(e).fill_, c.thumb) << name;
        EXPECT_EQ(*ctl.cold().animate_, k.spring_fast) << name;
        EXPECT_EQ(*thumb_of(e).cold().animate_, k.spring_fast) << name;
        // Only the number of shadows is compared, not their colours or offsets.
        EXPECT_EQ(ctl.visuals->shadows.size(), (c.on ? k.elevation_switch_on : k.elevation_switch_off).size())
            << name;
        // The second gradient colour is the shading at the bottom of the track: alpha 0.1 when on,
        // 0.2 when off.
        EXPECT_EQ(ctl.visuals->gradient->second,
                  (Color{p.light_ink.r, p.light_ink.g, p.light_ink.b, c.on ? 0.1f : 0.2f}))
            << name;
        // The ring is expected in each state, Disabled included, because build adds it without
        // looking at the state.
        EXPECT_EQ(ctl.focus->ring, (quarn::el::FocusRing{p.border_focus, 2, 1})) << name;
    }
}

TEST(Switch, LegacyLook) {
    const auto& k = light();
    const auto& p = k.palette;
    struct Case {
        bool on;
        Interaction state;
        Color fill, border, thumb;
        float width, height, left, top;
    };
    // Pressed while on widens 14 to 18 and moves the left offset from 13 to 9. The Hover row is
    // off and the Disabled row is on, yet each takes its state's own colours; only the thumb's
    // size and place follow the flag. Focused expects the same values as Rest.
    const Case cases[] = {
        {true, Interaction::Rest, p.legacy_icon_strong_base, p.legacy_icon_strong_base,
         p.legacy_icon_invert_base, 14, 14, 13, 1},
        {true, Interaction::Pressed, p.legacy_icon_strong_base, p.legacy_icon_strong_base,
         p.legacy_icon_invert_base, 18, 14, 9, 1},
        {false, Interaction::Rest, p.legacy_surface_base, p.legacy_border_weak_base,
         p.legacy_icon_invert_base, 16, 16, 0, 0},
        {false, Interaction::Hover, p.legacy_surface_hover, p.legacy_border_hover, p.legacy_icon_invert_base,
         16, 16, 0, 0},
        {true, Interaction::Disabled, p.legacy_surface_disabled, p.legacy_border_disabled, p.legacy_icon_base,
         14, 14, 13, 1},
        {true, Interaction::Focused, p.legacy_icon_strong_base, p.legacy_icon_strong_base,
         p.legacy_icon_invert_base, 14, 14, 13, 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.on ? "on " : "off ") + std::to_string(int(c.state));
        // Step 4 would make a standard track 80 wide; the legacy look must ignore it and stay at
        // 28.
        El e = Switch(c.on).legacy().size(4).state(c.state).build(k);
        const El& ctl = control_of(e);
        EXPECT_EQ(ctl.style.size.width.value, 28) << name; // sizes are fixed
        EXPECT_EQ(ctl.fill_, c.fill) << name;
        EXPECT_EQ(ctl.cold().border_color, c.border) << name;
        EXPECT_FLOAT_EQ(ctl.opacity_, 1.0f) << name; // no dimming
        // The pointer is tested first because a control without an outline may have no visuals at
        // all.
        EXPECT_FALSE(ctl.visuals && ctl.visuals->outline) << name;
        const El& t = thumb_of(e);
        EXPECT_EQ(t.fill_, c.thumb) << name;
        EXPECT_EQ(t.style.size.width.value, c.width) << name;
        EXPECT_EQ(t.style.size.height.value, c.height) << name;
        EXPECT_EQ(t.style.inset.left.value, c.left) << name;
        EXPECT_EQ(t.style.inset.top.value, c.top) << name;
        // Only the off thumb has a border, one point wide; the on thumb is smaller and has none.
        EXPECT_EQ(t.cold().border_width, c.on ? 0.0f : 1.0f) << name;
    }
}

TEST(Switch, LabelDescriptionAndModifiers) {
    const auto& k = light();
    El shown = Switch(true).label("Sync").description("Every minute").build(k);
    EXPECT_STREQ(shown.role_, "switch");
    EXPECT_EQ(*shown.cold().label_, "Sync");
    // Label, description and control, in that order; the indexes below rely on it.
    ASSERT_EQ(shown.children_.size(), 3u);
    EXPECT_EQ(*shown.children_[0].key_, "label");
    EXPECT_EQ(shown.children_[0].text->color, k.palette.text_faint);
    // The line height is overridden while the font size stays that of the caption font, which the
    // next check confirms.
    EXPECT_EQ(shown.children_[0].text->style.line_height, 16.0f);
    EXPECT_EQ(shown.children_[0].text->style.size, k.caption.size);
    EXPECT_EQ(*shown.children_[1].key_, "description");
    EXPECT_FLOAT_EQ(shown.children_[1].text->style.line_height, 15.6f);
    EXPECT_EQ(shown.children_[1].text->color, k.palette.legacy_text_base);

    // A hidden label still names the switch, but the control is then the only child.
    El hidden = Switch(true).label("Sync").hide_label().build(k);
    EXPECT_EQ(*hidden.cold().label_, "Sync");
    EXPECT_EQ(hidden.children_.size(), 1u);
    // Without a label there is no accessible name; the description does not stand in for it.
    EXPECT_FALSE(Switch(true).build(k).cold().label_);
    // The legacy look takes its label from the body font instead of the caption font.
    EXPECT_EQ(Switch(true).label("x").legacy().build(k).children_[0].text->style.size, k.body.size);

    // Hover stands for the enabled states other than Rest: a forced look must not stop the
    // modifiers from running.
    for (Interaction s : {Interaction::Rest, Interaction::Hover, Interaction::Disabled}) {
        int calls = 0;
        // The modifier captures the counter by reference, which is fine because it runs inside
        // build, within this statement.
        El e = Switch(false)
                   .state(s)
                   .modify([&](El x) {
                       ++calls;
                       return x;
                   })
                   .build(k);
        const bool enabled = s != Interaction::Disabled;
        // Exactly one call when enabled, so a modifier that runs twice fails as well as one that
        // is skipped.
        EXPECT_EQ(calls, enabled ? 1 : 0);
        EXPECT_EQ(e.focus->focusable, enabled);
    }
}

// The overlay is the first argument and what lies beneath it the second, the order in which the
// standard control mixes its hover fill.
TEST(Switch, HoverOverlayCompositing) {
    // An overlay of alpha 0 leaves the track; both clear gives transparent black.
    EXPECT_EQ(quarn_kit::composite({1, 1, 1, 0}, {0.1f, 0.2f, 0.3f, 1}), (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(quarn_kit::composite({1, 1, 1, 0}, {0.1f, 0.2f, 0.3f, 0}), (Color{0, 0, 0, 0}));
}

} // namespace
