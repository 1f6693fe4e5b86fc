#pragma once
// A busy window for measuring one scene step: 2,000 present nodes (20 columns of 99 rows),
// of which 200 rows are always moving. Each step retargets a few of them before their
// springs settle, the way a list being reordered keeps a share of its rows in flight.

#include <cstdint>

#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::workload {

class BusyScene {
  public:
    static constexpr int COLUMNS = 20, ROWS = 99, MOVING = 200, PERIOD = 30; // frames between retargets

    BusyScene() {
        for (int c = 0; c < COLUMNS; ++c) {
            scene::NodeSpec col;
            col.rect = {float(c) * 60.0f, 0, 56, float(ROWS) * 24.0f};
            scene.insert_delayed(column_id(c), col, false, 0);
            for (int r = 0; r < ROWS; ++r) {
                scene::NodeSpec row;
                row.parent = column_id(c);
                row.rect = {2, float(r) * 24.0f, 52, 22};
                scene.insert_delayed(row_id(c, r), row, false, 0);
            }
        }
        anim = scene::LayoutAnim::springs(0.6f, 0.1f);
    }

    // One frame: the runtime's order of calls, with the retargets of this frame applied
    // between `frame` and `present`.
    void step() {
        ++frame_no;
        scene.set_time(double(frame_no) / 60.0);
        scene.frame();
        for (int i = int(frame_no % PERIOD); i < MOVING; i += PERIOD) {
            const int c = i % COLUMNS, r = i / COLUMNS;
            const float shift = (frame_no / PERIOD) % 2 == 0 ? 12.0f : 0.0f;
            scene.set_frame_drawn(row_id(c, r), {2 + shift, float(r) * 24.0f, 52, 22}, anim, {});
        }
        scene.present();
    }

    static scene::NodeId column_id(int c) { return 1000000 + std::uint64_t(c); }
    static scene::NodeId row_id(int c, int r) { return std::uint64_t(c) * 1000 + std::uint64_t(r) + 1; }

    scene::Scene scene;
    scene::LayoutAnim anim;
    std::uint64_t frame_no = 0;
};

} // namespace quarn_motion::workload
