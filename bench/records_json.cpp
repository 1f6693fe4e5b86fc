// The cost of the contract's JSON forms on the two hot paths: a sync round's frame of
// changes (written straight to text on one side, read straight from text on the hub and
// through a parsed value on the device), and a card-list reply built as a value.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/protocol_json.hpp"

using namespace kestrin_core;

namespace {

std::string id(char prefix, std::size_t i) {
    std::string s = std::to_string(i);
    return std::string(1, prefix) + std::string(25 - s.size(), '0') + s;
}

// A device's pending rows: a few decks, many cards, more reviews.
protocol::SyncRequest make_request(std::size_t cards) {
    protocol::SyncRequest req{42, {}};
    for (std::size_t i = 0; i < cards / 50 + 1; ++i)
        req.changes.push_back(
            {model::Deck{id('D', i), "Deck " + std::to_string(i), std::nullopt, 1, 2, false}});
    for (std::size_t i = 0; i < cards; ++i) {
        req.changes.push_back(
            {model::Card{id('C', i),
                         id('D', i / 50),
                         "What is " + std::to_string(i) + "?\n---\nThe answer, in \"quotes\".",
                         {"lang", "verbs"},
                         1767225600000,
                         1767225600001,
                         false}});
        for (std::size_t r = 0; r < 3; ++r)
            req.changes.push_back(
                {model::Review{id('R', i * 3 + r), id('C', i), 3, 1767225600000 + std::int64_t(r), 4200}});
    }
    return req;
}

void BM_WriteSyncFrame(benchmark::State& state) {
    const auto req = make_request(std::size_t(state.range(0)));
    std::string frame;
    for (auto _ : state) {
        frame.clear();
        kestrin_core::json::write(frame, req);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(req.changes.size()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size()));
}
BENCHMARK(BM_WriteSyncFrame)->Arg(1000)->Arg(10000);

// The hub's side: the request frame read straight from its bytes.
void BM_ReadSyncFrameFromText(benchmark::State& state) {
    const std::string frame = kestrin_core::json::to_text(make_request(std::size_t(state.range(0))));
    std::size_t n = 0;
    for (auto _ : state) {
        auto req = kestrin_core::json::from_text<protocol::SyncRequest>(frame);
        n = req->changes.size();
        benchmark::DoNotOptimize(req);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size()));
}
BENCHMARK(BM_ReadSyncFrameFromText)->Arg(1000)->Arg(10000);

// The device's side: the answer parsed into a value, then decoded.
void BM_ReadSyncFrameThroughValue(benchmark::State& state) {
    auto req = make_request(std::size_t(state.range(0)));
    const std::string frame = kestrin_core::json::to_text(protocol::SyncResponse{7, std::move(req.changes)});
    std::size_t n = 0;
    for (auto _ : state) {
        auto value = kestrin_core::json::parse(frame);
        auto resp = kestrin_core::json::from_value<protocol::SyncResponse>(*value);
        n = resp->changes.size();
        benchmark::DoNotOptimize(resp);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size()));
}
BENCHMARK(BM_ReadSyncFrameThroughValue)->Arg(1000)->Arg(10000);

// A `cards.list` reply of card views, built as a value and written with sorted keys.
void BM_CardListReply(benchmark::State& state) {
    std::vector<model::CardView> cards;
    for (std::size_t i = 0; i < std::size_t(state.range(0)); ++i)
        cards.push_back(model::CardView::make(
            {id('C', i), id('D', 0), "Question " + std::to_string(i) + "\n---\nAnswer", {"t"}, 1, 2, false},
            {model::State::Review, 1767225600000, 12.5, 5.25, 4, 1, 1767225500000}));
    std::string line;
    for (auto _ : state) {
        line.clear();
        kestrin_core::json::write(line, kestrin_core::json::to_value(cards));
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(cards.size()));
}
BENCHMARK(BM_CardListReply)->Arg(1000);

} // namespace
