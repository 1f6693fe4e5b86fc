// What a global shortcut grabs on X11: the key's X keycode and the modifier mask, through the
// Ctrl/Super conversion (a chord's Command is the Ctrl key here).

#include <gtest/gtest.h>

#include <X11/X.h>

#include "quarn/quarn/platform/x11/hot_keys.hpp"

namespace {

using quarn::shortcuts::parse::Shortcut;

TEST(HotKeys, ChordsBecomeKeycodesAndMasks) {
    struct Case {
        const char* chord;
        int keycode; // -1: refused
        unsigned mask;
    };
    // Keycodes of the evdev keyboard every X server here describes.
    const Case cases[] = {
        {"super+alt+k", 45, ControlMask | Mod1Mask},
        {"ctrl+a", 38, Mod4Mask},
        {"shift+super+enter", 36, ShiftMask | ControlMask},
        {"alt+f1", 67, Mod1Mask},
        {"alt+f12", 96, Mod1Mask},
        {"alt+f13", 191, Mod1Mask},
        {"super+space", 65, ControlMask},
        {"super+left", 113, ControlMask},
        {"super+backquote", 49, ControlMask},
        {"super+0", 19, ControlMask},
        {"alt+f21", -1, Mod1Mask},
        {"alt+f24", -1, Mod1Mask},
    };
    for (const Case& c : cases) {
        const Shortcut s = *Shortcut::from_str(c.chord);
        const auto code = quarn::platform::x11::hot_key_code(s.key());
        EXPECT_EQ(code ? int(*code) : -1, c.keycode) << c.chord;
        EXPECT_EQ(quarn::platform::x11::hot_key_mask(s.mods()), c.mask) << c.chord;
    }
}

} // namespace
