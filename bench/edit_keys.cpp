// Editor keys and display over 100 KB of text with 2,000 marks and 200 pills: a cluster move,
// a word move, a row move through the laid-out text, the rich display spans, the HTML of
// everything, and a paste of 1 MB of browser HTML.
// Run pinned to one core and read the medians:
//   taskset -c 2 build/bench/bench_edit_keys --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <string>

#include "edit_fixture.hpp"
#include "quarn/quarn/edit_rich_display/rich_display.hpp"
#include "quarn/quarn/edit_text_layout/text_layout.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace {

using bench_edit::rich_editor;
using quarn::edit::TextEdit;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;

KeyEvent arrow(KeyKind k, bool alt = false) {
    return KeyEvent(Key::named(k), quarn::keys::Modifiers().with(Modifier::Alt, alt));
}

// Right then Left from the middle: two moves per iteration, so the caret stays put.
void moves(benchmark::State& state, bool words) {
    auto e = rich_editor();
    e.set_caret(e.text().size() / 2);
    const KeyEvent right = arrow(KeyKind::Right, words), left = arrow(KeyKind::Left, words);
    for (auto _ : state) {
        e.key(right);
        e.key(left);
    }
}

void BM_GraphemeMove(benchmark::State& state) { moves(state, false); }
void BM_WordMove(benchmark::State& state) { moves(state, true); }

// Down then Up from the middle of the laid-out text (the layout is given).
void BM_RowMove(benchmark::State& state) {
    auto e = rich_editor();
    quarn::text::text_system::TextSystem sys{{}, quarn::text::text_system::default_families()};
    quarn::text::el_text::TextStyle style;
    quarn::text::text_system::BuildInput in;
    in.text = e.text();
    in.style = &style;
    in.max_width = 600.0f;
    in.cacheable = false;
    const auto layout = sys.build_layout(in);
    const quarn::edit_text_layout::TextLayout lines(*layout);
    e.set_caret(e.text().size() / 2);
    const KeyEvent down = arrow(KeyKind::Down), up = arrow(KeyKind::Up);
    for (auto _ : state) {
        e.key(down, &lines);
        e.key(up, &lines);
    }
}

void BM_RichDisplay(benchmark::State& state) {
    const auto e = rich_editor();
    const quarn::text::el_text::TextStyle style;
    const quarn::edit::model::RichStyle rich_style;
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::edit_rich_display::rich_display(e, style, rich_style));
}

void BM_SelectedHtmlAll(benchmark::State& state) {
    auto e = rich_editor();
    e.set_selection(0, e.text().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(e.selected_html());
}

// About 1 MB of what browsers put on the clipboard: paragraphs with styled spans, marks,
// links and lists.
std::string browser_html() {
    std::string out = "<html><body><!--StartFragment-->";
    for (int i = 0; out.size() < (1 << 20); ++i) {
        if (i % 10 == 0) {
            out += "<ul><li><span style=\"font-family: Arial; color: rgb(0, 0, 0);\">item " +
                   std::to_string(i) + "</span></li><li>caf\xC3\xA9 <b>second</b></li></ul>";
            continue;
        }
        out += "<p style=\"margin: 0px;\"><span style=\"font-size: 14px;\">The card </span><b>review "
               "schedule</b> keeps <i>stability</i> and <a href=\"https://example.org/" +
               std::to_string(i) + "\">difficulty</a> in step &amp; &#8364;5.</p>\n";
    }
    return out + "<!--EndFragment--></body></html>";
}

void BM_PasteBrowserHtml1MB(benchmark::State& state) {
    const auto base = rich_editor();
    const std::string html = browser_html();
    for (auto _ : state) {
        state.PauseTiming();
        TextEdit e = base;
        e.line_mode = quarn::edit::model::LineMode::MultiLine;
        e.set_caret(e.text().size() / 2);
        state.ResumeTiming();
        e.paste_html(html, std::nullopt);
        benchmark::DoNotOptimize(e.text().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

BENCHMARK(BM_GraphemeMove);
BENCHMARK(BM_WordMove);
BENCHMARK(BM_RowMove);
BENCHMARK(BM_RichDisplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectedHtmlAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasteBrowserHtml1MB)->Unit(benchmark::kMillisecond);

} // namespace
