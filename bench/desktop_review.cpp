// Reviewing in the desktop program: one answer on a live core of 10,000 cards in 200 decks
// (answer, next review, decks and the cards screen's list, each a round trip), the review
// screen's frames while the answered card flies off, and the card history of a card with
// 1,000 answers.
//
// BM_Answer reports its p50 and p99 as counters (milliseconds), over every answer it gave.
// 2026-12-16, one core for the benchmark and the core's thread (taskset -c 1), load 1.7:
// p50 13.6 ms, p99 26.6 ms wall, 5.1 ms CPU of the UI thread per answer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "app/view/history.hpp"
#include "app/view/root.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/server/server.hpp"
#include "core/test_support/library.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;

constexpr int CARDS = 10'000;
constexpr int DECKS = 200;
constexpr std::int64_t NOW = 1'773'144'000'000;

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

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One answer in a review of the selected deck: the answer, the next card, the deck counts and
// the cards screen's list. The library's cards are all due (made months before the clock).
void BM_Answer(benchmark::State& state) {
    App app = library().app();
    app.load();
    app.start_review(app.deck);
    std::vector<double> ms;
    for (auto _ : state) {
        if (!app.session || !app.session->current()) {
            state.PauseTiming();
            app.start_review(std::nullopt);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        app.answer(true);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        app.now += 1; // the flight is over before the next answer
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_Answer)->Unit(benchmark::kMillisecond)->Iterations(300);

// The window's frames while the answered card flies: the state stays, so the view is rebuilt
// only when its layout reads move; the motion runs every frame.
void BM_FlightFrame(benchmark::State& state) {
    App app(CoreHandle::fixture(Fixture::lived_in(NOW)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.start_review(std::nullopt);
    auto rt =
        quarn::runtime::Runtime<App>::make(std::move(app), &kestrin_desktop::view::root_view, 1040, 680, 1);
    rt->frame(0);
    rt->frame(1.0 / 60);
    double t = 2.0 / 60;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh answer every 13 frames (0.22 s), its flight started on the frame after.
        rt->set_state([t](App& a) {
            if (!a.session || !a.session->leaving || t - a.session->leaving->answered_at > 0.2) {
                a.session->leaving.reset();
                a.now = t;
                if (a.session->current())
                    a.answer(true);
                else
                    a.start_review(std::nullopt);
            } else {
                a.session->leaving->started = true;
            }
        });
        state.ResumeTiming();
        rt->frame(t);
        t += 1.0 / 60;
    }
}
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMillisecond);

// The history screen's elements for a card with 1,000 answers.
void BM_HistoryScreen(benchmark::State& state) {
    App app(CoreHandle::fixture(Fixture::lived_in(NOW)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    kestrin_core::model::CardHistory h;
    h.card = app.cards.front();
    h.card.schedule.reps = 1000;
    for (int i = 0; i < 1000; ++i) {
        kestrin_core::model::ReviewView r;
        r.review.id = "R" + std::to_string(i);
        r.review.reviewed_at = NOW - static_cast<std::int64_t>(i) * 3'600'000;
        r.review.duration_ms = 1000 + i;
        r.remembered = i % 7 != 0;
        r.interval_days = i % 30;
        h.reviews.push_back(std::move(r));
    }
    const auto kit = quarn_theme_meridane::kit(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::view::history::history_screen(app, h, kit));
}
BENCHMARK(BM_HistoryScreen)->Unit(benchmark::kMillisecond);

} // namespace
