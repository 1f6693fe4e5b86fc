// The store on a library of 10,000 cards in 10 decks, with a few reviews each: answering a
// card, picking the next one, and listing cards, decks and statistics.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/store/store.hpp"

namespace {

using namespace kestrin_core;

constexpr int CARDS = 10'000;
constexpr int DECKS = 10;

struct Library {
    std::filesystem::path dir;
    std::unique_ptr<store::Store> store;
    std::vector<std::string> card_ids;
    std::string deck_id;

    Library() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestrin-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        store = std::make_unique<store::Store>(std::move(
            *store::Store::open_with(std::move(*store::open_connection(dir / "kestrin.db")), false)));
        std::int64_t now = now_ms();
        store->set_clock(now - 20 * 86'400'000LL);
        for (int d = 0; d < DECKS; ++d) {
            auto deck = *store->create_deck({"Deck " + std::to_string(d), std::nullopt});
            if (d == 0)
                deck_id = deck.id;
            protocol::NewCards batch;
            for (int i = 0; i < CARDS / DECKS; ++i)
                batch.cards.push_back({deck.id,
                                       "Question " + std::to_string(i) + "\n---\nAnswer",
                                       {"t" + std::to_string(i % 7)}});
            auto made = store->create_cards(batch);
            if (!made.ok())
                std::abort();
            for (auto& v : *made)
                card_ids.push_back(v.card.id);
        }
        // Three answers on every other card, spread over the last weeks.
        for (int round = 0; round < 3; ++round) {
            store->set_clock(now - (15 - 5 * round) * 86'400'000LL);
            for (std::size_t i = 0; i < card_ids.size(); i += 2)
                (void)store->answer({card_ids[i], round != 1, 3000});
        }
        store->set_clock(std::nullopt);
    }
    ~Library() {
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_Answer(benchmark::State& state) {
    auto& lib = library();
    std::size_t i = 0;
    for (auto _ : state) {
        auto v = lib.store->answer({lib.card_ids[(i += 7919) % lib.card_ids.size()], true, 2000});
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Answer);

void BM_NextReview(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->next_review(std::nullopt));
}
BENCHMARK(BM_NextReview);

void BM_ListCardsFirstPage(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->cards({}));
}
BENCHMARK(BM_ListCardsFirstPage);

void BM_ListCardsByName(benchmark::State& state) {
    auto& lib = library();
    protocol::CardQuery q;
    q.sort = protocol::CardSort::Name;
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->cards(q));
}
BENCHMARK(BM_ListCardsByName)->Unit(benchmark::kMillisecond);

void BM_SearchCards(benchmark::State& state) {
    auto& lib = library();
    protocol::CardQuery q;
    q.q = "question 99";
    q.deck_id = lib.deck_id;
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->cards(q));
}
BENCHMARK(BM_SearchCards);

void BM_Decks(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->decks());
}
BENCHMARK(BM_Decks);

void BM_Stats(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->stats(std::nullopt));
}
BENCHMARK(BM_Stats);

void BM_Tags(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->tags(lib.deck_id));
}
BENCHMARK(BM_Tags);

} // namespace
