// The desktop program's state without a window: the first load and a refresh over a live core
// of 10,000 cards in 20 decks (served in this process from a temporary home), one frame tick
// with nothing due, shortcut matching and the display texts.
//
// Medians on the shared 8-core development machine (RelWithDebInfo), 2026-12-14, load 6-9:
//   load 8.9 ms, refresh 8.6 ms (10,000 cards: decks with counts, 500 cards of the first deck)
//   tick, nothing due: 9 ns; matches: 7 ns (a hit), 14 ns (a miss through three bindings)
//   in_text 46 ns, due_text 39 ns, card_title 62 ns, card_preview 228 ns (a 180-byte card)

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "app/ui/card_text.hpp"
#include "app/ui/time.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/json/json.hpp"
#include "core/server/server.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::state::App;

constexpr int CARDS = 10'000;
constexpr int DECKS = 20;

// A core of CARDS cards in DECKS decks, made once and kept for every benchmark of the run.
struct Library {
    base::test_support::TempDir home;
    std::optional<kestrin_core::server::Hosted> hosted;

    Library() {
        auto server = kestrin_core::server::Server::bind(home.path);
        if (!server)
            std::abort();
        hosted.emplace(std::move(*server).spawn([] {}));
        auto client = kestrin_core::client::Client::connect(home.path);
        if (!client)
            std::abort();
        for (int d = 0; d < DECKS; ++d) {
            auto deck = client->create_deck("Deck " + std::to_string(d), std::nullopt);
            if (!deck)
                std::abort();
            kestrin_core::json::Array cards;
            for (int i = 0; i < CARDS / DECKS; ++i)
                cards.push_back(kestrin_core::json::Object{
                    {"deck_id", deck->id},
                    {"content", "Question " + std::to_string(i) + " of deck " + std::to_string(d) +
                                    "\n---\nThe answer, long enough to look like a real card's back side."},
                    {"tags", kestrin_core::json::Array{"bench", "deck" + std::to_string(d)}}});
            if (!client->call("cards.create", kestrin_core::json::Object{{"cards", std::move(cards)}}))
                std::abort();
        }
    }
    ~Library() { (void)std::move(*hosted).stop(); }

    App app() {
        auto client = kestrin_core::client::Client::connect(home.path);
        if (!client)
            std::abort();
        return App(CoreHandle::client(std::move(*client)), quarn::prefs::Prefs::at(std::nullopt));
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        App app = library().app();
        app.load();
        benchmark::DoNotOptimize(app.cards.data());
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
    App app = library().app();
    app.load();
    for (auto _ : state) {
        app.refresh();
        benchmark::DoNotOptimize(app.cards.data());
    }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

void BM_TickNothingDue(benchmark::State& state) {
    App app(CoreHandle::fixture(kestrin_desktop::bridge::Fixture::fresh()),
            quarn::prefs::Prefs::at(std::nullopt));
    double t = 0;
    for (auto _ : state) {
        kestrin_desktop::state::FrameRequests out;
        benchmark::DoNotOptimize(app.tick(t += 0.016, out));
    }
}
BENCHMARK(BM_TickNothingDue);

void BM_Matches(benchmark::State& state) {
    using quarn::edit::keys::Key;
    using quarn::edit::keys::KeyEvent;
    const bool hit = state.range(0) != 0;
    const KeyEvent event(Key::text(hit ? "j" : "x"), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kestrin_desktop::keys::matches(event, kestrin_desktop::keys::REVIEW_NEXT_SIDE));
}
BENCHMARK(BM_Matches)->Arg(1)->Arg(0);

constexpr std::int64_t NOW = 1'773'144'000'000;
const std::string CARD = "## **la sobremesa**\n---\nthe time spent talking at the table after a meal, "
                         "when nobody hurries: *una larga sobremesa* with `coffee` and conversation.";

void BM_InText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::ui::time::in_text(NOW + 5 * 86'400'000LL, NOW));
}
BENCHMARK(BM_InText);

void BM_DueText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::ui::time::due_text(NOW + 7'200'000, NOW));
}
BENCHMARK(BM_DueText);

void BM_CardTitle(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::ui::card_title(CARD));
}
BENCHMARK(BM_CardTitle);

void BM_CardPreview(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::ui::card_preview(CARD));
}
BENCHMARK(BM_CardPreview);

} // namespace
