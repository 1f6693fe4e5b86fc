// The store on libraries of 1,000, 10,000 and 100,000 cards in 200 decks: picking the next card,
// the deck list with counts and the statistics (on the smallest, compiling their statements would
// weigh most); answering a card with 1,000 reviews; listing cards and tags on the 10,000-card
// library; and opening a library, alone and with its deck list.
//
// Each library (core/test_support's generator) is generated once into the temporary folder and reused by
// later runs; the store's clock is fixed so a reused file gives the same day every time. The deck list, the
// next card and the statistics run twice: from the day's sets held in memory (index 1) and from the
// statements alone (index 0), which is how they ran before the index.
//
// Medians on the shared 8-core development machine (RelWithDebInfo), 2026-12-13 at load 4-6,
// statements prepared on every call -> kept between operations, the two builds run in turn:
//   decks:       1.9 -> 1.4 ms (1,000), 12.5 -> 11.8 ms (10,000), 160 -> 157 ms (100,000)
//   stats:       2.2 -> 2.0 ms (1,000), 41 -> 25 ms (10,000), 856-894 -> 561-686 ms (100,000)
//   next_review: 1.9 -> 1.5 ms (1,000); at 10,000 and 100,000 no change beyond the machine's
//                own swings (10 or 15 ms, 126-144 ms, with either build)
// and 2026-12-14 at load 5-11, pinned with taskset, medians of 5, statements -> in-memory sets
// (1,000 / 10,000 / 100,000 cards):
//   next_review: 0.98 -> 0.04 ms, 19.6 -> 0.06 ms, 188 -> 0.57 ms
//   decks:       1.58 -> 0.18 ms, 16.4 -> 0.21 ms, 208 -> 0.44 ms
//   stats:       2.28 -> 0.03 ms, 30.7 -> 0.09 ms, 646 -> 0.69 ms
//   answer then next_review at 100,000: 178 -> 1.24 ms; the first next_review after opening
//   reads the sets in 162 ms, the first statistics (with five weeks of answers) in 456 ms
// and 2026-12-17, pinned, medians of 5 in two interleaved rounds, before -> after the opening checks
// the file's integrity (PRAGMA quick_check; 1,000 / 10,000 / 100,000 cards, the last 55 MB):
//   open:            0.21-0.34 -> 2.4 ms, 0.20-0.25 -> 17-18 ms, 0.22-0.28 -> 158-159 ms
//   open then decks: 2.6-3.9 -> 4.3-4.4 ms, 19-20 -> 36-39 ms, 222-266 -> 397-418 ms

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/store/store.hpp"
#include "core/test_support/library.hpp"
#include "core/test_support/sql.hpp"

namespace {

using namespace kestrin_core;
using kestrin_core::test_support::exec;
using kestrin_core::test_support::Stmt;

constexpr std::int64_t DAY = 86'400'000;
// 2026-03-10 12:00 UTC: the moment every benchmark runs at.
constexpr std::int64_t NOW = 1'773'144'000'000;
constexpr int DECKS = 200;

std::string id(char kind, int n) { return kestrin_core::test_support::library_id(kind, n); }

std::unique_ptr<store::Store> open(const std::filesystem::path& file) {
    auto conn = store::open_connection(file);
    if (!conn.ok())
        std::abort();
    auto s = store::Store::open_with(std::move(*conn), false);
    if (!s.ok())
        std::abort();
    auto out = std::make_unique<store::Store>(std::move(*s));
    out->set_clock(NOW);
    return out;
}

std::filesystem::path library_file(int cards) {
    return std::filesystem::temp_directory_path() /
           ("kestrin-bench-store-v1-" + std::to_string(cards) + ".db");
}

// The library of `cards` cards, generated on first use into the temporary folder.
store::Store& library(int cards) {
    static std::map<int, std::unique_ptr<store::Store>> opened;
    auto& slot = opened[cards];
    if (slot)
        return *slot;
    auto file = library_file(cards);
    if (!std::filesystem::exists(file)) {
        auto part = file;
        part += ".part";
        std::filesystem::remove(part);
        {
            auto st = open(part);
            kestrin_core::test_support::generate(*st, {cards, DECKS, NOW});
        }
        std::filesystem::rename(part, file);
    }
    slot = open(file);
    return *slot;
}

// The library of `state.range(0)` cards, answering from the index when `state.range(1)` is 1.
store::Store& library_for(const benchmark::State& state) {
    auto& st = library(static_cast<int>(state.range(0)));
    st.use_card_index(state.range(1) != 0);
    return st;
}

void sizes_both_ways(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cards", "index"});
    for (int cards : {1'000, 10'000, 100'000})
        for (int index : {1, 0})
            b->Args({cards, index});
    b->Unit(benchmark::kMillisecond);
}

void BM_NextReview(benchmark::State& state) {
    auto& st = library_for(state);
    benchmark::DoNotOptimize(st.next_review(std::nullopt)); // the first read after opening is timed apart
    for (auto _ : state)
        benchmark::DoNotOptimize(st.next_review(std::nullopt));
}
BENCHMARK(BM_NextReview)->Apply(sizes_both_ways);

void BM_NextReviewInDeck(benchmark::State& state) {
    auto& st = library_for(state);
    std::optional<std::string> top = id('D', 10);
    benchmark::DoNotOptimize(st.next_review(top)); // the first read after opening is timed apart
    for (auto _ : state)
        benchmark::DoNotOptimize(st.next_review(top));
}
BENCHMARK(BM_NextReviewInDeck)->Apply(sizes_both_ways);

void BM_Decks(benchmark::State& state) {
    auto& st = library_for(state);
    benchmark::DoNotOptimize(st.decks()); // the first read after opening is timed apart
    for (auto _ : state)
        benchmark::DoNotOptimize(st.decks());
}
BENCHMARK(BM_Decks)->Apply(sizes_both_ways);

// A chain of 40,000 decks, each under the one before, as one hostile import can make it, with a
// card at the bottom: the list with counts and the top deck's scope.
void BM_DeepChain(benchmark::State& state) {
    base::test_support::TempDir temp{"kestrin-bench-chain"};
    auto st = open(temp.path / "kestrin.db");
    sqlite3* db = st->conn();
    exec(db, "BEGIN");
    Stmt deck(db,
              "INSERT INTO decks (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, 0, 0)");
    for (int d = 0; d < 40'000; ++d) {
        deck.text(1, id('D', d)).text(2, "Level " + std::to_string(d));
        d == 0 ? deck.null(3) : deck.text(3, id('D', d - 1));
        deck.run();
    }
    exec(db, "COMMIT");
    if (!st->create_card({id('D', 39'999), "deep\n---\ncard", {}}).ok())
        std::abort();
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(st->decks());
        else
            benchmark::DoNotOptimize(st->deck_scope(id('D', 0)));
    }
}
BENCHMARK(BM_DeepChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Stats(benchmark::State& state) {
    auto& st = library_for(state);
    benchmark::DoNotOptimize(st.stats(std::nullopt)); // the first read after opening is timed apart
    for (auto _ : state)
        benchmark::DoNotOptimize(st.stats(std::nullopt));
}
BENCHMARK(BM_Stats)->Apply(sizes_both_ways);

// The first next card and the first statistics after opening the library: the index reads every
// card and schedule once, and for the statistics the last five weeks of answers.
void BM_FirstAfterOpen(benchmark::State& state) {
    library(static_cast<int>(state.range(0))); // generated, if it wasn't
    auto file = library_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto st = open(file);
        state.ResumeTiming();
        if (state.range(1))
            benchmark::DoNotOptimize(st->stats(std::nullopt));
        else
            benchmark::DoNotOptimize(st->next_review(std::nullopt));
    }
}
BENCHMARK(BM_FirstAfterOpen)
    ->ArgNames({"cards", "stats"})
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Opening a library as the core does when it starts (index 0), and then listing its decks, which
// is what the desktop program waits for before it shows them (index 1).
void BM_Open(benchmark::State& state) {
    library(static_cast<int>(state.range(0))); // generated, if it wasn't
    auto file = library_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto st = open(file);
        if (state.range(1))
            benchmark::DoNotOptimize(st->decks());
    }
}
BENCHMARK(BM_Open)
    ->ArgNames({"cards", "decks"})
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A review session: answer the next card, then ask for the next one, on a copy of the library
// (the answers stay in the copy), with and without the index.
void BM_AnswerThenNext(benchmark::State& state) {
    library(static_cast<int>(state.range(0)));
    base::test_support::TempDir temp{"kestrin-bench-session"};
    std::filesystem::copy_file(library_file(static_cast<int>(state.range(0))), temp.path / "kestrin.db");
    auto st = open(temp.path / "kestrin.db");
    st->use_card_index(state.range(1) != 0);
    auto next = st->next_review(std::nullopt);
    for (auto _ : state) {
        if (!next.ok() || !next->card)
            std::abort();
        benchmark::DoNotOptimize(st->answer({next->card->card.id, true, 2000}));
        next = st->next_review(std::nullopt);
    }
}
BENCHMARK(BM_AnswerThenNext)
    ->ArgNames({"cards", "index"})
    ->Args({100'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond);

// One card with 1,000 reviews in a library of its own; each answer's review is taken out again
// outside the timing, so every answer rebuilds from the same history.
void BM_AnswerOnLongHistory(benchmark::State& state) {
    base::test_support::TempDir temp{"kestrin-bench-answer"};
    const std::filesystem::path& dir = temp.path;
    {
        auto st = open(dir / "kestrin.db");
        sqlite3* db = st->conn();
        exec(db, "BEGIN");
        exec(db, "INSERT INTO decks (id, name, created_at, updated_at) VALUES ('D', 'D', 0, 0)");
        exec(db,
             "INSERT INTO cards (id, deck_id, content, created_at, updated_at) VALUES ('C', 'D', 'q', 0, 0)");
        kestrin_core::test_support::Answers answers;
        for (int i = 0; i < 1000; ++i)
            answers.push_back({NOW - (1000 - i) * DAY / 2, i % 5 ? 3 : 1});
        int n = 0;
        kestrin_core::test_support::write_answers(*st, "C", 0, answers, n);
        exec(db, "COMMIT");
        for (auto _ : state) {
            benchmark::DoNotOptimize(st->answer({"C", true, 2000}));
            state.PauseTiming();
            exec(db, "DELETE FROM reviews WHERE id NOT LIKE 'R%'");
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_AnswerOnLongHistory)->Unit(benchmark::kMillisecond);

void BM_ListCardsFirstPage(benchmark::State& state) {
    auto& st = library(10'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(st.cards({}));
}
BENCHMARK(BM_ListCardsFirstPage)->Unit(benchmark::kMillisecond);

void BM_ListCardsByName(benchmark::State& state) {
    auto& st = library(10'000);
    protocol::CardQuery q;
    q.sort = protocol::CardSort::Name;
    for (auto _ : state)
        benchmark::DoNotOptimize(st.cards(q));
}
BENCHMARK(BM_ListCardsByName)->Unit(benchmark::kMillisecond);

void BM_SearchCards(benchmark::State& state) {
    auto& st = library(10'000);
    protocol::CardQuery q;
    q.q = "question 99";
    q.deck_id = id('D', 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(st.cards(q));
}
BENCHMARK(BM_SearchCards)->Unit(benchmark::kMillisecond);

void BM_Tags(benchmark::State& state) {
    auto& st = library(10'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(st.tags(id('D', 10)));
}
BENCHMARK(BM_Tags);

} // namespace
