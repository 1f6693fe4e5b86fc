// Markdown parse speed on a generated 1 MB card text (goal: at least 50 MB/s on one core, with
// md4c alone beside it for scale), and the re-parse the document cache does after a line is
// appended: from the last checkpoint's line start, then shifted (goal: under 50 us); the
// parse time of hostile texts and the memory they take per source byte (goal: the document
// keeps at most 12), and the HTML projection of hostile inline content.

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quarn/kit/markdown/events.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"

namespace {

namespace md = quarn_kit::markdown;

// Headings, nested lists with tasks, fences, tables, links and plain prose, repeated.
std::string document(std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        out += "## Section " + n + "\n\n";
        out += "Some *emphasis*, **strong** text and `inline code` with a [link](https://example.org/" + n +
               ") and a bare www.example.com/" + n + " address.\nA second line of the same paragraph.\n\n";
        out += "- [x] done " + n + "\n- [ ] open task\n  - nested item\n    1. deeper\n- last\n\n";
        out += "```rust\nfn f" + n + "() -> u32 {\n    " + n + "\n}\n```\n\n";
        out += "| key | value |\n| --- | ---: |\n| a | " + n + " |\n| b | ~~old~~ new |\n\n";
        out += "> quoted line " + n + "\n\n";
    }
    return out;
}

const std::string& mb() {
    static const std::string text = document(1 << 20);
    return text;
}

void BM_Parse1MB(benchmark::State& state) {
    const std::string& text = mb();
    for (auto _ : state) {
        md::Document doc = md::parser::parse(text, true);
        benchmark::DoNotOptimize(doc.blocks.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Parse1MB)->Unit(benchmark::kMillisecond);

// The ranged event stream alone: md4c and the placing of its events in the source.
void BM_Events1MB(benchmark::State& state) {
    const std::string& text = mb();
    for (auto _ : state) {
        md::events::Stream stream(text);
        benchmark::DoNotOptimize(stream.events().data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Events1MB)->Unit(benchmark::kMillisecond);

// md4c with callbacks that do nothing: what it takes on its own.
int md4c_alone(std::string_view text) {
    MD_PARSER p{};
    p.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    p.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    p.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    p.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    p.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    p.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    return md_parse(text.data(), MD_SIZE(text.size()), &p, nullptr);
}

void BM_Md4cAlone1MB(benchmark::State& state) {
    const std::string& text = mb();
    for (auto _ : state)
        benchmark::DoNotOptimize(md4c_alone(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Md4cAlone1MB)->Unit(benchmark::kMillisecond);

// The cache keeps every block before the last checkpoint and parses only the tail.
void BM_ReparseAfterAppend(benchmark::State& state) {
    std::string text = mb() + "The last paragraph is being typed";
    md::Document old = md::parser::parse(text, true);
    std::uint64_t from = old.checkpoints.back().line_start;
    text += " and grows by a line.\nLike this.";
    std::string_view tail = std::string_view(text).substr(from);
    for (auto _ : state) {
        md::Document doc = md::parser::parse(tail, true);
        md::SourceTrees trees;
        for (const auto& t : doc.trees)
            trees.push_back(t.shifted(from));
        benchmark::DoNotOptimize(trees.data());
    }
}
BENCHMARK(BM_ReparseAfterAppend)->Unit(benchmark::kMicrosecond);

// A real document for scale beside the hostile shapes: the CommonMark specification's text
// (217 KB of prose, examples, lists and code), from the shared test data.
std::string real_document() {
    for (const char* up : {"/../shared", "/../../shared"}) {
        const std::string path = std::string(KESTRIN_SOURCE_DIR) + up + "/testdata/commonmark/spec.txt";
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::string out;
            char buf[65536];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                out.append(buf, n);
            std::fclose(f);
            return out;
        }
    }
    return {};
}

// Hostile shapes: "*a" repeated (0), NULs (1), short paragraphs between blank lines (2); or
// the real document (3), whatever `bytes`.
std::string hostile(int shape, std::size_t bytes) {
    if (shape == 3)
        return real_document();
    const std::string piece = shape == 0 ? "*a" : shape == 1 ? std::string(1, '\0') : "a\n\n";
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() + piece.size() <= bytes)
        out += piece;
    return out;
}

// A size from the process's status ("VmRSS:" now, "VmHWM:" at its peak since the last reset).
long status_bytes(std::string_view key) {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::string_view(line).starts_with(key)) {
                kib = std::atol(line + key.size());
                break;
            }
        std::fclose(f);
    }
    return kib * 1024;
}

// Starts a new peak of the resident size at the current size.
void reset_peak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The parse of each hostile text at the largest size that is parsed.
void BM_ParseHostile(benchmark::State& state) {
    const std::string text = hostile(int(state.range(0)), md::parser::MAX_SOURCE_BYTES);
    for (auto _ : state) {
        md::Document doc = md::parser::parse(text, true);
        benchmark::DoNotOptimize(doc.blocks.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseHostile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Memory of one parse per source byte, from a child process that parses the text once: the
// peak (md4c's records and the parse's buffers included) and what the document keeps (with the
// parse's scratch memory given back), each as resident size less the size before the parse.
// The text is the largest that is parsed (arg 1 = 0) or 10 MB, which is refused (arg 1 = 1);
// the real document (arg 0 = 3) is read as it is. With arg 2 = 1, md4c alone reads the text
// (no document is made): the part of the peak no model can take away.
void BM_PeakMemoryPerByte(benchmark::State& state) {
    const bool alone = state.range(2) != 0;
    const std::size_t bytes = state.range(1) ? 10'000'000 : md::parser::MAX_SOURCE_BYTES;
    const std::string text = hostile(int(state.range(0)), bytes);
    if (text.empty()) {
        state.SkipWithError("the real document is missing");
        return;
    }
    double per_byte = 0, kept_per_byte = 0;
    for (auto _ : state) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            state.SkipWithError("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            malloc_trim(0);
            reset_peak();
            const long before = status_bytes("VmRSS:");
            std::optional<md::Document> doc;
            if (alone)
                benchmark::DoNotOptimize(md4c_alone(text));
            else
                doc = md::parser::parse(text, true);
            const long peak = status_bytes("VmHWM:");
            malloc_trim(0);
            const long sizes[2] = {peak - before, status_bytes("VmRSS:") - before};
            (void)!write(pipe_fds[1], sizes, sizeof sizes);
            std::_Exit(0);
        }
        long sizes[2] = {0, 0};
        (void)!read(pipe_fds[0], sizes, sizeof sizes);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int status = 0;
        waitpid(child, &status, 0);
        per_byte = double(sizes[0]) / double(text.size());
        kept_per_byte = double(sizes[1]) / double(text.size());
    }
    state.counters["bytes_per_source_byte"] = per_byte;
    state.counters["kept_per_source_byte"] = kept_per_byte;
}
BENCHMARK(BM_PeakMemoryPerByte)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->Args({3, 0, 0})
    ->ArgsProduct({{0, 1, 2, 3}, {0}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The HTML projection of inline content built to cost the most: 100,000 reference links
// (arg 0) and 65,000 nested emphasis and strong runs (arg 1), parsed once.
void BM_HtmlOfHostileInlines(benchmark::State& state) {
    std::string text;
    if (state.range(0) == 0) {
        for (int i = 0; i < 100000; ++i)
            text += "[a] ";
        text += "\n\n[a]: /u\n";
    } else {
        for (int i = 0; i < 65000; ++i)
            text += "*a **a ";
        for (int i = 0; i < 65000; ++i)
            text += "a** a* ";
    }
    const md::Document doc = md::parser::parse(text, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(md::projection::to_html(doc));
}
BENCHMARK(BM_HtmlOfHostileInlines)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace
