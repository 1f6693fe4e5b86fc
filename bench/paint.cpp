// The frame's last phase over trees of plain boxes: a steady frame (scene frame, exit mask,
// paint walk) at 500, 2,000 and 10,000 nodes, one of them swaying, with what it allocates
// after warm-up, and the
// same number of nodes all below the window, which the walk culls; and a 2,000-line text in a
// box 40 lines high, scrolled to its middle, which emits only the glyphs of the lines it shows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;

// One frame a sixtieth of a second after the last.
bool frame(RuntimeCore& rt) {
    rt.time += 1.0 / 60;
    return finish::finish_frame(rt, 1.0 / 60);
}

// Rows of 20 boxes, 10 × 10 points each, the first swaying on a loop so that every frame has
// motion to step; `below` pushes them all past the window's bottom.
std::unique_ptr<RuntimeCore> boxes(int count, bool below) {
    using quarn_motion::looping::LoopPattern;
    using quarn_motion::looping::LoopSpec;
    auto rt = std::make_unique<RuntimeCore>(RuntimeCore::own_text(), 1200, 800, 2);
    el_tx::Tx tx;
    place::measure(*rt, tx, [&](cx::Cx&) {
        // The margin goes on an inner column: the root itself is placed at the window's corner.
        el::El grid = el::col().margin(0, 0, below ? 5000 : 0, 0);
        for (int r = 0; r < count / 20; ++r) {
            el::El row = el::row();
            for (int c = 0; c < 20; ++c) {
                el::El box = el::el().width(10).height(10).radius(2).fill({0.2f, 0.4f, 0.8f, 1});
                if (r == 0 && c == 0)
                    box = std::move(box).looping(LoopSpec{LoopPattern::sway({0, 0}, {4, 0}), 1.0, 0.0});
                row = std::move(row).child(std::move(box));
            }
            grid = std::move(grid).child(std::move(row));
        }
        return el::col().child(std::move(grid));
    });
    for (int i = 0; i < 3; ++i)
        frame(*rt);
    return rt;
}

void run(benchmark::State& state, bool below) {
    auto rt = boxes(static_cast<int>(state.range(0)), below);
    namespace alloc = quarn_motion::alloc_counter;
    alloc::allocations = 0;
    alloc::counting = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(frame(*rt));
    alloc::counting = false;
    state.counters["allocations/frame"] =
        static_cast<double>(alloc::allocations.load()) / static_cast<double>(state.iterations());
    state.counters["instances"] = static_cast<double>(rt->paint.instances.size());
    state.counters["store tracks"] = static_cast<double>(rt->scene.store.active.size());
}

void BM_SteadyFrame(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_SteadyFrame)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_OffScreenCulled(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_OffScreenCulled)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The paint walk alone over the same off-screen boxes: the part of the frame that culls.
void BM_OffScreenWalk(benchmark::State& state) {
    auto rt = boxes(static_cast<int>(state.range(0)), true);
    exit_mask::ExitMask mask;
    exit_mask::build(mask, rt->nodes, rt->scene, rt->apply_count);
    for (auto _ : state)
        benchmark::DoNotOptimize(build::paint_pass(*rt, mask));
    state.counters["instances"] = static_cast<double>(rt->paint.instances.size());
}
BENCHMARK(BM_OffScreenWalk)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 2,000 numbered lines of 13-point text, 16 points apart, in a box that shows 40 of them from
// line 1,000 on.
void BM_ScrolledLongText(benchmark::State& state) {
    auto rt = std::make_unique<RuntimeCore>(RuntimeCore::own_text(), 800, 800, 2);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "Line " + std::to_string(i) + " of a long text that scrolls\n";
    text::el_text::TextStyle style;
    style.size = 13;
    style.line_height = 16;
    el_tx::Tx tx;
    place::measure(*rt, tx, [&](cx::Cx&) {
        return el::col().child(el::col()
                                   .width(600)
                                   .height(40 * 16)
                                   .overflow(layout::Overflow::Hidden, layout::Overflow::Hidden)
                                   .child(el::text(text).font(style).wrap().margin(0, 0, -1000 * 16, 0)));
    });
    for (int i = 0; i < 3; ++i)
        finish::finish_frame(*rt, 1.0 / 60);
    for (auto _ : state)
        benchmark::DoNotOptimize(finish::finish_frame(*rt, 1.0 / 60));
    state.counters["glyphs"] = static_cast<double>(rt->paint.glyphs);
}
BENCHMARK(BM_ScrolledLongText)->Unit(benchmark::kMicrosecond);

} // namespace
