// Updater speed: SHA-256 over libcrypto (goal: at least 500 MB/s on one core), the strict
// walk with hashes over a 200 MB staged tree before a swap (goal: at most 2 s), and a
// download from the test release server over loopback TLS (goal: at least 200 MB/s).

#include <benchmark/benchmark.h>

#include <fstream>

#include "app/updater/platform/pack.hpp"
#include "app/updater/platform/tree.hpp"
#include "app/updater/tests/server_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "app/updater/transport/download.hpp"
#include "app/updater/transport/sha256.hpp"

namespace lx = kestrin_desktop::updater::platform;
namespace tr = kestrin_desktop::updater::transport;
namespace fs = std::filesystem;

namespace {

std::string filler(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
}

void BM_Sha256(benchmark::State& state) {
    auto data = filler(8 << 20);
    for (auto _ : state) {
        tr::Sha256 sha;
        sha.update(data);
        benchmark::DoNotOptimize(sha.hex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

// 200 files of 1 MB in 10 folders, listed as a release lists them.
void BM_VerifyStagedTree(benchmark::State& state) {
    TempDir dir;
    auto contents = dir.path() / "Contents";
    auto chunk = filler(1'000'000);
    for (int d = 0; d < 10; ++d) {
        fs::create_directories(contents / ("lib" + std::to_string(d)));
        for (int f = 0; f < 20; ++f)
            std::ofstream(contents / ("lib" + std::to_string(d)) / ("part" + std::to_string(f)),
                          std::ios::binary)
                << chunk;
    }
    auto manifest = lx::list_tree(contents, "org.kestrin-srs.desktop", "1.0.0");
    for (auto _ : state)
        if (!lx::verify_tree(contents, *manifest, lx::Hashing::Check))
            state.SkipWithError("the tree didn't verify");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 200'000'000));
}
BENCHMARK(BM_VerifyStagedTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoopbackDownload(benchmark::State& state) {
    TempDir root;
    auto bytes = filler(64 << 20);
    std::ofstream(root.path() / "a.zip", std::ios::binary) << bytes;
    ReleaseServer server(root.path());
    tr::Sha256 sha;
    sha.update(bytes);
    kestrin_desktop::updater::Target target{"", "", sha.hex(), bytes.size()};
    tr::Config config;
    config.ca_file = server.ca_file();
    config.env = [](std::string_view) { return std::nullopt; };
    for (auto _ : state) {
        TempDir updates;
        if (!tr::download(server.url("/a.zip"), "kestrin/dev/bench", target, updates.path(), config))
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
