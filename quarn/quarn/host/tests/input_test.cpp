// Keys and typed text as the window hands them to the runtime: a chord reaches the program once,
// from its key press, though the window system also sends the chord's character as text; plain
// typing still arrives as text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/host/input.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::host {
struct Heard {
    std::vector<std::string> keys;
};
} // namespace quarn::host

template class quarn::runtime::Runtime<quarn::host::Heard>;

namespace quarn::host {
namespace {

using keys::LogicalKey;

class WindowInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's key handling, installed the way a window installs it.
        WindowSpec<Heard> spec;
        spec.key_callback = [](const el::HandlerState& st, const keys::KeyEvent& e, el_tx::Tx&) {
            el::choose_state<Heard>(st).keys.push_back(e.key.debug());
            return true;
        };
        rt = runtime::Runtime<Heard>::make(
            Heard{}, [](const Heard&, runtime::cx::Cx&) { return el::el(); }, 200, 100, 1.0f);
        runtime_setup(spec)(*rt);
        rt->frame(0);
    }
    // The press and release of a character key as the X11 backend reads it, with the text the
    // window system sends after the press; Ctrl is held when `ctrl` is.
    void type_key(std::uint16_t scancode, std::string_view character, bool ctrl, bool shift = false) {
        keys::X11Modifiers held{.shift = shift, .ctrl = ctrl};
        modifiers(rt->core(), keys::neutral_modifiers(held));
        for (const bool pressed : {true, false}) {
            keys::X11Key k;
            // A chord's character comes from the layout; plain typing's comes as text.
            if (!ctrl)
                k.logical = LogicalKey::unidentified();
            k.keysym = LogicalKey::character(character);
            k.unmodified = LogicalKey::character(character);
            k.scancode = scancode;
            k.pressed = pressed;
            k.shift = shift;
            k.ctrl = ctrl;
            key(rt->core(), keys::neutral_key(std::move(k)));
            if (pressed)
                text(rt->core(), character);
            rt->frame(0);
        }
        modifiers(rt->core(), keys::neutral_modifiers({}));
        rt->frame(0);
    }
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        rt->set_state([&](Heard& h) { out = std::exchange(h.keys, {}); });
        rt->frame(0);
        return out;
    }

    std::unique_ptr<runtime::Runtime<Heard>> rt;
};

TEST_F(WindowInput, AChordReachesTheProgramOnceAndTypingAsText) {
    constexpr std::uint16_t COMMA = 54; // USB HID usage of the "," key
    type_key(COMMA, ",", true);
    const std::vector<std::string> chord = heard();
    ASSERT_EQ(chord.size(), 1u) << "Ctrl+, once, not again as typed text";
    type_key(COMMA, ",", false);
    const std::vector<std::string> typed = heard();
    ASSERT_EQ(typed.size(), 1u) << "plain typing arrives once";
    EXPECT_NE(chord[0], typed[0]) << "the chord is no typed comma";
    type_key(56, "?", false, true);
    EXPECT_EQ(heard().size(), 1u) << "a shifted character is typing too";
}

} // namespace
} // namespace quarn::host
