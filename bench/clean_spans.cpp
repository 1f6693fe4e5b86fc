// The apply phase of a rebuild of 2,000 nodes: 111 memoised cards of 18 nodes under a header.
// With the argument 95, five cards change per rebuild and the rest come back from the memo
// cache as they were (95 % of the nodes in clean spans); with 0, every card is built anew, so
// the apply works on every node. Only the apply is timed, not the view or layout before it, and
// in the thread's CPU time; a frame is painted after each, so that a machine shared with other work still
// gives its cost.

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/apply.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;

constexpr int CARDS = 111;
constexpr int CHANGED = 5;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Cards whose input is `inputs[i]`: a column of 17 lines, the same layout whatever the input.
el::El view(const std::vector<std::uint32_t>& inputs) {
    el::El root = el::col().child(el::row().key("head").height(20));
    for (int c = 0; c < CARDS; ++c)
        root = std::move(root).child(memo::cached("card" + std::to_string(c), inputs[c], [] {
            el::El card = el::col().width(200);
            for (int l = 0; l < 17; ++l)
                card = std::move(card).child(el::row().height(2).width(static_cast<float>(100 + l)));
            return card;
        }));
    return root;
}

void BM_CleanSpanApply(benchmark::State& state) {
    const bool reuse = state.range(0) > 0;
    auto rt = std::make_unique<RuntimeCore>(RuntimeCore::own_text(), 800, 4000, 2);
    std::vector<std::uint32_t> inputs(CARDS, 0);
    const place::View v = [&](cx::Cx&) { return view(inputs); };
    el_tx::Tx tx;
    for (int i = 0; i < 2; ++i) {
        place::measure(*rt, tx, v);
        finish::finish_frame(*rt, 1.0 / 60);
    }
    std::uint32_t round = 0;
    double clean = 0, nodes = 0, ops = 0;
    for (auto _ : state) {
        ++round;
        for (int c = 0; c < CARDS; ++c)
            if (!reuse || (c >= static_cast<int>(round * CHANGED % CARDS) &&
                           c < static_cast<int>(round * CHANGED % CARDS) + CHANGED))
                inputs[c] = round;
        place::Build build = place::measure_pass(*rt, tx, v);
        const double start = thread_seconds();
        place::apply(*rt, std::move(build), tx);
        state.SetIterationTime(thread_seconds() - start);
        // Painted as every frame is, so the next apply reads what was on screen.
        finish::finish_frame(*rt, 1.0 / 60);
        for (const auto& s : rt->last_apply.clean_spans)
            clean += static_cast<double>(s.length);
        nodes += static_cast<double>(rt->nodes.size());
        ops += static_cast<double>(rt->last_apply.scene_ops);
    }
    state.counters["nodes"] = nodes / static_cast<double>(state.iterations());
    state.counters["clean"] = clean / nodes;
    state.counters["scene_ops"] = ops / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CleanSpanApply)->Arg(95)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
