// Rich-text editing: typing, Backspace and Enter in the middle of 100 KB of text, plain and
// with 2,000 marks, 1,000 list blocks and 200 pills; newline counting; undo and redo; history
// memory against its estimate; the clipboard sanitiser, the HTML import and the export, with
// hostile shapes of both (tag soup of many names, paragraphs of hundreds of thousands of marks).
// Run pinned to one core and read the medians:
//   taskset -c 2 build/bench/bench_edit --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>

#include "edit_fixture.hpp"
#include "quarn/quarn/clipboard/sanitize.hpp"
#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/html_import.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace {

using bench_edit::plain_editor;
using bench_edit::rich_editor;
using bench_edit::sample_text;
using quarn::edit::TextEdit;
using quarn::edit::model::Block;
using quarn::edit::model::BlockKind;
using quarn::edit::model::MarkKind;
using quarn::edit::model::MarkSpan;

// Takes the editor by value, so the edits stay in this run's own copy. Every iteration leaves its
// letter in, so the text grows by one byte each time.
void type_mid(benchmark::State& state, TextEdit e) {
    e.set_caret(e.text().size() / 2);
    for (auto _ : state) {
        // Read again each time, since the insertion moves the caret; a range kept from before the
        // loop would go on inserting at the old place.
        const auto [s, t] = e.range();
        e.replace_range(s, t, "x", true);
    }
}

// Each iteration puts a letter in untimed and times only its removal, so the text is back to its
// starting length and the run can't eat its way through the text.
void backspace_mid(benchmark::State& state, TextEdit e) {
    e.set_caret(e.text().size() / 2);
    for (auto _ : state) {
        state.PauseTiming();
        e.replace_range(e.anchor, e.anchor, "x", true);
        state.ResumeTiming();
        // Relies on the insertion having left the anchor just after the new "x", so the byte
        // before the anchor is that letter.
        e.replace_range(e.anchor - 1, e.anchor, "", false);
    }
}

// The breaks stay in, so each iteration works on one more block than the last. That is why the
// registrations below fix the iteration count.
void enter_mid(benchmark::State& state, TextEdit e) {
    e.set_caret(e.text().size() / 2);
    for (auto _ : state)
        e.insert_paragraph_break(BlockKind::Paragraph, 0, false);
}

// The library may call a benchmark several times while it looks for an iteration count; building
// the editor in the call gives each of them an unedited one.
void BM_TypePlain(benchmark::State& state) { type_mid(state, plain_editor()); }
void BM_TypeRich(benchmark::State& state) { type_mid(state, rich_editor()); }
void BM_BackspacePlain(benchmark::State& state) { backspace_mid(state, plain_editor()); }
void BM_BackspaceRich(benchmark::State& state) { backspace_mid(state, rich_editor()); }
void BM_EnterPlain(benchmark::State& state) { enter_mid(state, plain_editor()); }
void BM_EnterRich(benchmark::State& state) { enter_mid(state, rich_editor()); }

void BM_CountNewlines100K(benchmark::State& state) {
    const auto text = sample_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::edit::count_newlines(text));
}

// One undo and one redo of a typing entry in the rich editor.
void BM_UndoRedoRich(benchmark::State& state) {
    auto e = rich_editor();
    e.set_caret(e.text().size() / 2);
    // Breaking the group after each word keeps the twenty insertions from merging, so one undo
    // takes back a single word rather than all of them.
    for (int i = 0; i < 20; ++i) {
        e.insert("word ");
        e.break_history_group();
    }
    // The redo restores what the undo took back, so every iteration repeats the same step on the
    // newest entry and the history neither grows nor runs out.
    for (auto _ : state) {
        e.undo();
        e.redo();
    }
    state.counters["per_step_us"] =
        benchmark::Counter(0.5e-6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Bytes the history really holds (shared texts counted once) against its estimate.
void BM_HistoryMemory(benchmark::State& state) {
    for (auto _ : state) {
        auto e = rich_editor();
        e.set_caret(e.text().size() / 2);
        for (int i = 0; i < 40; ++i) {
            e.insert("x");
            e.break_history_group();
        }
        const auto& h = *e.history;
        // Snapshots can share one text, for example one entry's state after and the next one's
        // before. Remembering the addresses already seen adds each text once, while marks, blocks
        // and line breaks are added for every snapshot.
        std::set<const void*> texts;
        std::size_t actual = 0;
        auto count = [&](const quarn::edit::history::Snapshot& s) {
            actual += sizeof s + s.marks.capacity() * sizeof(MarkSpan) + s.blocks.capacity() * sizeof(Block) +
                      s.line_breaks.capacity() * 4;
            // A std::string of capacity 15 or less is taken to keep its characters inside the
            // object, already covered by sizeof(MarkSpan). A longer one adds its heap block:
            // capacity 30 counts as 31 bytes with the terminator.
            for (const auto& m : s.marks)
                actual += m.value.capacity() > 15 ? m.value.capacity() + 1 : 0;
            if (s.text && texts.insert(s.text.get()).second)
                actual += s.text->capacity() + 1 + 64;
        };
        for (const auto& entry : h.undo) {
            count(entry.before);
            count(entry.after);
        }
        state.counters["estimate_bytes"] = static_cast<double>(h.size);
        state.counters["actual_bytes"] = static_cast<double>(actual);
        // Above 1 the history holds more than it believes, below 1 less.
        state.counters["actual_over_estimate"] = static_cast<double>(actual) / static_cast<double>(h.size);
    }
}

// A 4 MiB paste of typical rich HTML.
std::string big_paste() {
    const std::string piece =
        "<div class=\"msg\" style=\"color: #333; margin: 0 0 8px\"><p>Some <b>bold</b> and <i>italic</i> "
        "text with "
        "a <a href=\"https://example.org/path?q=1\" title=\"t\">link</a> &amp; an entity.</p>"
        "<ul><li>first item</li><li>second <span data-pill=\"tag\">tag</span></li></ul>"
        "<img src=\"https://example.org/i.png\" alt=\"pic\" width=\"10\"><!-- note --><br></div>\n";
    std::string s;
    // Only whole pieces are added and the limit is never passed, so the input doesn't end inside a
    // tag and is less than one piece short of the limit.
    while (s.size() + piece.size() <= quarn::clipboard::sanitize::MAX_INPUT_BYTES)
        s += piece;
    return s;
}

void BM_Sanitize4MiB(benchmark::State& state) {
    const auto html = big_paste();
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::clipboard::sanitize::sanitize_html(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// Hostile shapes at 1 and 4 MiB: linear work shows as equal bytes per second.
void BM_SanitizeAdversarial(benchmark::State& state) {
    // The first argument picks the shape: bare openers, tags with attributes and no closing
    // bracket, colons written as character references, odd comments and CDATA, and a script with
    // end tags that break off.
    const char* shapes[] = {"<<<<<<<<", "<a b c=d e='f' g=h ", "<p style=\"&#x3a;&#x3a;&colon;\">",
                            "<!----><!---><![CDATA[]]>", "<script></scrip</scri"};
    const std::string shape = shapes[state.range(0)];
    std::string html;
    // The second argument is in MiB: 4 << 20 is 4,194,304 bytes. The loop below may go past that
    // by less than one shape.
    const auto bytes = static_cast<std::size_t>(state.range(1)) << 20;
    while (html.size() < bytes)
        html += shape;
    // The only complete end tag for the script comes after all the broken ones, so a search for it
    // meets every look-alike first.
    if (state.range(0) == 4)
        html += "</script>";
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::clipboard::sanitize::sanitize_html(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_Import4MiB(benchmark::State& state) {
    // Sanitised once, outside the timing. The byte rate therefore counts the sanitised HTML the
    // parser reads, not the size of the paste it came from.
    const auto html = quarn::clipboard::sanitize::sanitize_html(big_paste());
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::edit::html_import::parse_html(html.view()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_Export100KRich(benchmark::State& state) {
    const auto e = rich_editor();
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::edit::html_export::write_html(e, 0, e.text().size()));
}

// Tag soup through the sanitiser's 4 MiB cut, a new element name in every piece: end tags
// never opened (0), elements opened and closed (1), elements never closed (2).
void BM_ImportTagSoup(benchmark::State& state) {
    // Writes the number in base 26 with the letters as digits: 0 gives "a", 25 "z", 26 "ba".
    // Different numbers give different names, and the do-while makes 0 a letter instead of an
    // empty name.
    auto name = [](std::size_t n) {
        std::string s;
        do {
            s.insert(s.begin(), static_cast<char>('a' + n % 26));
            n /= 26;
        } while (n);
        return s;
    };
    std::string html;
    for (std::size_t i = 0; html.size() < quarn::clipboard::sanitize::MAX_INPUT_BYTES; ++i) {
        // The prefix keeps the names clear of real elements; without it the counter would soon
        // produce "b", "i" and "p", which have a meaning in HTML.
        const auto n = "n-" + name(i);
        html += state.range(0) == 0   ? "</" + n + ">"
                : state.range(0) == 1 ? "<" + n + ">x</" + n + ">"
                                      : "<" + n + ">x";
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::edit::html_import::parse_html(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// One paragraph of N one-letter words, each under a mark: bold (0), a link of its own (1),
// bold, italic and underline in turn (2).
void BM_ExportManyMarks(benchmark::State& state) {
    const auto words = static_cast<std::size_t>(state.range(1));
    std::string text;
    std::vector<MarkSpan> marks;
    const MarkKind cycle[] = {MarkKind::Bold, MarkKind::Italic, MarkKind::Underline};
    for (std::size_t i = 0; i < words; ++i) {
        if (i)
            text += ' ';
        const auto k = state.range(0) == 0   ? MarkKind::Bold
                       : state.range(0) == 1 ? MarkKind::Link
                                             : cycle[i % 3];
        // Added before its letter, so the text's size is where the word starts: word 2 follows "w
        // w " and gets bytes 4 to 5. The space between words is unmarked, so equal neighbours
        // don't touch, and every link has a target of its own.
        marks.push_back(
            {k, k == MarkKind::Link ? "/" + std::to_string(i) : "", text.size(), text.size() + 1});
        text += 'w';
    }
    // A single default block holds the whole text, which puts all the marks in one paragraph.
    const auto e = TextEdit::from_parts(text, std::move(marks), {Block{}});
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::edit::html_export::write_html(e, 0, e.text().size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
}

} // namespace

BENCHMARK(BM_TypePlain);
BENCHMARK(BM_TypeRich);
BENCHMARK(BM_BackspacePlain);
BENCHMARK(BM_BackspaceRich);
// With the count left to the library, a faster build would run more iterations, on more blocks,
// and the averages would no longer compare.
BENCHMARK(BM_EnterPlain)->Iterations(2000);
BENCHMARK(BM_EnterRich)->Iterations(2000);
BENCHMARK(BM_CountNewlines100K);
BENCHMARK(BM_UndoRedoRich);
// The counters are sizes, not times, so one pass gives the result.
BENCHMARK(BM_HistoryMemory)->Iterations(1);
BENCHMARK(BM_Sanitize4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeAdversarial)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export100KRich)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTagSoup)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// The pairs are the kind of mark and the number of words. The word counts differ, so compare the
// kinds by items per second, not by time.
BENCHMARK(BM_ExportManyMarks)
    ->Args({0, 40000})
    ->Args({1, 100000})
    ->Args({2, 300000})
    ->Unit(benchmark::kMillisecond);
