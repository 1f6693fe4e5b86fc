#pragma once
// A scene with a motion trace written to a string, stepped one frame at a time.

#include <memory>
#include <string>

#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene {

struct TracedScene {
    Scene scene;
    std::string traced;
    double t = 0;
    TracedScene() {
        scene.install_trace(std::make_unique<quarn_motion::scene::trace::MotionTrace>(
            std::make_unique<quarn_motion::scene::trace::StringSink>(traced), 60.0, 2.0f, "c", "h"));
    }
    FrameOutput step(double dt = 1.0 / 60) {
        t += dt;
        scene.set_time(t);
        return scene.frame();
    }
};

} // namespace quarn_motion::scene
