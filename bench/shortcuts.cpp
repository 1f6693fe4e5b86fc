// Keyboard plumbing speed: parsing a shortcut (goal: under 200 ns), rebuilding the element
// key index over 10,000 nodes (under 1 ms) and a lookup through it (under 100 ns, with the
// linear scan beside it), and the duplicate-key check of a 10,000-element tree without
// repeats (under 0.5 ms, no allocation).

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/key_diagnostics/check.hpp"
#include "quarn/quarn/key_diagnostics/tests/fake_el.hpp"
#include "quarn/quarn/runtime/types/key_index.hpp"
#include "quarn/quarn/runtime/types/tests/fake_nodes.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace {

using quarn::runtime::key_index::KeyIndex;
using quarn::runtime::key_index::testing::FakeNodes;

void BM_ShortcutFromStr(benchmark::State& state) {
    const char* texts[] = {"cmd+shift+k", "Ctrl + Alt + Delete", "option+numpadenter", "f13",
                           "cmd+bracketleft"};
    std::size_t i = 0;
    for (auto _ : state) {
        auto s = quarn::shortcuts::parse::Shortcut::from_str(texts[i++ % 5]);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ShortcutFromStr);

// A window's worth of nodes: 100 sections, each a list of 49 rows keyed by a card id, each
// row with a "title" child (the same key in every row); a few rows marked.
FakeNodes ten_thousand_nodes() {
    FakeNodes n;
    n.nodes.reserve(10000);
    for (int s = 0; s < 100; ++s) {
        const std::string section = "#0/main/section" + std::to_string(s);
        n.add(section);
        n.add(section + "/list");
        for (int r = 0; r < 49; ++r) {
            std::vector<std::optional<std::string>> marks;
            if (r % 25 == 0)
                marks.emplace_back("anchor" + std::to_string(r));
            const std::string row =
                section + "/list/#" + std::to_string(r) + "/card" + std::to_string(s * 49 + r);
            n.add(row, std::move(marks));
            n.add(row + "/title");
        }
    }
    return n;
}

void BM_KeyIndexRebuild10k(benchmark::State& state) {
    const FakeNodes nodes = ten_thousand_nodes();
    KeyIndex index;
    std::uint64_t generation = 0;
    for (auto _ : state) {
        index.prepare(nodes, ++generation, 9);
        benchmark::DoNotOptimize(index);
    }
    state.counters["nodes"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_KeyIndexRebuild10k)->Unit(benchmark::kMicrosecond);

// Selectors: a unique key late in the list, the same with a scope, and a scoped key that
// 4,900 nodes share (the worst case: only the nodes under the scope's last key are tried).
const char* const SELECTORS[] = {"card4242", "section86/list/card4242", "card4242/title"};

void BM_KeyIndexFirst(benchmark::State& state) {
    const FakeNodes nodes = ten_thousand_nodes();
    const KeyIndex index = KeyIndex::of(nodes);
    const char* selector = SELECTORS[state.range(0)];
    if (!index.first(nodes, selector))
        state.SkipWithError("the selector should find a node");
    for (auto _ : state)
        benchmark::DoNotOptimize(index.first(nodes, selector));
    state.SetLabel(selector);
}
BENCHMARK(BM_KeyIndexFirst)->DenseRange(0, 2);

void BM_ScanFirst(benchmark::State& state) {
    const FakeNodes nodes = ten_thousand_nodes();
    const char* selector = SELECTORS[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::key_index::scan_first(nodes, selector));
    state.SetLabel(selector);
}
BENCHMARK(BM_ScanFirst)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

using quarn::key_diagnostics::testing::FakeAccess;
using quarn::key_diagnostics::testing::FakeEl;

// 10,000 elements: a root of 20 sections, each 9 groups (hashed) of 5 cards (pairwise)
// of 10 children, some unkeyed; every group's keys distinct.
FakeEl ten_thousand_elements() {
    FakeEl root = FakeEl::unkeyed();
    for (int s = 0; s < 20; ++s) {
        FakeEl section = FakeEl::keyed("section" + std::to_string(s));
        for (int g = 0; g < 9; ++g) {
            FakeEl group = FakeEl::keyed("group" + std::to_string(g));
            for (int c = 0; c < 5; ++c) {
                FakeEl card = FakeEl::keyed("card" + std::to_string(c));
                for (int k = 0; k < 10; ++k)
                    card.children.push_back(k % 3 == 0 ? FakeEl::unkeyed()
                                                       : FakeEl::keyed("f" + std::to_string(k)));
                group.children.push_back(std::move(card));
            }
            section.children.push_back(std::move(group));
        }
        root.children.push_back(std::move(section));
    }
    return root;
}

std::size_t count_elements(const FakeEl& e) {
    std::size_t n = 1;
    for (const auto& c : e.children)
        n += count_elements(c);
    return n;
}

void BM_KeysUnique10k(benchmark::State& state) {
    const FakeEl tree = ten_thousand_elements();
    std::vector<std::uint64_t> scratch;
    scratch.reserve(64);
    bool ok = true;
    namespace counter = quarn_motion::alloc_counter;
    counter::allocations = 0;
    counter::counting = true;
    for (auto _ : state)
        ok &= quarn::key_diagnostics::keys_unique<FakeAccess>(tree, scratch);
    counter::counting = false;
    state.counters["allocations"] = static_cast<double>(counter::allocations.load());
    state.counters["elements"] = static_cast<double>(count_elements(tree));
    if (!ok)
        state.SkipWithError("the tree should have no repeated keys");
}
BENCHMARK(BM_KeysUnique10k)->Unit(benchmark::kMicrosecond);

} // namespace
