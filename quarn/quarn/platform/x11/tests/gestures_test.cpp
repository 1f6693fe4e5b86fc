// XInput 2.4 pinch events as the window's pinch and rotation events, on made-up records: the
// virtual display the window tests use has no touchpad, so no real gesture ever arrives there.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Last: X11 defines macros with common names (None, Bool) that gtest's own names would meet.
#include "quarn/quarn/platform/x11/gestures.hpp"

namespace quarn::platform::x11 {
namespace {

using K = window::WindowEvent::Kind;

// Builds a record with both position fields fixed: seen() expects the same 120.5 and 80.25, so the
// two must change together. Both numbers are exact in a float, and fields not set here stay zero.
XIGesturePinchEvent pinch(double scale, double angle, int flags = 0) {
    XIGesturePinchEvent e{};
    e.type = GenericEvent;
    e.event_x = 120.5;
    e.event_y = 80.25;
    e.scale = scale;
    e.delta_angle = angle;
    e.flags = flags;
    return e;
}

// One mapped event cut down to what the table compares. In the table phase 0 is a begin, 1 an
// update and 2 an end; value is the pinch's relative change or the rotation's angle.
struct Seen {
    K kind;
    std::int32_t phase;
    float value;
};

std::vector<Seen> seen(const std::vector<window::WindowEvent>& events) {
    std::vector<Seen> out;
    for (const window::WindowEvent& e : events) {
        EXPECT_FLOAT_EQ(e.x, 120.5f);
        EXPECT_FLOAT_EQ(e.y, 80.25f);
        out.push_back({e.kind, e.a, e.dx});
    }
    return out;
}

// A pinch's value is the new scale over the last one, less 1: from 1.25 to 1.5 gives 1.5 / 1.25 -
// 1 = 0.2. The angle is already a change and passes as it is; an update with no usable angle gives
// no rotation event, while a begin and an end give both kinds. After a scale of 0 or NAN the last
// good scale stays the base, so 2.0 then still reads as 1.
TEST(Pinches, EachEventTellsTheChangeSinceTheLast) {
    struct Step {
        int evtype;
        double scale, angle;
        int flags;
        std::vector<Seen> want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a pinch out, turning",
         {{XI_GesturePinchBegin, 1.0, 0, 0, {{K::Pinch, 0, 0}, {K::Rotation, 0, 0}}},
          {XI_GesturePinchUpdate, 1.25, 3, 0, {{K::Pinch, 1, 0.25f}, {K::Rotation, 1, 3}}},
          {XI_GesturePinchUpdate, 1.5, 0, 0, {{K::Pinch, 1, 0.2f}}},
          {XI_GesturePinchEnd, 1.5, -1.5, 0, {{K::Pinch, 2, 0}, {K::Rotation, 2, -1.5f}}}}},
        {"a pinch in; the next begins again from 1",
         {{XI_GesturePinchBegin, 1.0, 0, 0, {{K::Pinch, 0, 0}, {K::Rotation, 0, 0}}},
          {XI_GesturePinchUpdate, 0.5, 0, 0, {{K::Pinch, 1, -0.5f}}},
          {XI_GesturePinchEnd, 0.5, 0, 0, {{K::Pinch, 2, 0}, {K::Rotation, 2, 0}}},
          {XI_GesturePinchBegin, 1.0, 0, 0, {{K::Pinch, 0, 0}, {K::Rotation, 0, 0}}},
          {XI_GesturePinchUpdate, 1.1, 0, 0, {{K::Pinch, 1, 0.1f}}}}},
        {"a cancelled pinch ends without a change",
         {{XI_GesturePinchBegin, 1.0, 0, 0, {{K::Pinch, 0, 0}, {K::Rotation, 0, 0}}},
          {XI_GesturePinchUpdate, 2.0, 0, 0, {{K::Pinch, 1, 1}}},
          {XI_GesturePinchEnd,
           3.0,
           10,
           XIGesturePinchEventCancelled,
           {{K::Pinch, 2, 0}, {K::Rotation, 2, 0}}}}},
        {"a scale that is no positive number changes nothing",
         {{XI_GesturePinchBegin, 1.0, 0, 0, {{K::Pinch, 0, 0}, {K::Rotation, 0, 0}}},
          {XI_GesturePinchUpdate, 0.0, 0, 0, {{K::Pinch, 1, 0}}},
          {XI_GesturePinchUpdate, NAN, NAN, 0, {{K::Pinch, 1, 0}}},
          {XI_GesturePinchUpdate, 2.0, 0, 0, {{K::Pinch, 1, 1}}}}},
    };
    // The mapper keeps the last scale between events, so each case gets a fresh one and its steps
    // run in order through it.
    for (const Case& c : cases) {
        Pinches p;
        int k = 0;
        for (const Step& s : c.steps) {
            const auto r = pinch_record(s.evtype, pinch(s.scale, s.angle, s.flags));
            ASSERT_TRUE(r) << c.name;
            const std::vector<Seen> got = seen(p.map(*r));
            // A wrong count stops the test here, since the loop below indexes both lists by the
            // same j.
            ASSERT_EQ(got.size(), s.want.size()) << c.name << " step " << k;
            for (std::size_t j = 0; j < got.size(); ++j) {
                EXPECT_EQ(got[j].kind, s.want[j].kind) << c.name << " step " << k;
                EXPECT_EQ(got[j].phase, s.want[j].phase) << c.name << " step " << k;
                EXPECT_NEAR(got[j].value, s.want[j].value, 1e-6) << c.name << " step " << k;
            }
            ++k;
        }
    }
}

TEST(Pinches, OnlyPinchEventsAreRead) {
    // The record itself is a good pinch; the event type alone must make it refused.
    for (const int other : {XI_GestureSwipeBegin, XI_GestureSwipeUpdate, XI_Motion, XI_ButtonPress})
        EXPECT_FALSE(pinch_record(other, pinch(1.5, 2))) << other;
}

} // namespace
} // namespace quarn::platform::x11
