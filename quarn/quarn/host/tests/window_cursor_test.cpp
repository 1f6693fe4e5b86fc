// The cursor a window host shows: the runtime's cursor under the pointer, told to the window
// only when it changes, the arrow once the pointer is out, and no hidden pointer over a window
// without the keyboard.

#include <gtest/gtest.h>

#include "quarn/quarn/host/tests/recording_platform.hpp"
#include "quarn/quarn/host/window_host.hpp"

namespace window_cursor_test {

using namespace quarn;
using namespace quarn::app;
using namespace quarn::host;
using namespace quarn::host::fakes;
using K = window::WindowEvent::Kind;
using cursor::Cursor;

TEST(WindowCursor, TheWindowHearsOfChangesOnlyAndHidesThePointerOnlyWithTheKeyboard) {
    RecordingLoop loop;
    ScriptedRuntime rt;
    Handle shared;
    WindowHost host({}, rt, shared);
    host.resume(loop);
    // The cast holds because the recording system makes no other kind of window; resume has to
    // come first, as it creates the window.
    auto& win = static_cast<RecordingWindow&>(*host.native());
    PlatformLog& log = *loop.system.log;
    auto move = [&](float x) {
        window::WindowEvent e(K::PointerMoved);
        e.x = x;
        e.y = 10;
        host.window_event(loop, win.id(), e);
    };
    const auto picture = std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t(1));
    struct Step {
        const char* name;
        Cursor under;
        bool focused;
        std::vector<Cursor> told; // appended by this step
    };
    // Each step starts from the cursor left by the one before. In the fourth the runtime still
    // asks for Hidden and only the focus is gone, yet the window is told the arrow. The picture is
    // shown without focus too: the keyboard matters to the hidden pointer alone.
    const Step steps[] = {
        {"onto a hand", Cursor::of(Cursor::PointingHand), true, {Cursor::of(Cursor::PointingHand)}},
        {"onto its neighbour, another hand", Cursor::of(Cursor::PointingHand), true, {}},
        {"hidden in the window with the keyboard",
         Cursor::of(Cursor::Hidden),
         true,
         {Cursor::of(Cursor::Hidden)}},
        {"hidden once another window has the keyboard",
         Cursor::of(Cursor::Hidden),
         false,
         {Cursor::of(Cursor::Arrow)}},
        {"a picture", Cursor::of_image({picture, 1, 2}), false, {Cursor::of_image({picture, 1, 2})}},
        {"the same picture", Cursor::of_image({picture, 1, 2}), false, {}},
    };
    for (const Step& s : steps) {
        rt.under_pointer = s.under;
        win.focused = s.focused;
        // Marks where this step's cursors begin, so an empty told list means that nothing was
        // sent.
        const std::size_t before = log.cursors.size();
        // The position shifts by one for each cursor told so far, so the pointer lands on a new
        // point after a change and on the same one after a quiet step.
        move(10 + float(before));
        EXPECT_EQ(std::vector<Cursor>(log.cursors.begin() + long(before), log.cursors.end()), s.told)
            << s.name;
    }
    // The runtime still answers with the picture here, so the arrow comes from the pointer
    // leaving.
    host.window_event(loop, win.id(), window::WindowEvent(K::PointerLeft));
    EXPECT_EQ(log.cursors.back(), Cursor::of(Cursor::Arrow)) << "the pointer left";
}

} // namespace window_cursor_test
