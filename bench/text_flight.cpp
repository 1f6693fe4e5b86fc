// Text flights' cost a frame: moving a 40-glyph captured text (goal: under 2 µs) and a whole
// frame of a 200-glyph flight, its captured text going and the landing's own glyphs coming
// (goal: under 50 µs).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/flight/text_flight.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using flight::Box;
using render::F4;
using render::Instance;

// One iteration is one clip and 40 glyph transforms, so the reported time is that of moving the
// whole text once.
void BM_Transformed40(benchmark::State& state) {
    std::vector<Instance> captured(40);
    for (std::size_t k = 0; k < captured.size(); ++k) {
        // Glyph rects are in device pixels, twice the units of `from`: its left edge 10 and top
        // 150 become 20 and 300, and the last glyph ends at 20 + 14 × 39 + 12 = 578, within the
        // right edge at 580.
        captured[k].rect = F4{20.0f + 14.0f * float(k), 300, 12, 16};
        captured[k].params = F4{0, float(render::GLYPH), 0, 1};
        captured[k].fill = F4{0.1f, 0.1f, 0.1f, 1};
    }
    std::vector<Instance> out;
    // Together with clear(), which keeps the capacity, this leaves the timed push_backs nothing to
    // allocate.
    out.reserve(captured.size());
    const Box from{10, 150, 280, 16};
    float t = 0;
    for (auto _ : state) {
        // t climbs to 101 and restarts at 0, so successive iterations get different boxes; at t =
        // 50 the box is 330 × 21 at (60, 100).
        t = t > 100 ? 0 : t + 1;
        const Box current{10 + t, 150 - t, 280 + t, 16 + t / 10};
        out.clear();
        const flight::Clipped clip = flight::clipped(F4{0, 0, 800, 600}, {}, 2);
        for (const Instance& g : captured)
            out.push_back(flight::transformed(g, from, current, clip, 2, 0.7f));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 40);
}
BENCHMARK(BM_Transformed40);

// A 200-character title flying from a row into a header, drawn again and again half way.
void BM_FlightFrame200(benchmark::State& state) {
    runtime::RuntimeCore rt(quarn::testing::fonts::standard_text_system(), 1600, 400, 2);
    std::string title;
    while (title.size() < 200)
        title += "Spanish verbs of motion ";
    title.resize(200);
    bool open = false;
    // `open` is captured by reference, so the same view gives the header its title once the flag
    // flips before the second measure.
    const auto view = [&](runtime::cx::Cx&) {
        el::El header = el::col().key("header").width(1600).height(60);
        if (open)
            header = std::move(header).child(el::text(title).key("title"));
        return el::col()
            .key("root")
            .width(1600)
            .height(400)
            .child(std::move(header))
            .child(el::row().key("row").width(1600).height(30).child(el::text(title).key("title")));
    };
    el_tx::Tx tx;
    // The order matters: this first frame places the row's title for the launch to capture, and
    // the second, after `open` is set, places the landing title in the header.
    runtime::place::measure(rt, tx, view);
    runtime::finish::finish_frame(rt, 0);
    tx.fly_text("row/title", "header/title");
    runtime::flights::launch_text_flights(rt, tx);
    open = true;
    runtime::place::measure(rt, tx, view);
    runtime::finish::finish_frame(rt, 0);
    rt.scene_time += 0.04; // early on: both texts are drawn
    const std::size_t painted = rt.paint.instances.size();
    for (auto _ : state) {
        // Cuts off the glyphs the previous iteration appended, so the list doesn't grow from pass
        // to pass.
        rt.paint.instances.resize(painted);
        benchmark::DoNotOptimize(runtime::flights::paint_text_flights(rt));
    }
    // Of the 200 characters 33 are spaces, leaving 167 letters, so 150 is a floor that a properly
    // captured title clears.
    if (rt.flights.texts.size() != 1 || rt.flights.texts[0].instances.size() < 150)
        state.SkipWithError("the flight did not carry the title");
    state.counters["glyphs"] = double(rt.paint.instances.size() - painted);
}
BENCHMARK(BM_FlightFrame200)->Unit(benchmark::kMicrosecond);

} // namespace
