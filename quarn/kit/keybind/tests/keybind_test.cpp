// Key-cap groups: keys, what each cap shows, the colours and the accessible label.

#include <gtest/gtest.h>

#include "quarn/kit/keybind/keybind.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn_kit::keybind::cap_text;
using quarn_kit::keybind::Keybind;

// The cases cover both ways out of cap_text: the upper-cased form, and the text as written when it
// is empty, longer than one code point or changed by the round trip.
TEST(Keybind, CapTexts) {
    struct Case {
        const char* key;
        const char* shown;
    };
    // A capital K takes the fallback: it lowers to k, which differs from the input, so it is
    // returned as it came and still shows K.
    const Case cases[] = {
        {"k", "K"},
        {"K", "K"},
        {"⌘", "⌘"},
        {"ß", "ß"}, // upper case SS lowers to ss
        {"é", "É"},
        {"esc", "esc"},
        {"Esc", "Esc"},
        {"", ""},
        {"ǆ", "Ǆ"},
        {"1", "1"},
        {"ı", "ı"},                 // dotless i: I lowers to i, not ı
        {"e\xCC\x81", "e\xCC\x81"}, // two code points: as written
    };
    for (const Case& c : cases)
        EXPECT_EQ(cap_text(c.key), c.shown) << c.key;
}

// Reads the built elements directly, without a layout, so these are the requested sizes and not
// measured ones.
TEST(Keybind, BuiltGroup) {
    const auto& kit = quarn_theme_meridane::kit(false);
    quarn::el::El g = Keybind{{"⌘", "k"}}.build(kit);
    EXPECT_STREQ(g.role_, "group");
    // The label keeps the lower-case k that the cap shows as K.
    EXPECT_EQ(*g.cold().label_, "⌘ k");
    EXPECT_EQ(g.style.gap.width.value, 2.0f);
    // Stops the test here on a wrong count, since the loop below indexes both children.
    ASSERT_EQ(g.children_.size(), 2u);
    const char* keys[] = {"key0", "key1"};
    const char* shown[] = {"⌘", "K"};
    for (std::size_t i = 0; i < 2; ++i) {
        const quarn::el::El& cap = g.children_[i];
        EXPECT_EQ(*cap.key_, keys[i]);
        EXPECT_EQ(cap.style.size.height.value, 14.0f);
        EXPECT_EQ(cap.style.min_size.width.value, 14.0f);
        EXPECT_EQ(cap.style.padding.left.value, 4.0f);
        EXPECT_EQ(cap.radii[0], 2.0f);
        EXPECT_EQ(cap.fill_, kit.palette.bg_layer_03);
        const quarn::el::El& t = cap.children_.at(0);
        EXPECT_EQ(std::string(t.text->content.view()), shown[i]);
        EXPECT_EQ(t.text->color, kit.palette.text_muted);
        EXPECT_EQ(t.text->style.line_height, 11.0f);
        EXPECT_EQ(t.text->style.size, kit.caption_strong.size);
    }
    // Subtle changes only the fill and the text colour.
    quarn::el::El subtle = Keybind{{"Esc"}, true}.build(kit);
    EXPECT_EQ(subtle.children_[0].fill_, (quarn::color::Color{0, 0, 0, 0}));
    EXPECT_EQ(subtle.children_[0].children_[0].text->color, kit.palette.text_faint);
    // With no keys the group is still built, just without children.
    EXPECT_TRUE(Keybind{}.build(kit).children_.empty());
}

} // namespace
