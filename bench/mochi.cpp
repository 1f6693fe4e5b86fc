// Reading Mochi exports: EDN and Transit JSON of a library of 5,000 cards with 10 reviews
// each, parsed and converted.

#include <benchmark/benchmark.h>

#include <string>

#include "core/import/mochi/edn.hpp"
#include "core/import/mochi/read.hpp"
#include "core/import/mochi/transit.hpp"

namespace mochi = kestrin_core::import::mochi;

namespace {

constexpr int CARDS = 5'000;
constexpr int REVIEWS = 10;

std::string edn_export() {
    std::string out = "{:decks [{:id \"d\" :name \"Deck\" :cards [";
    for (int c = 0; c < CARDS; ++c) {
        // The doubled backslashes leave `\n` escapes in the EDN string for the parser to resolve.
        // Cards follow each other without a comma, since EDN treats commas as whitespace.
        out += "{:content \"Question " + std::to_string(c) + "\\n---\\nAnswer\\n\\n#tag\" :pos \"" +
               std::to_string(c) + "\" :created-at #inst \"2024-01-01T00:00:00.000-00:00\" :reviews [";
        // The remainder keeps the day to one digit after the literal 0: r = 8 gives 09 and r = 9
        // wraps to 01.
        for (int r = 0; r < REVIEWS; ++r)
            out += "{:date #inst \"2024-02-0" + std::to_string(r % 9 + 1) +
                   "T10:00:00.000-00:00\" :remembered? true :duration 3.5}";
        out += "]}";
    }
    return out + "]}]}";
}

// The same library as Transit writes it: keys cached after their first use.
std::string transit_export() {
    // Cache codes count keys in order of first appearance, so the order written here fixes every
    // code below: decks is ^0, id ^1, name ^2, cards ^3, then content ^4. Adding or moving a key
    // shifts the codes after it.
    std::string out = R"(["^ ","~:decks",[["^ ","~:id","d","~:name","Deck","~:cards",[)";
    for (int c = 0; c < CARDS; ++c) {
        // JSON needs a comma between cards, so every card but the first brings its own.
        out += c == 0 ? R"(["^ ","~:content",")" : R"(,["^ ","^4",")";
        out += "Question " + std::to_string(c) + R"(\n---\nAnswer\n\n#tag",)";
        out += c == 0 ? R"("~:pos",")" : R"("^5",")";
        out += std::to_string(c) + "\",";
        out += c == 0 ? R"("~:created-at","~m1704067200000",)" : R"("^6","~m1704067200000",)";
        out += c == 0 ? R"("~:reviews",[)" : R"("^7",[)";
        for (int r = 0; r < REVIEWS; ++r) {
            if (r > 0)
                out += ",";
            // Only the very first review spells its keys out; the first review of later cards
            // already uses the codes. After ^9 comes ^: because codes follow ASCII order.
            if (c == 0 && r == 0)
                out += R"(["^ ","~:date","~m1706781600000","~:remembered?",true,"~:duration",3.5])";
            else
                out += R"(["^ ","^8","~m1706781600000","^9",true,"^:",3.5])";
        }
        out += "]]";
    }
    return out + "]]]]";
}

void BM_EdnExport(benchmark::State& state) {
    const std::string text = edn_export();
    for (auto _ : state) {
        auto root = mochi::edn::parse(text);
        auto data = mochi::convert(*root, 0);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EdnExport)->Unit(benchmark::kMillisecond);

void BM_TransitExport(benchmark::State& state) {
    const std::string text = transit_export();
    {
        // One untimed read proves the hand-written cache codes resolve to the expected library, so
        // the loop does not time a misread export.
        auto root = mochi::transit::parse(text);
        if (!root.ok()) {
            state.SkipWithError(root.error().message.c_str());
            return;
        }
        auto data = mochi::convert(*root, 0);
        // The order matters: success and the deck count are tested before decks[0] is touched, and
        // the card count before cards[0].
        if (!data.ok() || data->decks.size() != 1 || data->decks[0].cards.size() != CARDS ||
            data->decks[0].cards[0].reviews.size() != REVIEWS)
            state.SkipWithError("the Transit export did not read back");
    }
    for (auto _ : state) {
        auto root = mochi::transit::parse(text);
        auto data = mochi::convert(*root, 0);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TransitExport)->Unit(benchmark::kMillisecond);

} // namespace
