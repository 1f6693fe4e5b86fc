// Matched-id flights' cost in one apply: 100 cards replaced by 100 others carrying their
// matched ids (goal: the flights under 0.1 ms). The same swap without matched ids is measured
// beside it; the difference is what the flights add.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/step/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;

constexpr int CARDS = 100;

void swap(benchmark::State& state, bool matched) {
    runtime::RuntimeCore rt(quarn::testing::fonts::standard_text_system(), 0, 800, 2400, 1);
    bool right = false;
    // The ids are made once: building their strings is the view's own cost, not the flights'.
    std::vector<std::string> ids;
    for (int k = 0; k < CARDS; ++k)
        ids.push_back("card" + std::to_string(k));
    const auto view = [&](runtime::cx::Cx&) {
        el::El root = el::col().key("root").width(800).height(2400);
        for (int k = 0; k < CARDS; ++k) {
            el::El card = el::col()
                              .key((right ? "r" : "l") + std::to_string(k))
                              .width(100)
                              .height(20)
                              .margin(right ? 400.0f : 0.0f, 0, 0, 0)
                              .fill(el::Color{0.2f, 0.3f, right ? 0.9f : 0.4f, 1});
            if (matched)
                card = std::move(card).matched_id(ids[k]);
            root = std::move(root).child(std::move(card));
        }
        return root;
    };
    el_tx::Tx tx;
    runtime::place::measure(rt, tx, view);
    runtime::finish::finish_frame(rt, 0);
    for (auto _ : state) {
        right = !right;
        rt.state_changed = true;
        runtime::place::measure(rt, tx, view);
        state.PauseTiming();
        if (matched && rt.launched.size() != CARDS)
            state.SkipWithError("the cards did not fly");
        // The old cards go at once: each swap starts from a window of 100 cards at rest.
        rt.time += 10;
        runtime::finish::finish_frame(rt, 10);
        state.ResumeTiming();
    }
}

void BM_SwapWithMatchedIds100(benchmark::State& state) { swap(state, true); }
void BM_SwapWithoutMatchedIds100(benchmark::State& state) { swap(state, false); }
BENCHMARK(BM_SwapWithMatchedIds100);
BENCHMARK(BM_SwapWithoutMatchedIds100);

} // namespace
