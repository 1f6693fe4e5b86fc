#include "quarn/quarn/runtime/frame/step.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/timeline.hpp"
#include "quarn/quarn/runtime/core/driver.hpp"
#include "quarn/quarn/runtime/core/timers.hpp"
#include "quarn/quarn/runtime/frame/phases.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"

namespace quarn::runtime {

bool step_frame(RuntimeCore& rt, StateSide& side, double step, double catch_up, double regular) {
    ++rt.counters.steps;
    base::timeline::mark("frame: step");
    const auto input_scope = input_time::scope(std::nullopt);
    const std::uint64_t applies = rt.apply_count;
    // A to D: the start, the clocks, due timers and hover delays, the hooks.
    StepRun run = start_step(rt);
    advance_clocks(rt, run, step, catch_up, regular);
    run_timers(rt, run);
    run_hooks(rt, run);
    // E to G: the input, its drain with the flushes before input that reads the layout, and
    // the requests the handlers left.
    gather_input(rt, side, run);
    drain(rt, side, run);
    after_drain(rt, run);
    // H: whether the layout is brought up to date once more before paint.
    const step_plan::Plan settle = step_plan::decide(settle_facts(rt, run));
    count_calm(rt, settle.calm);
    if (settle.flush == step_plan::Flush::Rebuild)
        flush(rt, side, run.cx, settle);
    // I to L: scroll and reveal requests, selection and hover, logs, motion and paint.
    run_scroll_requests(rt, side, run);
    settle_selection_and_hover(rt, run);
    write_logs(rt, run);
    const bool another = finish_step(rt, run, regular);
    // The list an earlier step's apply replaced is freed by a step that applied nothing, so a
    // frame showing a new list doesn't also pay for the old one.
    if (rt.apply_count == applies)
        rt.previous_nodes.clear();
    if (rt.on_step)
        rt.on_step(rt, step, catch_up, regular);
    return another;
}

namespace {

class CoreStepped final : public frame::Stepped {
  public:
    CoreStepped(RuntimeCore& rt, StateSide& side) : rt_(rt), side_(side) {}

    bool wall_clock() const override { return rt_.clock_origin.has_value(); }
    double time() const override { return rt_.time; }
    std::optional<double> next_deadline() const override {
        return frame::next_deadline(rt_.timers,
                                    rt_.scene_wake ? std::optional(rt_.scene_wake->deadline) : std::nullopt);
    }
    bool step(double total, double catch_up, double dt) override {
        return step_frame(rt_, side_, total, catch_up, dt);
    }
    void hold_input() override { held_ = rt_.actions.take(); }
    void release_input() override {
        for (auto& e : held_)
            rt_.actions.push_queued(std::move(e));
        held_.clear();
    }

  private:
    RuntimeCore& rt_;
    StateSide& side_;
    std::vector<action::QueuedAction> held_;
};

} // namespace

bool frame_split(RuntimeCore& rt, StateSide& side, double catch_up, double dt) {
    CoreStepped stepped(rt, side);
    return frame::frame_split(stepped, catch_up, dt);
}

} // namespace quarn::runtime
