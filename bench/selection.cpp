// The window selection: the per-frame check when nothing changed, the refresh after a rebuild
// over 5,000 selected texts (1 MiB), the ranges of that selection, and a copy through 10,000
// rows of a virtual list that are not mounted, beside the time the list's own row builder
// takes for them.
//
// Aims: the unchanged check under 1 µs; the refresh under 2 ms; the ranges under 0.5 ms; the
// copy under 300 ms beyond the builder's time, holding no more than twice the 4 MiB cap.
// This machine (one core, `taskset -c 5`, load about 27, median of 3): the unchanged check
// 20 ns; the refresh 1.1 ms (1,050 kB covered); the ranges 0.50 ms (0.40 ms CPU); the copy of
// 10,000 offscreen rows of 300 bytes 13 ms, of which the row builder alone takes 9.9 ms,
// holding a 4.9 MB text buffer (within 8 MiB).
// The ranges once what the selection learnt of leaving nodes is kept (load about 22, A/B on one
// core): 1.40 ms before, 0.21 ms after; the first ranges over a new node list 0.42 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/selection/collect.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/sync.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::RuntimeCore;
using quarn::runtime::testing::Calls;
namespace el = quarn::el;
namespace selection = quarn::runtime::selection;

// 210 bytes of words, different for each index.
std::string words(std::size_t i) {
    std::string s = "text " + std::to_string(i) + ":";
    while (s.size() < 210)
        s += " lorem ipsum";
    s.resize(210);
    return s;
}

// `count` selectable texts in one selection root, all selected first to last.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> texts(int count) {
    auto rt = quarn::runtime::testing::make_runtime(
        [=](const Calls&) {
            std::vector<el::El> kids;
            kids.reserve(count);
            for (int i = 0; i < count; ++i)
                kids.push_back(el::text(words(i)).selectable(true).key("t" + std::to_string(i)).width(400));
            return el::col().key("root").child(
                el::col().key("doc").selection_root(true).children(std::move(kids)));
        },
        800, 600);
    quarn::el_tx::SelectRequest r;
    r.kind = quarn::el_tx::SelectRequest::Kind::Key;
    r.key = "doc";
    selection::apply_select_request(rt->core(), r, false);
    return rt;
}

void BM_SyncUnchanged(benchmark::State& state) {
    auto rt = texts(200);
    RuntimeCore& core = rt->core();
    selection::sync_selection_state(core);
    for (auto _ : state)
        benchmark::DoNotOptimize(selection::sync_selection_state(core));
}
BENCHMARK(BM_SyncUnchanged);

void BM_RefreshAfterRebuild5000Texts(benchmark::State& state) {
    auto rt = texts(5000);
    RuntimeCore& core = rt->core();
    for (auto _ : state) {
        selection::refresh_after_rebuild(core);
        benchmark::DoNotOptimize(core.text_selection.selection.span_fingerprint);
    }
    state.counters["covered_bytes"] = static_cast<double>(selection::selected_ranges(core).size() * 210);
}
BENCHMARK(BM_RefreshAfterRebuild5000Texts)->Unit(benchmark::kMillisecond);

void BM_SelectedRanges5000Texts(benchmark::State& state) {
    auto rt = texts(5000);
    RuntimeCore& core = rt->core();
    for (auto _ : state)
        benchmark::DoNotOptimize(selection::selected_ranges(core));
}
BENCHMARK(BM_SelectedRanges5000Texts)->Unit(benchmark::kMicrosecond);

// The first ranges over a new node list, which asks the scene again whether each text leaves.
void BM_SelectedRanges5000TextsNewList(benchmark::State& state) {
    auto rt = texts(5000);
    RuntimeCore& core = rt->core();
    for (auto _ : state) {
        ++core.node_generation;
        benchmark::DoNotOptimize(selection::selected_ranges(core));
    }
}
BENCHMARK(BM_SelectedRanges5000TextsNewList)->Unit(benchmark::kMicrosecond);

// A pane over `count` rows of 300 bytes (10,050 unless given), all of them selected by the list's
// key.
struct Rows {
    std::unique_ptr<quarn::runtime::testing::CallsRuntime> rt;
};

std::string row_text(std::size_t i) {
    std::string s = "row " + std::to_string(i) + ":";
    while (s.size() < 300)
        s += " dolor sit amet";
    s.resize(300);
    return s;
}

Rows rows(std::size_t count = 10050) {
    auto key = [](std::size_t i) { return "r" + std::to_string(i); };
    auto build = [](std::size_t i) { return el::text(row_text(i)).selectable(true).width(300).height(20); };
    Rows r;
    r.rt = quarn::runtime::testing::make_runtime(
        [=](const Calls&) {
            return el::col().key("root").child(el::col().key("doc").selection_root(true).child(
                el::col()
                    .key("pane")
                    .width(300)
                    .height(100)
                    .flex(0, 0, el::Dimension::points(100))
                    .scroll_y(false)
                    .child(el::col()
                               .key("rows")
                               .width(300)
                               .growth(quarn::growth::GrowthSpec{})
                               .virtual_rows({count, key, build, std::nullopt}, 20))));
        },
        400, 300);
    quarn::el_tx::SelectRequest req;
    req.kind = quarn::el_tx::SelectRequest::Kind::Key;
    req.key = "root/doc/pane/rows";
    selection::apply_select_request(r.rt->core(), req, false);
    return r;
}

void BM_CollectThroughOffscreenRows(benchmark::State& state) {
    Rows r = rows(static_cast<std::size_t>(state.range(0)));
    RuntimeCore& core = r.rt->core();
    std::size_t bytes = 0, pieces = 0;
    for (auto _ : state) {
        const auto content = selection::collect_selection(core, false, std::nullopt);
        bytes = content ? content->text.capacity() : 0;
        pieces = content ? content->pieces.size() : 0;
        benchmark::DoNotOptimize(content);
    }
    state.counters["text_bytes_held"] = static_cast<double>(bytes);
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_CollectThroughOffscreenRows)->Arg(1'000)->Arg(10'050)->Unit(benchmark::kMillisecond);

// The builder's share: the same rows built and walked for their pieces, nothing joined.
void BM_RowBuilderAlone(benchmark::State& state) {
    Rows r = rows();
    RuntimeCore& core = r.rt->core();
    for (auto _ : state) {
        for (std::size_t i = 0; i < 10000; ++i) {
            selection::RowPieces out;
            selection::build_offscreen_row(core, "root/doc/pane/rows", 40 + i, out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_RowBuilderAlone)->Unit(benchmark::kMillisecond);

} // namespace
