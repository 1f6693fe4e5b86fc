// Where an anchored element's target is seen, 20 containers deep, every other one scrolled and
// two of them sticky (goal: under 1 µs). An anchored ancestor adds no work here: the layout's
// write-back has already placed it.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/anchor.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;

// Answers the anchor code's questions about scrolling from the runtime's own scroll states,
// narrowed to float. `rt` is borrowed and must be set before the first call; an id with no state
// gives nullopt, not a zero offset.
struct Offsets : runtime::anchor::ScrollOffsets {
    const runtime::RuntimeCore* rt = nullptr;
    std::optional<std::array<float, 2>> offset(std::uint64_t id) const override {
        const auto s = rt->scroll.states.find(id);
        if (s == rt->scroll.states.end())
            return std::nullopt;
        return std::array<float, 2>{static_cast<float>(s->second.x), static_cast<float>(s->second.y)};
    }
};

void BM_AnchoredTarget20Deep(benchmark::State& state) {
    runtime::RuntimeCore rt(quarn::testing::fonts::standard_text_system(), 800, 600, 1);
    const auto view = [](runtime::cx::Cx&) {
        el::El inner = el::col().key("target").width(40).height(20);
        // Wraps from the inside out: the body first sees depth 19 and last 0, so d0 ends up as the
        // root. The ten even depths scroll; 5 and 11 are odd, so no box is both sticky and a
        // scroller.
        for (int depth = 20; depth-- > 0;) {
            el::El box = el::col().key("d" + std::to_string(depth)).width(400).height(300).padding(2);
            if (depth % 2 == 0)
                box = std::move(box).overflow(layout::Overflow::Clip, layout::Overflow::Scroll);
            else if (depth == 5 || depth == 11)
                box = std::move(box).sticky(0);
            inner = std::move(box).child(std::move(inner));
        }
        return inner;
    };
    el_tx::Tx tx;
    runtime::place::measure(rt, tx, view);
    runtime::finish::finish_frame(rt, 0);
    runtime::scroll::keep_scroll_states(rt);
    // Written straight into the states once the frame is finished, so every scroller reports a
    // non-zero y while the lookup is timed.
    for (auto& [id, s] : rt.scroll.states)
        s.y = 3;
    Offsets offsets;
    offsets.rt = &rt;
    // The innermost element is expected as the last node. The check below stops the run if it
    // isn't, or if scrollers are missing, rather than timing a simpler tree.
    const std::size_t target = rt.nodes.size() - 1;
    if (rt.nodes[target].key != "target" || rt.scroll.states.size() < 10)
        state.SkipWithError("the tree is not 20 deep with 10 scrollers");
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime::anchor::anchored_target(rt.nodes, &offsets, target));
}
BENCHMARK(BM_AnchoredTarget20Deep);

} // namespace
