// Matched-id flights' cost in one apply: 100 cards replaced by 100 others carrying their
// matched ids (goal: the flights under 0.1 ms). The same swap without matched ids is measured
// beside it; the difference is what the flights add. And the frames while those 100 cards
// travel: the scene's frame, the launch records and the paint pass with 100 travellers.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;

constexpr int CARDS = 100;

// A window of 100 cards that swap sides: with matched ids each swap sends them travelling.
struct Swapper {
    runtime::RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 800, 2400, 1};
    bool matched = false;
    bool right = false;
    // The ids are made once: building their strings is the view's own cost, not the flights'.
    std::vector<std::string> ids;
    el_tx::Tx tx;

    explicit Swapper(bool with_ids) : matched(with_ids) {
        for (int k = 0; k < CARDS; ++k)
            ids.push_back("card" + std::to_string(k));
        runtime::place::measure(rt, tx, view());
        runtime::finish::finish_frame(rt, 0);
    }
    runtime::place::View view() {
        return [this](runtime::cx::Cx&) {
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
    }
    void swap() {
        right = !right;
        rt.state_changed = true;
        runtime::place::measure(rt, tx, view());
    }
};

void swap(benchmark::State& state, bool matched) {
    Swapper s(matched);
    for (auto _ : state) {
        s.swap();
        state.PauseTiming();
        if (matched && s.rt.flights.launched.size() != CARDS)
            state.SkipWithError("the cards did not fly");
        // The old cards go at once: each swap starts from a window of 100 cards at rest.
        s.rt.time += 10;
        runtime::finish::finish_frame(s.rt, 10);
        state.ResumeTiming();
    }
}

void BM_SwapWithMatchedIds100(benchmark::State& state) { swap(state, true); }
void BM_SwapWithoutMatchedIds100(benchmark::State& state) { swap(state, false); }
BENCHMARK(BM_SwapWithMatchedIds100);
BENCHMARK(BM_SwapWithoutMatchedIds100);

// One frame's last phase a sixtieth of a second after the last while 100 cards travel; the
// cards swap again (untimed) whenever some of them landed, so every frame measured has 100
// travellers.
void BM_FrameWithHundredTravellers(benchmark::State& state) {
    Swapper s(true);
    for (auto _ : state) {
        if (s.rt.flights.launched.size() != CARDS) {
            state.PauseTiming();
            s.swap();
            if (s.rt.flights.launched.size() != CARDS)
                state.SkipWithError("the cards did not fly");
            state.ResumeTiming();
        }
        s.rt.time += 1.0 / 60;
        benchmark::DoNotOptimize(runtime::finish::finish_frame(s.rt, 1.0 / 60));
    }
}
BENCHMARK(BM_FrameWithHundredTravellers)->Unit(benchmark::kMicrosecond);

} // namespace
