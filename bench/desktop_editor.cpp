// The card editor's per-frame and per-key work on one side of about 100 KB of Markdown (mixed
// headings, lists, emphasis, links and code, the caret in the middle): the markup a side's
// field needs every frame (spans, list blocks, and list items behind both), a keystroke as the
// field's change handler sees it (the typed character, then the rule split), the split on its
// own, the tag suggestions over 5,000 known tags, the side key handler's bullet lookup, the
// combobox filter over 1,000 decks, the markup of pastes made to be slow to style, and a key
// typed into that side in the window's runtime through to its next frame.
//
// Figures: see the report of the change that added this file (one core, `taskset`).
// BM_KeystrokeFrame, thread CPU per key over 200 keys, `taskset -c 7`, never a quiet machine:
// before the layouts of a typed text were shared and let go, p50 ~50 ms at load 18 (and 178 ms
// in a process's first run, memory growing ~3.5 MB a key); with them, p50 18.3–19.1 ms, p99
// 29–42 ms at load 6; with lines taken over and one shaping block per shaping, p50 9.0–16.0 ms
// (most runs ~11), p99 10–49 ms at load 7–8; with the Markdown read again only around the edit,
// flat spans kept from key to key and each span style's font worked out once, p50 5.1–5.4 ms,
// p99 12–26 ms at load 8 (5 runs, cores 5–7); 5.7–8.1 ms at load 17–26, 8.3–8.5 ms at load 40.
// Aim 8 ms. BM_MarkupFrame (thread CPU a frame, load 8): unchanged 0.10 ms, a letter typed
// 0.16 ms (aim 3), a text read whole 3.6 ms, which now includes the flattening the field did
// on its own before (about 1 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "app/editor/card_editor.hpp"
#include "app/editor/markup.hpp"
#include "app/state/app.hpp"
#include "app/view/root.hpp"
#include "quarn/kit/combobox/combobox.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace {

using kestrin_desktop::editor::CardEditor;
namespace markup = kestrin_desktop::editor::markup;

// The calling thread's CPU time: on a shared machine, wall time mostly measures the neighbours.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

const markup::Palette PALETTE{
    {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}, {0.4f, 0.4f, 0.4f, 1}, {0.9f, 0.9f, 0.9f, 1}};

// About 100 KB of card-like Markdown.
const std::string& big_side() {
    static const std::string text = [] {
        std::string out;
        for (int i = 0; out.size() < 100'000; ++i) {
            out += "## Section " + std::to_string(i) + "\n\n";
            out += "Some **strong** and *emphasised* words, a [link](https://example.com/" +
                   std::to_string(i) + ") and `code`.\n";
            out += "- first item\n  - nested item with ~~old~~ text\n- [ ] a task\n";
            out += "1. numbered\n2. again\n\n> a quote\n> more\n\n";
        }
        return out;
    }();
    return text;
}

// Three turns of a text (cut at a line a third and two thirds in, the ends swapped): styled one
// after another, each shares too little with the others kept to be read only in part, and is
// read whole, as a side shown for the first time.
std::array<std::string, 3> turns(const std::string& text) {
    std::array<std::string, 3> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t cut = i == 0 ? 0 : text.find('\n', i * text.size() / 3) + 1;
        out[i] = text.substr(cut) + text.substr(0, cut);
    }
    return out;
}

// Arg 0: the same text every frame (nothing changed); arg 1: a letter typed in the middle
// since the last frame, as after every keystroke (read again around the edit); arg 2: a text
// read whole every frame, as when a side is first shown.
void BM_MarkupFrame(benchmark::State& state) {
    std::string text = big_side();
    const std::size_t mid = text.size() / 2;
    const auto whole = turns(big_side());
    std::size_t count = 0, k = 0;
    char letter = 'a';
    for (auto _ : state) {
        if (state.range(0) == 1) {
            // A word of at most 100 letters, then it is taken away again.
            if (letter == 'a' && text.size() >= big_side().size() + 100)
                text.erase(mid, text.size() - big_side().size());
            text.insert(mid, 1, letter);
            letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
        } else if (state.range(0) == 2) {
            text = whole[k++ % whole.size()];
        }
        const auto lines = markup::caret_lines(text, mid + 1, mid + 1);
        auto spans = markup::flat_markup_spans(text, PALETTE, lines, 22);
        auto blocks = markup::list_blocks(text);
        count = spans.size();
        benchmark::DoNotOptimize(spans.data());
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["spans"] = static_cast<double>(count);
}
BENCHMARK(BM_MarkupFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Reading the list items of a changed text (the kept answer never matches).
void BM_ListItems(benchmark::State& state) {
    const std::string texts[2] = {big_side(), big_side() + "x"};
    std::size_t k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(markup::list_items(texts[k++ % 2]).size());
}
BENCHMARK(BM_ListItems)->Unit(benchmark::kMillisecond);

void BM_SplitAtRules(benchmark::State& state) {
    CardEditor e = CardEditor::from_card(std::nullopt, big_side(), {}, "D");
    e.focus_side(e.sides[0].id, big_side().size() / 2);
    for (auto _ : state) {
        e.split_at_rules();
        benchmark::DoNotOptimize(e.sides.size());
    }
}
BENCHMARK(BM_SplitAtRules)->Unit(benchmark::kMicrosecond);

// A typed character and a Backspace, each followed by the change handler's split: the text
// comes back to where it was.
void BM_KeystrokeInBigSide(benchmark::State& state) {
    CardEditor e = CardEditor::from_card(std::nullopt, big_side(), {}, "D");
    e.focus_side(e.sides[0].id, big_side().size() / 2);
    auto& edit = e.sides[0].edit;
    for (auto _ : state) {
        edit.insert("x");
        e.split_at_rules();
        const auto at = edit.focus;
        edit.set_selection(at - 1, at);
        edit.insert("");
        e.split_at_rules();
    }
}
BENCHMARK(BM_KeystrokeInBigSide)->Unit(benchmark::kMicrosecond);

// Pasted text built to be slow to style, `range(1)` bytes of it: (0) quotes nested on one line
// with lines of lazy continuation under them, (1) inline links whose titles hold "(", (2) empty
// "- " lines between list items, (3) emphasis nested inside emphasis, (4) plain prose.
std::string hostile_side(int kind, std::size_t bytes) {
    std::string out;
    switch (kind) {
    case 0:
        out.assign(bytes / 2, '>');
        out += " a\n";
        while (out.size() < bytes)
            out += "b\n";
        break;
    case 1:
        while (out.size() < bytes)
            out += R"([a](b "(") )";
        break;
    case 2:
        while (out.size() < bytes)
            out += "- a\n- \n";
        break;
    case 3:
        while (out.size() < bytes)
            out += "*a **a ";
        break;
    default:
        while (out.size() < bytes)
            out += "Some words of a long pasted article, nothing marked up in them at all. ";
        break;
    }
    return out;
}

// One frame's markup of a side holding such a paste: its time should grow with its size, not
// with its square.
void BM_MarkupHostile(benchmark::State& state) {
    const auto texts =
        turns(hostile_side(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1))));
    std::size_t count = 0, k = 0;
    for (auto _ : state) {
        const std::string& text = texts[k++ % texts.size()]; // read whole, as when pasted
        auto spans = markup::markup_spans(text, PALETTE, std::nullopt, 22);
        auto blocks = markup::list_blocks(text + " "); // another text: list items read again
        count = spans.size();
        benchmark::DoNotOptimize(spans.data());
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["spans"] = static_cast<double>(count);
}
BENCHMARK(BM_MarkupHostile)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {16 << 10, 64 << 10, 256 << 10}})
    ->Unit(benchmark::kMillisecond);

void BM_TagDraft5000(benchmark::State& state) {
    CardEditor e;
    for (int i = 0; i < 5000; ++i)
        e.known_tags.push_back("tag-" + std::to_string(i * 7919 % 100000));
    e.tags = {"tag-1", "tag-2", "tag-3"};
    e.tag_input.set_text(std::string(state.range(0) ? "ta" : ""));
    for (auto _ : state)
        benchmark::DoNotOptimize(e.tag_draft().size());
}
BENCHMARK(BM_TagDraft5000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SideAtCaret(benchmark::State& state) {
    const std::string& text = big_side();
    for (auto _ : state)
        benchmark::DoNotOptimize(markup::side_at_caret(text, text.size() / 2));
}
BENCHMARK(BM_SideAtCaret)->Unit(benchmark::kMillisecond);

// The move picker's filter over 1,000 deck paths, one typed key ("sp" → "spa").
void BM_ComboboxFilter1000(benchmark::State& state) {
    std::vector<quarn_kit::combobox::ComboboxOption> options;
    for (int i = 0; i < 1000; ++i)
        options.push_back(
            {"d" + std::to_string(i), "Languages::Spanish::Unit " + std::to_string(i), "", i % 7 == 0});
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn_kit::combobox::filtered(options, "spa").size());
}
BENCHMARK(BM_ComboboxFilter1000)->Unit(benchmark::kMicrosecond);

// A key typed into the side in the window's runtime over sample data, and the frame after it:
// the key through the field, the rule split, the view rebuilt with the side's markup, layout,
// text and paint records (everything but the GPU). Every key makes a text never laid out
// before, as typing does: a key and its undoing would find both texts in the layout cache.
void BM_KeystrokeFrame(benchmark::State& state) {
    using kestrin_desktop::state::App;
    using quarn::keys::Key;
    using quarn::keys::KeyEvent;
    constexpr std::int64_t NOW = 1'773'144'000'000;
    auto fixture = kestrin_desktop::bridge::Fixture::lived_in(NOW);
    fixture.clock = [] { return NOW; };
    App app(kestrin_desktop::bridge::CoreHandle::fixture(std::move(fixture)),
            quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.select_deck(app.decks.front().deck.id);
    app.new_card();
    auto& side = app.editor->sides.front();
    // Each run types into a text of its own: the thread's text system outlives a run, and a run
    // typing the texts of the one before would find them laid out already.
    static int runs = 0;
    const std::string marker = "run" + std::to_string(runs++) + " ";
    std::string text = big_side();
    const std::size_t mid = text.size() / 2;
    text.insert(mid, marker);
    side.edit.set_text(text);
    app.editor->focus_side(side.id, mid + marker.size());
    auto rt =
        quarn::runtime::Runtime<App>::make(std::move(app), &kestrin_desktop::view::root_view, 1040, 680, 1);
    for (int i = 0; i < 30; ++i)
        rt->frame(1.0 / 60);
    char letter = 'a';
    std::vector<double> ms;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        quarn::runtime::keys::key_down(rt->core(), KeyEvent(Key::text(std::string(1, letter)), {}));
        rt->frame(1.0 / 60);
        ms.push_back(thread_cpu_ms() - start);
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    if (rt->state().editor->sides.front().edit.text().size() <= big_side().size())
        state.SkipWithError("the keys never reached the side");
}
BENCHMARK(BM_KeystrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
