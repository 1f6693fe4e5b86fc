// The desktop program's state without a window: the first load and a refresh over a live core
// of 10,000 cards in 200 decks with a month of answers (the generated library, served in this
// process from a temporary home) and the bridge reads they wait on; one frame tick with nothing
// due, shortcut matching and the display texts.
//
// Medians on the shared 8-core development machine (RelWithDebInfo, pinned with taskset),
// 2026-12-14 at load 25-30, wall (CPU of the benchmark thread):
//   load 51 ms (14), refresh 47 ms (14): decks 1.5 ms (0.6), 500 cards 10-20 ms (3.3-4),
//   status 0.09 ms. Most of it is the core writing and the client reading the card list's JSON
//   (malloc and fresh heap pages on both sides); the state's own work is below 1 ms.
//   tick, nothing due: 10 ns; matches: 10 ns (a hit), 13 ns (a miss through three bindings);
//   in_text 54 ns, due_text 37 ns, card_title 297 ns, card_preview 558 ns (a 180-byte card)
// 2026-12-16 at load 40-50, one core, CPU of the benchmark thread (wall 4-20 times more, the
// core's thread waiting for a core): a search reload finding 10 cards 0.06 ms, finding all 500
// (the list's cap) 10.7 ms, and the same 500 without a search 13-16 ms.
// 2026-12-16, the benchmark and the core's thread on one core (taskset -c 1), load 1.7: a search
// finding 10 cards 0.057 ms CPU (1.0 ms wall), all 500 4.3 ms CPU (9.8 ms wall), the same 500
// without a search 4.2 ms (9.4); load 14.5 ms wall (5.0 CPU), refresh 13.0 ms (4.8).
// At load 40-45, one core: the root view's element tree with 200 decks in the sidebar 0.56 ms
// (0.40); a changed frame of it through the runtime (build, flatten, layout, apply) 3.2 ms (2.5).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "app/keys/table.hpp"
#include "app/state/app.hpp"
#include "app/ui/card_text.hpp"
#include "app/ui/time.hpp"
#include "app/view/root.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/server/server.hpp"
#include "core/test_support/library.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::state::App;

constexpr int CARDS = 10'000;
constexpr int DECKS = 200;
constexpr std::int64_t NOW = 1'773'144'000'000;

// The generated library of CARDS cards in DECKS decks (a month of answers), made once and
// served for every benchmark of the run.
struct Library {
    base::test_support::TempDir home;
    std::optional<kestrin_core::server::Hosted> hosted;

    Library() {
        if (!kestrin_core::test_support::make_library(home.path, {CARDS, DECKS, NOW}))
            std::abort();
        auto server = kestrin_core::server::Server::bind(home.path);
        if (!server)
            std::abort();
        hosted.emplace(std::move(*server).spawn([] {}));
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
    library(); // generated and served before the timing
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

// A search applied to the first deck's cards (500 with its sub-decks'): the core's answer and
// the list the screen shows. Argument 0 searches for a few cards, 1 for text every card holds.
void BM_SearchReload(benchmark::State& state) {
    App app = library().app();
    app.load();
    app.select_deck(kestrin_core::test_support::library_id('D', 0));
    app.query = state.range(0) == 0 ? "question 120" : state.range(0) == 1 ? "remembering" : "";
    for (auto _ : state) {
        app.reload_cards();
        benchmark::DoNotOptimize(app.cards.data());
    }
    state.counters["cards"] = static_cast<double>(app.cards.size());
}
BENCHMARK(BM_SearchReload)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The two reads a refresh waits on most, alone.
void BM_BridgeDecks(benchmark::State& state) {
    App app = library().app();
    for (auto _ : state)
        benchmark::DoNotOptimize(app.core.decks());
}
BENCHMARK(BM_BridgeDecks)->Unit(benchmark::kMillisecond);

void BM_BridgeStatus(benchmark::State& state) {
    App app = library().app();
    for (auto _ : state)
        benchmark::DoNotOptimize(app.core.status());
}
BENCHMARK(BM_BridgeStatus)->Unit(benchmark::kMillisecond);

void BM_BridgeCards(benchmark::State& state) {
    App app = library().app();
    const std::optional<std::string> deck = kestrin_core::test_support::library_id('D', 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(app.core.cards(deck, "", {}));
}
BENCHMARK(BM_BridgeCards)->Unit(benchmark::kMillisecond);

// The root view's element tree over the generated library's 200 decks in the sidebar.
void BM_RootView(benchmark::State& state) {
    App app = library().app();
    app.load();
    for (auto _ : state) {
        quarn::runtime::cx::Cx cx;
        cx.seen["shell"] = quarn::runtime::layout_read::Rect{0, 0, 1040, 680};
        benchmark::DoNotOptimize(kestrin_desktop::view::root_view(app, cx));
    }
}
BENCHMARK(BM_RootView)->Unit(benchmark::kMicrosecond);

// A changed state's frame through the window's runtime: build, flatten, layout and apply.
void BM_RootViewFrame(benchmark::State& state) {
    App app = library().app();
    app.load();
    auto rt =
        quarn::runtime::Runtime<App>::make(std::move(app), &kestrin_desktop::view::root_view, 1040, 680, 1);
    rt->frame(0);
    bool open = true;
    for (auto _ : state) {
        open = !open;
        rt->set_state([open](App& a) { a.shortcuts_open = open; });
        rt->frame(1.0 / 60);
    }
}
BENCHMARK(BM_RootViewFrame)->Unit(benchmark::kMillisecond);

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
    using quarn::keys::Key;
    using quarn::keys::KeyEvent;
    const bool hit = state.range(0) != 0;
    const KeyEvent event(Key::text(hit ? "j" : "x"), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kestrin_desktop::keys::matches(event, kestrin_desktop::keys::REVIEW_NEXT_SIDE));
}
BENCHMARK(BM_Matches)->Arg(1)->Arg(0);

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
