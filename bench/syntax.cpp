// Syntax highlighting speed on one core. Goals: the brace-language scanner over 1 MB, and this
// repository's own C++ scanned as TypeScript and as Rust, at 30 MB/s or more; every other
// scanner over 1 MB of its language, reported; 32 KiB adversarial inputs (16k "<" in TSX, "/"
// pattern probes, deep "${") under 20 ms each, with no super-linear growth from 8 to 32 KiB; a
// 32 KiB highlight-cache hit under 30 us; a weighted-cache hit under 100 ns; an insert that
// evicts among 10,000 entries under 3 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/test_support/files.hpp"
#include "quarn/kit/syntax/highlighter.hpp"
#include "quarn/kit/syntax/scan/scan.hpp"
#include "quarn/kit/weighted_cache/weighted_cache.hpp"
#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace {

using quarn_kit::syntax::Language;
namespace scan = quarn_kit::syntax::scan;

std::string repeat_to(std::string_view sample, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += sample;
    return out;
}

constexpr std::string_view BRACE_SAMPLE = R"(import { useState } from "react";
// A counter with a label and a limit.
export function Counter({ label, limit = 10 }) {
  const [count, setCount] = useState(0);
  const pattern = /^[a-z]+\d*$/i;
  if (count > limit && pattern.test(label)) {
    return `${label}: ${count / 2} of ${limit}`;
  }
  for (let i = 0; i < 3; i++) { console.log(i * 1.5e3, 0xff, "done"); }
  return null;
}
)";

// This repository's C++ sources, concatenated (none when the tree is absent).
const std::string& own_sources() {
    static const std::string text = [] {
        std::string out;
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const char* dir : {"/quarn", "/base", "/core"})
            for (auto it =
                     std::filesystem::recursive_directory_iterator(std::string(KESTRIN_SOURCE_DIR) + dir, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                auto ext = it->path().extension();
                if (ext == ".cpp" || ext == ".hpp")
                    files.push_back(it->path());
            }
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            out += base::test_support::read_file(f);
        return out;
    }();
    return text;
}

void run_scan(benchmark::State& state, Language language, const std::string& text) {
    for (auto _ : state) {
        scan::SpanSink sink;
        // The span limit would stop the scan early; measure the whole text in 32 KiB pieces as
        // the highlighter sees it.
        for (std::size_t at = 0; at < text.size(); at += 32768) {
            sink.spans.clear();
            sink.full = false;
            scan::scan(language, text, at, std::min(text.size(), at + 32768), sink, 0);
        }
        benchmark::DoNotOptimize(sink.spans.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_BraceScanner1MB(benchmark::State& state) {
    static const std::string text = repeat_to(BRACE_SAMPLE, 1 << 20);
    run_scan(state, Language::JavaScript, text);
}
BENCHMARK(BM_BraceScanner1MB)->Unit(benchmark::kMillisecond);

void BM_OwnSourcesAsTypeScript(benchmark::State& state) {
    run_scan(state, Language::TypeScript, own_sources());
}
BENCHMARK(BM_OwnSourcesAsTypeScript)->Unit(benchmark::kMillisecond);

void BM_OwnSourcesAsRust(benchmark::State& state) { run_scan(state, Language::Rust, own_sources()); }
BENCHMARK(BM_OwnSourcesAsRust)->Unit(benchmark::kMillisecond);

struct Sample {
    Language language;
    std::string_view text;
};
const Sample SAMPLES[] = {
    {Language::Python,
     "@cache\ndef area(self, w: int = 3) -> float:\n    \"\"\"Doc.\"\"\"\n    return f\"{w * 2:>4} "
     "{self.name!r}\" if w else None  # note\n\nclass Shape(Base):\n    KIND = 'x'\n"},
    {Language::Css,
     ".card > a:hover, #main { color: #fff; margin: 0 -1.5em 10%; --gap: 4px; width: "
     "calc(var(--gap) * 2) !important; }\n@media (min-width: 600px) { p { font: 12px/1.5 serif; } }\n"},
    {Language::Shell,
     "#!/bin/sh\nset -eu\nFOO=bar sudo ls -la \"$HOME/$(date +%s)\" | grep -v x > /dev/null\nif [ "
     "-f \"$1\" ]; then echo ${1:-none}; fi\ncat <<EOF\nbody $x\nEOF\n"},
    {Language::Markup,
     "<div class=\"card\" id=main><p>Text &amp; more <a href='/x'>link</a></p><!-- c --><br/>"
     "<script>let a = 1 < 2;</script></div>\n"},
    {Language::Sql, "SELECT d.name, count(*) AS n FROM decks d LEFT JOIN cards c ON c.deck_id = d.id WHERE "
                    "d.name LIKE 'a''b%' AND c.due < ? GROUP BY d.name; -- per deck\n"},
    {Language::Yaml,
     "server:\n  host: \"example.org\"\n  ports: [80, 443]\n  enabled: yes\n  notes: |\n    one\n"
     "    two\n  - &anchor !tag value # comment\n"},
    {Language::Diff,
     "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n context\n-old line\n+new line\n"},
    {Language::Json,
     "{\"name\": \"card\", \"tags\": [\"a\", \"b\"], \"due\": 1.5e3, \"ok\": true, \"x\": null}\n"},
    {Language::Go,
     "func (s *Store) Next(ctx context.Context) (*Card, error) {\n\tfor _, c := range s.cards { if "
     "c.Due < now { return c, nil } }\n\treturn nil, ErrNone\n}\n"},
    {Language::Swift,
     "@MainActor final class Model: ObservableObject {\n  @Published var count = 0\n  func add() "
     "{ count += 1 } // note\n}\n"},
};

void BM_Scanner1MB(benchmark::State& state) {
    const Sample& s = SAMPLES[state.range(0)];
    const std::string text = repeat_to(s.text, 1 << 20);
    state.SetLabel(std::string(quarn_kit::syntax::language_name(s.language)));
    run_scan(state, s.language, text);
}
BENCHMARK(BM_Scanner1MB)->DenseRange(0, std::size(SAMPLES) - 1)->Unit(benchmark::kMillisecond);

// Adversarial text of `bytes` bytes, highlighted through the whole path but the cache.
std::string adversarial(int kind, std::size_t bytes) {
    switch (kind) {
    case 0:
        return repeat_to("<a", bytes).substr(0, bytes); // every "<" probes for type parameters
    case 1:
        return repeat_to("/[", bytes).substr(0, bytes); // every "/" probes 512 bytes for a pattern
    case 2:
        return repeat_to("`${", bytes).substr(0, bytes); // substitutions nested without end
    default:
        // One substitution whose closing brace is looked for through elements that never close.
        return ("x = `${" + repeat_to("(<a", bytes)).substr(0, bytes);
    }
}

void BM_Adversarial(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    std::size_t bytes = static_cast<std::size_t>(state.range(1));
    const std::string text = adversarial(kind, bytes);
    static constexpr const char* NAMES[] = {"tsx <", "js /", "js ${", "tsx ${(<"};
    state.SetLabel(NAMES[kind]);
    Language language = kind == 0 || kind == 3 ? Language::Tsx : Language::JavaScript;
    for (auto _ : state) {
        auto spans = quarn_kit::syntax::scan_spans(language, text);
        benchmark::DoNotOptimize(spans.data());
    }
}
BENCHMARK(BM_Adversarial)->ArgsProduct({{0, 1, 2, 3}, {8192, 16384, 32768}})->Unit(benchmark::kMillisecond);

void BM_HighlightCacheHit32K(benchmark::State& state) {
    const std::string code = repeat_to(BRACE_SAMPLE, 32000);
    quarn_kit::syntax::Highlighter h;
    auto first = h.highlight("ts", code);
    for (auto _ : state) {
        auto hit = h.highlight("ts", code);
        benchmark::DoNotOptimize(hit.get());
    }
    state.SetLabel(std::to_string(first->size()) + " spans");
}
BENCHMARK(BM_HighlightCacheHit32K)->Unit(benchmark::kMicrosecond);

using Cache = quarn_kit::weighted_cache::WeightedCache<std::uint64_t, std::shared_ptr<int>>;

void BM_WeightedCacheHit(benchmark::State& state) {
    Cache cache(1 << 30);
    for (std::uint64_t k = 0; k < 10000; ++k)
        cache.insert(k * 0x9E3779B97F4A7C15ULL, std::make_shared<int>(1), 100);
    std::uint64_t k = 0;
    for (auto _ : state) {
        auto v = cache.lookup((k++ % 10000) * 0x9E3779B97F4A7C15ULL);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_WeightedCacheHit);

// One insert that passes the budget of a cache holding 10,000 old entries.
void BM_WeightedCacheEvictingInsert(benchmark::State& state) {
    quarn::runtime::cx::set_commit_generation(0);
    std::uint64_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Cache cache(10000 * 100);
        for (std::uint64_t k = 0; k < 10000; ++k)
            cache.insert(next++, std::make_shared<int>(1), 100);
        state.ResumeTiming();
        cache.insert(next++, std::make_shared<int>(1), 100);
        benchmark::DoNotOptimize(cache.size());
        state.PauseTiming();
        cache = Cache(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WeightedCacheEvictingInsert)->Unit(benchmark::kMicrosecond);

} // namespace
