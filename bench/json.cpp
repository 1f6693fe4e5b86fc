// JSON engine speed on a list of 2,000 card views, the shape of the largest replies: writing
// (goal: at least 200 MB/s on one core) and reading (goal: at least 100 MB/s).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/model/records_json.hpp"

namespace {

using namespace kestrin_core;

// The fixture depends only on the index, with no clock or random source, so each run writes and
// parses the same data and figures can be compared between runs.
std::vector<model::CardView> card_views() {
    std::vector<model::CardView> views;
    for (int i = 0; i < 2000; ++i) {
        model::Card card;
        // Starting at 10000 keeps the suffix at five digits for all 2,000 cards (10000 to 11999),
        // so each id is 26 characters long, the same as the deck id.
        card.id = "01HZX3K8Q4V7N2M5P9R0T" + std::to_string(10000 + i);
        card.deck_id = "01HZX3K8Q4V7N2M5P9R0TDECK1";
        // The quotes, newlines and tab must be escaped in JSON, and the last word holds a two-byte
        // UTF-8 character, so the string paths are tested on more than plain ASCII.
        card.content = "What does **" + std::to_string(i) +
                       "** mean in \"context\"?\n---\nThe answer, with a `code` span,\na second line\tand a "
                       "caf\xc3\xa9.";
        card.tags = {"spanish", "verbs/irregular"};
        card.created_at = 1717000000000 + i;
        card.updated_at = 1717000500000 + i;
        model::Schedule s;
        s.state = model::State{model::State::Review};
        s.due = 1718000000000 + i * 1000;
        s.stability = 12.3456789 + i;
        // The remainder is taken first, then divided as a double: i = 1 gives 5.25 + 1/3 =
        // 5.5833..., i = 6 gives 7.25. Many values have no short decimal form, which makes number
        // writing and reading work through long fractions.
        s.difficulty = 5.25 + i % 7 / 3.0;
        s.reps = static_cast<std::uint32_t>(i % 40);
        s.lapses = static_cast<std::uint32_t>(i % 3);
        // Indexes divisible by 5 get no last review, so 400 of the 2,000 records take the
        // empty-optional path.
        s.last_review = i % 5 ? std::optional<std::int64_t>(1717900000000 + i) : std::nullopt;
        views.push_back(model::CardView::make(std::move(card), s));
    }
    return views;
}

// Built on the first call and kept for the whole process; later calls return the same vector, so
// the benchmarks share one input.
const std::vector<model::CardView>& views() {
    static const auto v = card_views();
    return v;
}

// Goes through a value rather than straight from the records, so the parse benchmarks read text
// made the same way as in BM_BuildAndWriteReply.
const std::string& reply_text() {
    static const std::string text = kestrin_core::json::to_text(kestrin_core::json::to_value(views()));
    return text;
}

// Records written straight as text, in field order.
void BM_WriteRecordsAsText(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        // Clearing leaves the string's capacity in place, so rounds after the first mostly measure
        // writing, not buffer growth.
        out.clear();
        kestrin_core::json::write(out, views());
        benchmark::DoNotOptimize(out.data());
    }
    // The string still holds the last round's text, and each round writes the same records, so its
    // size times the iterations is the total written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteRecordsAsText)->Unit(benchmark::kMicrosecond);

// A reply: records built as a value, then written with sorted keys.
void BM_BuildAndWriteReply(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        // Built inside the loop, so both making and destroying the value are timed; BM_WriteValue
        // leaves that out, and the gap between the two is roughly the cost of the value.
        kestrin_core::json::Value v = kestrin_core::json::to_value(views());
        kestrin_core::json::write(out, v);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_BuildAndWriteReply)->Unit(benchmark::kMicrosecond);

// Writing a value already built.
void BM_WriteValue(benchmark::State& state) {
    kestrin_core::json::Value v = kestrin_core::json::to_value(views());
    std::string out;
    for (auto _ : state) {
        out.clear();
        kestrin_core::json::write(out, v);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMicrosecond);

void BM_WritePretty(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        kestrin_core::json::write(out, views(), kestrin_core::json::Layout::Pretty);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMicrosecond);

// A reply line parsed into a value, as the client reads it.
void BM_ParseReply(benchmark::State& state) {
    // Fetched before the loop so that building the shared text stays out of the timing.
    const std::string& text = reply_text();
    for (auto _ : state) {
        auto v = kestrin_core::json::parse(text);
        benchmark::DoNotOptimize(v.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMicrosecond);

// Parsed, then decoded into records: the client's whole road.
void BM_ParseAndDecodeReply(benchmark::State& state) {
    const std::string& text = reply_text();
    for (auto _ : state) {
        // Both the parsed value and the records die at the end of each round, so freeing them is
        // part of the measured time.
        auto v = kestrin_core::json::parse(text);
        auto records = kestrin_core::json::from_value<std::vector<model::CardView>>(*v);
        benchmark::DoNotOptimize(records.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndDecodeReply)->Unit(benchmark::kMicrosecond);

// Records read straight from text, as the hub reads a sync frame's cards.
void BM_DecodeRecordsFromText(benchmark::State& state) {
    // Takes only the card of each view, without its schedule, so this text differs from the reply
    // text and the byte rate below is based on its own size.
    std::vector<model::Card> cards;
    for (const auto& v : views())
        cards.push_back(v.card);
    const std::string text = kestrin_core::json::to_text(cards);
    for (auto _ : state) {
        auto records = kestrin_core::json::from_text<std::vector<model::Card>>(text);
        benchmark::DoNotOptimize(records.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeRecordsFromText)->Unit(benchmark::kMicrosecond);

} // namespace
