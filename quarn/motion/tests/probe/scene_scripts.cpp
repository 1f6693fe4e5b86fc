// Scripted scenes for the motion probe. Each script drives a scene frame by frame with a
// trace installed; the trace lines are the probe's output and are compared with reviewed
// golden files, so any change in presence, travel, layout or sampling arithmetic shows up.

#include "quarn/motion/tests/probe/scene_scripts.hpp"

#include <memory>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::probe {

namespace {

using scene::LayoutAnim;
using scene::NodeSpec;
using scene::Scene;
using transition::Half;
using value::Rect;

// Time moves by this fixed step and never by a real clock, so a script gives the same trace on
// each run.
constexpr double FRAME = 1.0 / 60;

// One scripted scene with its own time. Trace lines go into the caller's string as the script
// runs, so that string must outlive the Run.
struct Run {
    Scene scene;
    double t = 0;

    explicit Run(std::string& out) {
        // Installed before a script can insert anything, so the trace covers the scene from its
        // first node on.
        scene.install_trace(std::make_unique<scene::trace::MotionTrace>(
            std::make_unique<scene::trace::StringSink>(out), 60.0, 2.0f, "probe", "scene"));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            t += FRAME;
            scene.set_time(t);
            scene.frame();
        }
    }
    // Corners and fill are the same for all nodes, so scripts differ only in placement and motion.
    // The trace name is set after the insert, when the id is already in the scene.
    void insert(scene::NodeId id, Rect r, bool animate, float delay = 0,
                std::optional<scene::NodeId> parent = {}, transition::Transition tr = {},
                const char* name = nullptr) {
        NodeSpec s;
        s.parent = parent;
        s.rect = r;
        s.transition = tr;
        s.corners = {{6, 6, 6, 6}};
        s.fill = {0.2f, 0.4f, 0.8f, 1};
        scene.insert_delayed(id, s, animate, delay);
        if (name)
            scene.trace_name(id, name);
    }
};

// The two halves move along different axes, 16 in y on the way in and −24 in x on the way out, so
// the trace shows which half is acting.
transition::Transition rise() {
    transition::Transition tr;
    tr.enter.opacity = 0;
    tr.enter.offset_y = 16;
    tr.enter.scale = 0.95f;
    tr.exit.opacity = 0;
    tr.exit.offset_x = -24;
    tr.exit.scale = 0.9f;
    return tr;
}

// Gives the leading and the trailing edges a spring each, so a box stretches while it moves.
LayoutAnim edges(float leading, float trailing) {
    LayoutAnim a;
    a.edges.emplace(scene::props::spring_spec(spring::Spring::make(leading, 0)),
                    scene::props::spring_spec(spring::Spring::make(trailing, 0)));
    return a;
}

void enter_delay(std::string& out) {
    Run r(out);
    r.insert(1, {20, 20, 200, 120}, true, 0.1f, {}, rise(), "card");
    // Its parent, the card, has only just been inserted and is not halfway in, so by the rule in
    // the presence tests the title has no entrance of its own.
    r.insert(2, {12, 12, 80, 24}, true, 0.0f, 1, rise(), "title");
    r.frames(50);
}

void exit(std::string& out) {
    Run r(out);
    r.insert(1, {20, 20, 200, 120}, false, 0, {}, rise(), "card");
    r.insert(2, {12, 12, 80, 24}, false, 0, 1, rise(), "title");
    r.frames(2);
    // Only the card is removed; the title is its child, so the trace shows what a leaving parent
    // does to it.
    r.scene.remove(1);
    r.frames(30);
}

void reenter_during_exit(std::string& out) {
    Run r(out);
    r.insert(1, {20, 20, 200, 120}, false, 0, {}, rise(), "card");
    r.frames(2);
    r.scene.remove(1);
    // Six frames, 0.1 in time, leave the exit unfinished, so the same id comes back while it is
    // still on its way out.
    r.frames(6);
    r.insert(1, {20, 20, 200, 120}, true, 0, {}, rise(), "card");
    r.frames(45);
}

void grow_at_edges(std::string& out) {
    Run r(out);
    r.insert(1, {100, 40, 120, 40}, false, 0, {}, {}, "pill");
    r.frames(2);
    r.scene.set_frame_drawn(1, {100, 40, 220, 40}, edges(0.2f, 0.5f), {}); // grows to the right
    r.frames(24);
    // Comes 24 frames, or 0.4, after the first change, before the 0.5 spring has run its length.
    // The left edge goes from 100 to 60 and the right one from 320 to 360.
    r.scene.set_frame_drawn(1, {60, 20, 300, 80}, edges(0.2f, 0.5f), {}); // grows on both sides
    r.frames(60);
}

void travel_along_path(std::string& out) {
    Run r(out);
    r.insert(1, {0, 0, 400, 300}, false, 0, {}, {}, "list");
    r.insert(2, {10, 10, 100, 30}, false, 0, 1, {}, "row");
    r.frames(2);
    LayoutAnim a = LayoutAnim::springs(0.35f, 0.1f);
    a.path = true;
    r.scene.set_frame_drawn(2, {10, 200, 100, 30}, a, {});
    r.frames(10);
    // The list moves while the row is on its way: the destination follows.
    r.scene.set_frame_drawn(1, {40, 0, 400, 300}, LayoutAnim::springs(0.3f, 0), {});
    r.frames(30);
    // Sends the row to a new place after its own move and the list's have had 0.5 or more to run.
    r.scene.travel_to(2, {300, 250, 60, 20}, LayoutAnim::springs(0.3f, 0));
    r.frames(45);
}

void trailing(std::string& out) {
    Run r(out);
    r.insert(1, {20, 20, 160, 36}, false, 0, {}, {}, "field");
    r.insert(2, {130, 6, 24, 24}, false, 0, 1, {}, "clear");
    r.scene.set_ride_trailing(2, true);
    r.frames(2);
    r.scene.set_frame_drawn(1, {20, 20, 260, 36}, LayoutAnim::springs(0.4f, 0), {});
    // The gap to the field's trailing edge is 6 both before and after: 160 − (130 + 24) and 260 −
    // (230 + 24). Riding along with that edge is thus all the movement needed.
    r.scene.set_frame_drawn(2, {230, 6, 24, 24}, LayoutAnim::springs(0.4f, 0), {}); // already there
    r.frames(60);
}

void layout_moves(std::string& out) {
    Run r(out);
    r.insert(1, {0, 0, 100, 50}, false, 0, {}, {}, "box");
    r.frames(2);
    r.scene.set_frame_drawn(1, {200, 0, 100, 50}, LayoutAnim::springs(0.4f, 0.2f), {});
    r.frames(8);
    // Comes 8 frames into the first move, so position and width get new targets in mid-flight.
    r.scene.set_frame_drawn(1, {200, 150, 60, 50}, LayoutAnim::springs(0.4f, 0.2f).width_leads(), {});
    r.frames(10);
    r.scene.set_frame_drawn(1, {10, 10, 100, 50}, LayoutAnim::instant(), {}); // snaps
    r.frames(3);
    // Hand the box over to a new node that flies from its place.
    r.insert(2, {300, 300, 40, 40}, false, 0, {}, {}, "badge");
    r.frames(1);
    // Node 2 has its own frame at 300, 300 but sets out from where node 1 is shown.
    r.scene.start_travel(1, 2, LayoutAnim::springs(0.3f, 0), 0, 0);
    r.frames(45);
}

} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The names are what the command line is matched against, and they need not equal the
// function names: travel runs travel_along_path.
const std::vector<Script>& scripts() {
    static const std::vector<Script> all = {
        {"enter_delay", enter_delay},
        {"exit", exit},
        {"reenter_during_exit", reenter_during_exit},
        {"grow_at_edges", grow_at_edges},
        {"travel", travel_along_path},
        {"trailing", trailing},
        {"layout_moves", layout_moves},
    };
    return all;
}

} // namespace quarn_motion::probe
