// The tooling's listing of a window's elements (what the tree dump and the motion trace read)
// over 2,000 elements: goal under 2 ms.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/tooling_run/elements.hpp"

namespace {

using namespace quarn;

void BM_ListElements2000(benchmark::State& state) {
    runtime::RuntimeCore rt(quarn::testing::fonts::standard_text_system(), 800, 600, 2);
    // The view yields 2,001 elements: the list, 1,000 rows and one title in each row. The rows add
    // up to 24,000 in height against the list's 600, so only 25 fit in view at once.
    const auto view = [&](runtime::cx::Cx&) {
        el::El list = el::col().key("list").width(800).height(600).overflow(layout::Overflow::Clip,
                                                                            layout::Overflow::Scroll);
        for (int k = 0; k < 1000; ++k)
            list = std::move(list).child(el::row()
                                             .key("r" + std::to_string(k))
                                             .width(800)
                                             .height(24)
                                             .fill(el::Color{1, 1, 1, 1})
                                             .child(el::text("Row " + std::to_string(k)).key("title")));
        return list;
    };
    el_tx::Tx tx;
    // One frame is measured and finished before the loop, so the timed passes cover the listing
    // alone.
    runtime::place::measure(rt, tx, view);
    runtime::finish::finish_frame(rt, 0);
    std::vector<tooling::ElementRecord> out;
    for (auto _ : state) {
        tooling::element_records(rt, out);
        benchmark::DoNotOptimize(out.data());
    }
    // A listing that left out the rows beyond the visible part would fall far short of 2,000 and
    // look fast, so the run is reported as an error instead.
    if (out.size() < 2000)
        state.SkipWithError("fewer than 2,000 elements listed");
    // Items are listed elements, counted from the size of the last listing.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ListElements2000);

} // namespace
