// Sync speed: the hub's merge of a 2,000-card push in one transaction with its answer, the
// device's intake of a 2,000-card answer, and reading a large sync frame.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hub/wire.hpp"
#include "core/store/store.hpp"
#include "core/store/syncing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_core;

struct TempLibrary {
    fs::path dir;
    store::Store store;

    static fs::path make_dir() {
        std::string tmpl = (fs::temp_directory_path() / "kestrin-bench-XXXXXX").string();
        return mkdtemp(tmpl.data());
    }
    static store::Store open(const fs::path& file, bool hub) {
        auto conn = store::open_connection(file);
        auto s = store::Store::open_with(std::move(*conn), hub);
        return std::move(*s);
    }
    explicit TempLibrary(bool hub) : dir(make_dir()), store(open(dir / "kestrin.db", hub)) {}
    ~TempLibrary() { fs::remove_all(dir); }
};

std::vector<model::Change> cards(int n, std::int64_t at) {
    std::vector<model::Change> out;
    for (int i = 0; i < n; ++i) {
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
        ++at;
        benchmark::DoNotOptimize(applied);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_FinishSyncPull2000)->Unit(benchmark::kMillisecond);

void BM_ReadSyncFrame(benchmark::State& state) {
    const std::string body = hub::wire::body(protocol::SyncRequest{1, cards(20000, 1)});
    for (auto _ : state) {
        auto request = hub::wire::read_sync_request(body);
        benchmark::DoNotOptimize(request);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSyncFrame)->Unit(benchmark::kMillisecond);

} // namespace
