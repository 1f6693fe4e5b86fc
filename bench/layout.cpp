// Layout engine speed: a 10,000-node tree of rows of text leaves, laid out from scratch,
// after a window resize, and after one leaf's text changed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "quarn/layout/tree.hpp"

using namespace quarn::layout;

namespace {

// Text of `natural` points wrapped at the offered width, 16 points a line.
struct TextMeasure {
    // Indexed by the measure context that Page::leaf gives each node.
    std::vector<float> natural;
    Size<float> operator()(MeasureFunction::Known known, MeasureFunction::Available avail,
                           std::uint64_t ctx) {
        // A known width wins; otherwise the offer is clamped between the smaller of 40 and the
        // natural width, and the natural width itself. For a natural width of 200 offered 104, the
        // width is 104, the lines are ceil(200 / 104) = 2 and the height is 32.
        const float n = natural[ctx];
        float w;
        if (known.width)
            w = *known.width;
        else if (avail.width.kind == AvailableSpace::Kind::MinContent)
            w = std::min(n, 40.0f);
        else if (avail.width.kind == AvailableSpace::Kind::MaxContent)
            w = n;
        else
            w = std::min(std::max(avail.width.value, std::min(n, 40.0f)), n);
        // The floor of 1 keeps a zero width from dividing by zero.
        const float lines = std::ceil(n / std::max(w, 1.0f));
        return {w, known.height.value_or(16 * lines)};
    }
};

// 100 sections of a heading and 10 rows; each row a label, a growing text and 7 small cells.
struct Page {
    Tree tree;
    TextMeasure measure;
    NodeId root;
    // In creation order, so a leaf's position here equals its measure context.
    std::vector<NodeId> leaves;
    std::size_t nodes = 0;

    NodeId leaf(const Style& s, float natural) {
        const NodeId id = tree.create(s);
        // The context is the size before the push below, which is the index the new width is about
        // to take; swapping the two lines would point each leaf one past its own entry.
        tree.set_measure(id, measure.natural.size());
        measure.natural.push_back(natural);
        leaves.push_back(id);
        ++nodes;
        return id;
    }

    // Children are created before their parent, since create takes their ids. A section has 1
    // heading, 10 rows of 9 leaves, the 10 row nodes and itself, 102 nodes; 100 sections and the
    // root make 10,201.
    Page() {
        Style column;
        column.flex_direction = FlexDirection::Column;
        column.gap.height = Dimension::points(4);
        Style row;
        row.gap.width = Dimension::points(6);
        row.padding = {Dimension::points(8), Dimension::points(8), Dimension::points(2),
                       Dimension::points(2)};
        Style label;
        label.size.width = Dimension::points(120);
        Style grow;
        grow.flex_grow = 1;
        grow.flex_shrink = 1;
        // Under flexbox rules a zero minimum replaces the content-based one, so this text may
        // shrink and wrap instead of pushing the cells out.
        grow.min_size.width = Dimension::points(0);
        Style cell;
        std::vector<NodeId> sections;
        for (int s = 0; s < 100; ++s) {
            std::vector<NodeId> rows;
            rows.push_back(leaf(Style{}, 180));
            for (int r = 0; r < 10; ++r) {
                std::vector<NodeId> cells;
                cells.push_back(leaf(label, 90));
                // Natural widths run from 200 to 644 in steps of 37, so rows differ in how much
                // text they must place.
                cells.push_back(leaf(grow, 200.0f + static_cast<float>((s * 10 + r) % 13) * 37));
                for (int c = 0; c < 7; ++c)
                    cells.push_back(leaf(cell, 20.0f + static_cast<float>(c * 3)));
                rows.push_back(tree.create(row, cells));
                ++nodes;
            }
            sections.push_back(tree.create(column, rows));
            ++nodes;
        }
        root = tree.create(column, sections);
        ++nodes;
    }

    // The width is fixed and the height is left open, as for a page that scrolls downwards.
    void compute(float width) {
        tree.compute(root, AvailableSpace::definite(width), AvailableSpace::max_content(),
                     MeasureFunction(measure));
    }
};

void BM_FullCompute(benchmark::State& state) {
    for (auto _ : state) {
        // A new page each round means no layout from an earlier round can be reused; building and
        // destroying it happen with the clock paused.
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        state.ResumeTiming();
        page->compute(1000);
        benchmark::DoNotOptimize(page->tree.layout(page->root));
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(Page().nodes);
}
BENCHMARK(BM_FullCompute)->Unit(benchmark::kMillisecond);

void BM_ResizeWidth(benchmark::State& state) {
    Page page;
    page.compute(1000);
    float width = 1000;
    for (auto _ : state) {
        // Alternates 1001 and 1000, so each round's width differs from the one before.
        width = width == 1000 ? 1001 : 1000;
        page.compute(width);
        benchmark::DoNotOptimize(page.tree.layout(page.root));
    }
}
BENCHMARK(BM_ResizeWidth)->Unit(benchmark::kMillisecond);

void BM_RelayoutOneLeaf(benchmark::State& state) {
    Page page;
    page.compute(1000);
    // There are 9,100 leaves, 91 to a section, so index 4552 is the third leaf of section 50: the
    // growing text of its first row.
    const NodeId changed = page.leaves[page.leaves.size() / 2 + 2];
    const std::uint64_t ctx = *page.tree.measure_context(changed);
    float natural = page.measure.natural[ctx];
    for (auto _ : state) {
        // Starts at 422, then goes 722, 260, 560, 260, 560 and so on, so the measured text changes
        // in each round.
        natural = natural > 500 ? 260 : natural + 300; // one line more or fewer
        page.measure.natural[ctx] = natural;
        // The width was changed in the measure's own list, outside the tree, so the tree has to be
        // told that this leaf needs measuring again.
        page.tree.mark_dirty(changed);
        page.compute(1000);
        benchmark::DoNotOptimize(page.tree.layout(page.root));
    }
}
BENCHMARK(BM_RelayoutOneLeaf)->Unit(benchmark::kMicrosecond);

// The baseline for BM_RelayoutOneLeaf: same width and nothing marked dirty, so it shows what a
// compute call costs when there is nothing new to lay out.
void BM_UnchangedRecompute(benchmark::State& state) {
    Page page;
    page.compute(1000);
    for (auto _ : state) {
        page.compute(1000);
        benchmark::DoNotOptimize(page.tree.layout(page.root));
    }
}
BENCHMARK(BM_UnchangedRecompute)->Unit(benchmark::kMicrosecond);

} // namespace
