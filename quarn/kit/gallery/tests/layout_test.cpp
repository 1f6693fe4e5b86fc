// Kit controls laid out by the runtime's measure step and the layout engine: where icons,
// labels, thumbs, caps and grapheme pieces land, so the metrics hold in a real layout.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/glyphs/glyphs.hpp"
#include "quarn/kit/keybind/keybind.hpp"
#include "quarn/kit/rolling_text/rolling_text.hpp"
#include "quarn/kit/switch/switch.hpp"
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;
using Rect = std::array<float, 4>; // x0, y0, x1, y1

struct Window {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 800, 600, 1};

    void show(std::function<El()> build) {
        el_tx::Tx tx;
        tx.skip_animation = true;
        place::measure(rt, tx, [&](cx::Cx&) { return el::row().padding(10).child(build()); });
    }
    // The rect of the node whose path ends with "/" and `key`.
    Rect at(std::string_view key) const {
        for (const Node& n : rt.nodes) {
            const std::string_view p = n.path.view();
            if (p.size() > key.size() && p.ends_with(key) && p[p.size() - key.size() - 1] == '/')
                return n.rect.corners();
        }
        ADD_FAILURE() << "no node keyed " << key;
        return {};
    }
};

float width(const Rect& r) { return r[2] - r[0]; }
float height(const Rect& r) { return r[3] - r[1]; }

const quarn_kit::kit::Kit& kit() { return quarn_theme_meridane::kit(false); }

TEST(KitLayout, ButtonWithIcon) {
    Window w;
    w.show([] {
        return quarn_kit::actions::Button("Save").with_icon(quarn_kit::glyphs::CHECK).build(kit()).key("b");
    });
    const Rect b = w.at("b"), icon = w.at("icon"), label = w.at("label");
    EXPECT_EQ(height(b), 24);
    EXPECT_EQ(icon[0] - b[0], 4); // (24 − 16) / 2
    EXPECT_EQ(width(icon), 16);
    EXPECT_EQ(icon[1] - b[1], 4);     // centred across
    EXPECT_EQ(label[0] - icon[2], 6); // the gap
    EXPECT_EQ(b[2] - label[2], 12);   // right padding
}

TEST(KitLayout, TextFieldBoxValueAndAction) {
    Window w;
    w.show([] {
        quarn_kit::text_input::TextInput t(edit::TextEdit("hello"));
        t.clearable = true;
        return std::move(t).build(kit()).key("f");
    });
    const Rect f = w.at("f"), value = w.at("value"), input = w.at("input"), action = w.at("action");
    EXPECT_EQ(width(f), 280);
    EXPECT_EQ(height(f), 28);
    EXPECT_EQ(input[0] - value[0], 8); // the 2-point spacer and the 6-point gap
    EXPECT_EQ(width(action), 28);
    EXPECT_EQ(height(action), 28);
    EXPECT_EQ(action[2], f[2]);         // its −8 margin takes back the right padding
    EXPECT_EQ(action[0] - value[2], 8); // the box's gap
    EXPECT_EQ(input[2], value[2]);      // the input takes what is left
}

TEST(KitLayout, SwitchThumbSlidesToItsEnd) {
    for (bool on : {true, false}) {
        Window w;
        w.show([on] {
            return quarn_kit::switch_::Switch(on)
                .size(4)
                .state(quarn_kit::Interaction::Pressed)
                .build(kit())
                .key("s");
        });
        const Rect control = w.at("control"), thumb = w.at("thumb");
        EXPECT_EQ(width(control), 80);
        EXPECT_EQ(width(thumb), 59);
        EXPECT_EQ(thumb[0] - control[0], on ? 18 : 3) << on;
        EXPECT_EQ(thumb[1] - control[1], 3) << on;
    }
}

TEST(KitLayout, KeyCapsAndRollingPieces) {
    Window w;
    w.show([] {
        return el::col()
            .gap(8)
            .child(quarn_kit::keybind::Keybind{{"⌘", "k"}}.build(kit()).key("keys"))
            .child(el::row().child(
                quarn_kit::rolling_text::RollingText{.key = "roll", .text = "1,234"}.build(kit())));
    });
    const Rect k0 = w.at("key0"), k1 = w.at("key1");
    EXPECT_EQ(height(k0), 14);
    EXPECT_GE(width(k0), 14);
    EXPECT_EQ(k1[0] - k0[2], 2);
    // The rolling root keeps its text's size: its margins take back the fade padding, and the
    // pieces sit side by side as one run.
    const Rect root = w.at("roll");
    Rect prev = w.at("roll.1");
    EXPECT_GT(width(prev), 0);
    for (int i = 2; i <= 5; ++i) {
        const Rect r = w.at("roll." + std::to_string(i));
        EXPECT_FLOAT_EQ(r[0], prev[2]) << i;
        prev = r;
    }
    // Pieces are placed on whole points; the root's padded box is not rounded.
    EXPECT_NEAR(prev[2] - w.at("roll.1")[0], width(root) - 2 * std::max(0.3f * kit().label.size, 2.0f), 0.5f);
}

} // namespace
