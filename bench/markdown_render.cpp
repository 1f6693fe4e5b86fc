// Markdown rendering on one core. Goals: a cached render of a 32 KiB card within 1 ms; 200
// cached 300-byte cards in one rebuild within 2 ms; the 32 KiB card grown by one character
// within 0.3 ms; a table layout hit for 50 × 6 cells within 50 us; 1,000 find ranges over
// 32 KiB within 1 ms. The card's first, uncached render is reported beside them.
//
// Measured on one core (taskset -c 7), CPU time, median of 3, machine at load ~22: cached
// 107 µs, 200 cards 346 µs, grown by one 148 µs, table hit 10.2 µs, find 104 µs (render
// included, the same marks again), first render 3.87 ms. Before root blocks were kept with
// their document (load ~50): cached 4.61 ms, 200 cards 3.71 ms, find 11.7 ms, first 6.8 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/kit/markdown/document_cache.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/table.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

namespace md = quarn_kit::markdown;

const md::style::MarkdownStyle& style() {
    static const auto s = md::style::MarkdownStyle::from_kit(quarn_theme_meridane::kit(false));
    return s;
}

// Prose, lists with tasks, code, a small table and quotes, repeated to `bytes`.
std::string card(std::size_t bytes, int salt = 0) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        std::string n = std::to_string(i + salt * 1000);
        out += "## Part " + n + "\n\n";
        out += "Recall *beats* **re-reading**: see [notes](https://example.org/" + n + ") and `review()` " +
               n + ".\nA second line.\n\n";
        out += "- [x] read " + n + "\n- [ ] write\n  - nested\n\n";
        out += "```rust\nfn f" + n + "() -> u32 {\n    " + n + "\n}\n```\n\n";
        out += "| key | value |\n|---|--:|\n| a | " + n + " |\n\n";
        out += "> quoted " + n + "\n\n";
    }
    out.resize(bytes);
    return out;
}

md::Markdown of(std::string text) {
    md::Markdown m;
    m.source = std::move(text);
    return m;
}

void BM_FirstRender32KiB(benchmark::State& state) {
    const std::string text = card(32 * 1024);
    for (auto _ : state) {
        md::cache::clear_documents();
        benchmark::DoNotOptimize(of(text).render(style()));
    }
}
BENCHMARK(BM_FirstRender32KiB)->Unit(benchmark::kMicrosecond);

void BM_CachedRender32KiB(benchmark::State& state) {
    const std::string text = card(32 * 1024);
    of(text).render(style());
    for (auto _ : state)
        benchmark::DoNotOptimize(of(text).render(style()));
}
BENCHMARK(BM_CachedRender32KiB)->Unit(benchmark::kMicrosecond);

void BM_Rebuild200Cards(benchmark::State& state) {
    std::vector<std::string> cards;
    for (int i = 0; i < 200; ++i)
        cards.push_back(card(300, i));
    for (const auto& c : cards)
        of(c).render(style());
    for (auto _ : state)
        for (const auto& c : cards)
            benchmark::DoNotOptimize(of(c).render(style()));
}
BENCHMARK(BM_Rebuild200Cards)->Unit(benchmark::kMicrosecond);

// The cache's parse of the card after one more character was typed at its end.
void BM_Grow32KiBByOne(benchmark::State& state) {
    const std::string text = card(32 * 1024) + "\n\nlast words";
    for (auto _ : state) {
        state.PauseTiming();
        md::cache::clear_documents();
        md::cache::parse_cached(text);
        state.ResumeTiming();
        benchmark::DoNotOptimize(md::cache::parse_cached(text + "!"));
    }
    if (md::cache::last_parse().kind != md::cache::ParseReport::Kind::Incremental)
        state.SkipWithError("the grown card was parsed whole");
}
BENCHMARK(BM_Grow32KiBByOne)->Unit(benchmark::kMicrosecond);

std::string table_50x6() {
    std::string text = "| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n";
    for (int r = 0; r < 50; ++r) {
        text += "|";
        for (int c = 0; c < 6; ++c)
            text += " cell " + std::to_string(r * 6 + c) + " |";
        text += "\n";
    }
    return text;
}

// The widths of a table already measured: its key over every cell, and the lookup.
void BM_TableLayoutHit50x6(benchmark::State& state) {
    const md::Document doc = md::parser::parse(table_50x6(), true);
    const md::BlockView table = doc.root()[0];
    md::render::RenderContext cx;
    cx.style = style();
    const md::render::TableSetup setup = md::render::table_setup(cx, table);
    md::render::table_layout(cx, table, setup);
    for (auto _ : state)
        benchmark::DoNotOptimize(md::render::table_layout(cx, table, setup));
}
BENCHMARK(BM_TableLayoutHit50x6)->Unit(benchmark::kMicrosecond);

// The whole table's elements on a layout hit (reported beside the hit).
void BM_TableRender50x6(benchmark::State& state) {
    const md::Document doc = md::parser::parse(table_50x6(), true);
    const md::BlockView table = doc.root()[0];
    md::render::RenderContext cx;
    cx.style = style();
    md::render::render_table(cx, table);
    for (auto _ : state)
        benchmark::DoNotOptimize(md::render::render_table(cx, table));
}
BENCHMARK(BM_TableRender50x6)->Unit(benchmark::kMicrosecond);

// Highlights for 1,000 ranges spread over the card, on top of its cached render.
void BM_Find1000Ranges32KiB(benchmark::State& state) {
    const std::string text = card(32 * 1024);
    md::Markdown m = of(text);
    md::Mark& mark = m.marks.emplace_back();
    for (std::size_t i = 0; i < 1000; ++i)
        mark.ranges.push_back({i * 32, i * 32 + 5});
    m.render(style());
    for (auto _ : state)
        benchmark::DoNotOptimize(md::Markdown(m).render(style()));
}
BENCHMARK(BM_Find1000Ranges32KiB)->Unit(benchmark::kMicrosecond);

} // namespace
