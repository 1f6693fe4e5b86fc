// Sync speed: the hub's merge of a 2,000-card push in one transaction with its answer, the
// device's intake of a 2,000-card answer, reading a large sync frame, and whole rounds of
// 100,000 changes between a device and a hosting node over QUIC on loopback, with the peak
// resident memory of the process next to them.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/hub/host/host.hpp"
#include "core/hub/link.hpp"
#include "core/hub/wire.hpp"
#include "core/store/store.hpp"
#include "core/store/syncing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_core;

// The directory is declared before the store, so it exists when the store opens its file and is
// removed only after the store is destroyed.
struct TempLibrary {
    base::test_support::TempDir dir{"kestrin-bench"};
    store::Store store;

    // Static because it runs in the constructor's initialiser list, before the store member
    // exists.
    static store::Store open(const fs::path& file, bool hub) {
        auto conn = store::open_connection(file);
        auto s = store::Store::open_with(std::move(*conn), hub);
        return std::move(*s);
    }
    explicit TempLibrary(bool hub) : store(open(dir.path / "kestrin.db", hub)) {}
};

// The ids depend only on the index, so a second call with a later time gives the same cards
// changed again, not new ones. That time goes into both time fields of each card.
std::vector<model::Change> cards(int n, std::int64_t at) {
    std::vector<model::Change> out;
    for (int i = 0; i < n; ++i) {
        // Seven letters and digits plus 19 padded digits make 26 characters, and the ending zero
        // makes 27.
        char id[27];
        std::snprintf(id, sizeof id, "01BENCH%019d", i);
        out.push_back({model::Card{id,
                                   "01BENCHDECK0000000000000000",
                                   "front " + std::to_string(i) + "\n---\nback",
                                   {"bench", "tag" + std::to_string(i % 10)},
                                   at,
                                   at,
                                   false}});
    }
    return out;
}

void BM_ServeSyncPush2000(benchmark::State& state) {
    TempLibrary hub(true);
    std::int64_t at = 1;
    for (auto _ : state) {
        // The time rises each round, so every push after the first brings newer versions of cards
        // the hub already has. Building the cards is part of the measured time.
        auto served = store::syncing::serve_sync(hub.store, {std::nullopt, cards(2000, at++)});
        benchmark::DoNotOptimize(served);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_ServeSyncPush2000)->Unit(benchmark::kMillisecond);

void BM_FinishSyncPull2000(benchmark::State& state) {
    TempLibrary device(false);
    std::int64_t at = 1;
    for (auto _ : state) {
        auto applied = store::syncing::finish_sync(device.store, 0, {at, cards(2000, at)});
        // Raised only after the call, because the same value serves as the answer's first field
        // and as the time of its cards.
        ++at;
        benchmark::DoNotOptimize(applied);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_FinishSyncPull2000)->Unit(benchmark::kMillisecond);

void BM_ReadSyncFrame(benchmark::State& state) {
    // Written once before the loop, so that only the reading of 20,000 cards is timed.
    const std::string body = hub::wire::body(protocol::SyncRequest{1, cards(20000, 1)});
    for (auto _ : state) {
        auto request = hub::wire::read_sync_request(body);
        benchmark::DoNotOptimize(request);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSyncFrame)->Unit(benchmark::kMillisecond);

// The highest resident size the process has reached, in MiB from Linux's KiB. The cards built for
// a request count too, even when the clock was paused.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A hub's store served by a hosting node on loopback, and a device paired with it through a
// link of its own.
struct QuicParties {
    // Members are destroyed in reverse order: the link goes first, then the node, and only then
    // the mutex and the store that the node's serve callback uses.
    TempLibrary hub{true};
    std::mutex hub_mutex;
    std::unique_ptr<hub::host::Host> node;
    std::unique_ptr<hub::link::HubLink> link;

    QuicParties() {
        const hub::Net local{hub::Net::Kind::Local, ""};
        auto started = hub::host::Host::start(
            hub::host::HostConfig{.home = hub.dir.path / "home",
                                  .net = local,
                                  .key = hub::SecretKey::generate(),
                                  .library_id = hub::host::hosting_library_id(hub.store).value(),
                                  .serve =
                                      [this](const protocol::SyncRequest& r) {
                                          // The host may call this from a thread of its own, so
                                          // the lock lets one request at a time use the store.
                                          std::lock_guard lock(hub_mutex);
                                          return store::syncing::serve_sync(hub.store, r);
                                      },
                                  .change_seq = [] { return std::int64_t{0}; },
                                  .change_hook = {},
                                  .ticket_ttl = std::chrono::seconds(600),
                                  .timings = {}});
        node = std::move(started).value();
        // The node must be running before it can issue a ticket. The ticket's text is parsed back,
        // and its address is where the link connects.
        auto ticket = hub::ticket::Ticket::from_str(node->pair().value().ticket).value();
        // The same key must be used for pairing and for connecting, since it is how the node knows
        // the device it paired with.
        auto device_key = hub::SecretKey::generate();
        if (!hub::link::pair(device_key, local, ticket, "bench").ok())
            std::abort();
        link = std::move(hub::link::HubLink::connect(device_key, local, ticket.addr, [] {})).value();
    }
};

// The device pushes 100,000 changed cards; the hub merges them in one transaction and answers.
void BM_SyncRoundOverQuicPush100k(benchmark::State& state) {
    QuicParties parties;
    std::optional<std::int64_t> cursor;
    std::int64_t at = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Building 100,000 cards happens while the clock is stopped, so only the sync itself is
        // measured.
        protocol::SyncRequest request{cursor, cards(100000, at++)};
        state.ResumeTiming();
        auto answer = parties.link->sync(request);
        if (!answer.ok()) {
            state.SkipWithError(answer.error().message.c_str());
            break;
        }
        // The next round sends the cursor of this answer; only the first goes without one.
        cursor = answer->cursor;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
// Wall time is used because the CPU time of the benchmark's thread leaves out work done on other
// threads.
BENCHMARK(BM_SyncRoundOverQuicPush100k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A new device pulls a hub's 100,000 cards and takes them into its store.
void BM_SyncRoundOverQuicPull100k(benchmark::State& state) {
    QuicParties parties;
    // Fills the hub's store directly, without the link. The serve lock isn't needed, because no
    // sync has been sent yet.
    if (!store::syncing::serve_sync(parties.hub.store, {std::nullopt, cards(100000, 1)}).ok())
        std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        // Every round needs an empty store: in a used one the cards would already be present, and
        // the check for 100,000 taken in is meant for a new device.
        auto device = std::make_unique<TempLibrary>(false);
        state.ResumeTiming();
        auto answer = parties.link->sync(protocol::SyncRequest{});
        if (!answer.ok()) {
            state.SkipWithError(answer.error().message.c_str());
            break;
        }
        auto applied = store::syncing::finish_sync(device->store, 0, *answer);
        if (!applied.ok() || *applied != 100000) {
            state.SkipWithError("the pulled cards were not all taken in");
            break;
        }
        state.PauseTiming();
        // Closing the store and removing its directory is kept out of the measured time, which is
        // why the device is held by a pointer that can be reset here.
        device.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_SyncRoundOverQuicPull100k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
