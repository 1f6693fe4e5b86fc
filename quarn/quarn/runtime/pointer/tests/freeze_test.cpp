// Hover while layout moves under a still pointer: it stays on what it was until the motion
// ends, then follows what lies under the pointer; input from the user lifts the freeze at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/motion.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using keys::Code;
using keys::KeyEvent;
using keys::ModifierChange;
using quarn::keys::Key;
using quarn::keys::Modifier;
using quarn::keys::ModifierKey;
using testing::Calls;

namespace prop_key = quarn_motion::scene::key;

// The hover color gives the row a hover value to animate, which heading() reads, and the hover
// handler logs each entry and exit. The key pointer is captured as it is, so callers pass
// literals.
el::El sliding_row(const char* key) {
    return el::el()
        .key(key)
        .width(200)
        .height(100)
        .hover_color(el::Color{0, 0, 0, 0.04f})
        .on_click<Calls>([](Calls&, el_tx::Tx&) {})
        .on_hover<Calls>([key](Calls& c, bool in, el_tx::Tx&) {
            c.lines.push_back(std::string(key) + (in ? " in" : " out"));
        });
}

// Rows "a", "b" and "c", 100 points high; from version 1 on "a" is gone and the others slide up.
el::El sliding_view(const Calls& c) {
    // With "a" present, "b" covers 100 to 200 and "c" 200 to 300. Without it they end at 0 to 100
    // and 100 to 200, so a pointer at y 150 goes from "b" to "c". The keys of both rows stay the
    // same across versions.
    el::El root = el::col().key("root").width(400).height(400);
    if (c.version == 0)
        root = std::move(root).child(el::el().key("a").width(200).height(100));
    return std::move(root).child(sliding_row("b")).child(sliding_row("c"));
}

// Reads the target of the hover animation, not its current value, so it is 1 or 0 as soon as hover
// is decided, even while the color still fades. A node without a target counts as 0.
float heading(const RuntimeCore& rt, const char* path) {
    const Node& n = rt.nodes[testing::node_at(rt, path)];
    return quarn_motion::store::typed::target_f32(rt.scene.store, n.stamp, prop_key::HOVER).value_or(0.0f);
}

// Each case starts the same slide, performs one act while "c" is moving under the pointer, and
// checks whether hover switches before the motion ends. All cases must end with the same lines and
// hover on "c".
TEST(HoverFreeze, ASlideUnderAStillPointerKeepsHoverUntilItEndsOrTheUserActs) {
    enum class Act { Nothing, PrimaryPress, SecondaryPress, PointerMove, Key, ShiftAlone };
    struct Case {
        const char* name;
        Act act;
        bool follows; // hover follows the pointer while the rows still move
    };
    const Case cases[] = {
        {"nothing", Act::Nothing, false},
        {"a primary press", Act::PrimaryPress, true},
        {"a secondary press", Act::SecondaryPress, true},
        {"the pointer moving", Act::PointerMove, true},
        {"a key", Act::Key, true},
        {"a modifier alone", Act::ShiftAlone, false},
    };
    for (const Case& k : cases) {
        // A fresh runtime for each case, so no hover, log or freeze carries over from the one
        // before.
        auto rt = testing::make_runtime(sliding_view, 400, 400);
        RuntimeCore& core = rt->core();
        pointer::on_pointer_moved(core, true, 50, 150); // on "b"
        rt->frame(1.0 / 60);
        rt->frame(1.0 / 60);
        ASSERT_EQ(rt->state().lines, (std::vector<std::string>{"b in"}));

        // "b" slides from under the pointer and "c" onto it.
        rt->set_state([](Calls& c) { c.version = 1; });
        bool acted = false;
        bool followed_while_moving = false;
        rt->frame(1.0 / 60);
        // The limit of 120 frames, two seconds at 60 per second, keeps a motion that never settles
        // from hanging the test.
        for (int f = 0; f < 120 && hit::has_running_motion(core); ++f) {
            const std::size_t c = testing::node_at(core, "root/c");
            // Only frames where "c" is still moving and already covers the pointer matter. Its top
            // travels from 200 to 100, so it reaches y 150 about halfway; other frames are just
            // stepped over.
            if (!hit::node_in_motion(core, c) || !hit::node_contains(core, c, 50, 150)) {
                rt->frame(1.0 / 60);
                continue;
            }
            // The act happens once, on the first frame that qualifies; later frames only check
            // that hover holds.
            if (!acted) {
                acted = true;
                switch (k.act) {
                case Act::Nothing:
                    break;
                case Act::PrimaryPress:
                    pointer::on_primary_down(core, 50, 150);
                    pointer::on_primary_up(core, 50, 150);
                    break;
                case Act::SecondaryPress:
                    pointer::on_secondary_down(core, 50, 150);
                    pointer::on_secondary_up(core, 50, 150);
                    break;
                case Act::PointerMove:
                    // One point sideways is a real move but stays on "c", so the change of hover
                    // comes from the freeze being lifted and not from reaching another row.
                    pointer::on_pointer_moved(core, true, 51, 150);
                    break;
                case Act::Key:
                    keys::key_down(core, KeyEvent(Key::text("x"), {}));
                    break;
                case Act::ShiftAlone:
                    // Shift goes down with no other key, which does not count as the user acting,
                    // so hover must stay on "b".
                    keys::key_down_with_modifiers(
                        core, ModifierChange::key({Modifier::Shift}, true, false, Code::ShiftLeft),
                        KeyEvent(Key::modifier(ModifierKey::ShiftLeft, true), {Modifier::Shift}), 0);
                    break;
                }
                rt->frame(1.0 / 60);
                rt->frame(1.0 / 60);
                // Motion must still be running here. Otherwise hover on "c" could come from the
                // slide having ended, and the act would prove nothing.
                followed_while_moving =
                    hit::has_running_motion(core) && core.pointer.hover.key == "root/c" &&
                    rt->state().lines == std::vector<std::string>{"b in", "b out", "c in"};
                continue;
            }
            // Checked on each qualifying frame after the act too, so a freeze that gives way early
            // is caught: no new lines, and both hover targets unchanged.
            if (!k.follows) {
                EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"b in"})) << k.name << ", frame " << f;
                EXPECT_EQ(heading(core, "root/b"), 1.0f) << k.name << ", frame " << f;
                EXPECT_EQ(heading(core, "root/c"), 0.0f) << k.name << ", frame " << f;
                EXPECT_EQ(core.pointer.hover.key, "root/b") << k.name << ", frame " << f;
            }
            rt->frame(1.0 / 60);
        }
        // Without this a slide that skipped the checked frames would let the cases that expect no
        // change pass with nothing tested.
        ASSERT_TRUE(acted) << k.name << ": the slide never brought c under the pointer";
        // Shows that the loop ended because the motion did, not because it ran out of frames.
        ASSERT_FALSE(hit::has_running_motion(core));
        EXPECT_EQ(followed_while_moving, k.follows) << k.name;

        // Settled: hover is on what lies under the pointer.
        rt->frame(1.0 / 60);
        // A single long step of half a second gives what remains of the hover change time to
        // finish.
        rt->frame(0.5);
        // The exact list also shows that each row reported its change once, whether hover moved
        // during the slide or after it.
        EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"b in", "b out", "c in"})) << k.name;
        EXPECT_EQ(heading(core, "root/b"), 0.0f) << k.name;
        EXPECT_EQ(heading(core, "root/c"), 1.0f) << k.name;
        EXPECT_EQ(core.pointer.hover.key, "root/c") << k.name;
        EXPECT_FALSE(core.pointer.hover.frozen) << k.name;
    }
}

} // namespace
} // namespace quarn::runtime
