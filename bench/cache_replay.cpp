// The paint pass over a card kept as a cache layer, holding 1,000 nodes (250 rows of a box, an
// icon box, a label and a note): recorded (its subtree painted and hashed, then cut back to its
// composite as the renderer holds the same content) against replayed from the texture (its
// subtree passed over, its hits taken from the last walk; or walked for them when that walk's
// records are gone). Thread CPU time of the pass alone, so that a machine shared
// with other work still gives its cost.

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/paint/cache_layer.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;

constexpr int ROWS = 250;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

el::El card() {
    el::El list = el::col().key("card").cache_layer().width(380).padding(4).fill(el::Color{1, 1, 1, 1});
    for (int r = 0; r < ROWS; ++r)
        list = std::move(list).child(
            el::row()
                .key("r" + std::to_string(r))
                .height(16)
                .gap(4)
                .fill(el::Color{0.96f, 0.96f, 0.97f, 1})
                .child(el::el().width(10).height(10).radius(3).fill(el::Color{0.2f, 0.5f, 0.8f, 1}))
                .child(el::text("Card " + std::to_string(r)).color(el::Color{0.1f, 0.1f, 0.1f, 1}))
                .child(el::text("due in " + std::to_string(r % 9 + 1) + " days")
                           .color(el::Color{0.5f, 0.5f, 0.5f, 1})));
    return el::col().child(std::move(list));
}

void BM_CachedCardPaint(benchmark::State& state) {
    // 0 recorded, 1 replayed, 2 replayed with the last walk's records gone (the subtree is
    // walked for its hits, drawing nothing).
    const bool replay = state.range(0) > 0;
    const bool walked = state.range(0) == 2;
    auto rt = std::make_unique<RuntimeCore>(RuntimeCore::own_text(), 400, 4200, 1);
    el_tx::Tx tx;
    place::measure(*rt, tx, [](cx::Cx&) { return card(); });
    for (int i = 0; i < 3; ++i)
        finish::finish_frame(*rt, 1.0);
    const std::uint64_t id = rt->nodes[1].stamp;
    cache_layer::CacheMaps& maps = rt->paint.cache;
    maps.note_rendered(id, maps.entries.at(id).content_hash);
    exit_mask::ExitMask mask;
    exit_mask::build(mask, rt->nodes, rt->scene, rt->apply_count);
    double spent = 0;
    for (auto _ : state) {
        if (!replay)
            maps.entries.at(id).refresh = 1;
        if (walked)
            rt->paint.cull.valid = false;
        const double t0 = thread_seconds();
        build::paint_pass(*rt, mask);
        spent += thread_seconds() - t0;
        if (maps.entries.at(id).replayed != (replay ? 1 : 0))
            state.SkipWithError("the card was not drawn the way asked");
    }
    state.counters["cpu_us"] = benchmark::Counter(spent * 1e6 / static_cast<double>(state.iterations()));
    state.counters["nodes"] = static_cast<double>(rt->nodes.size());
    state.counters["instances"] = static_cast<double>(rt->paint.instances.size());
}
BENCHMARK(BM_CachedCardPaint)->ArgName("replay")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
