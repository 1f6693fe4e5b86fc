// Updater speed: SHA-256 over libcrypto (goal: at least 500 MB/s on one core), the strict
// walk with hashes over a 200 MB staged tree before a swap (goal: at most 2 s), and a
// download from the test release server over loopback TLS (goal: at least 200 MB/s). The
// service: status and take_restart_request uncontended (goal: under 200 ns each), how long a
// restart of a 200 MB bundle holds the status lock (its swap), and a 20 MiB update from the
// manifest to Ready over loopback.

#include <benchmark/benchmark.h>

#include <fstream>

#include "app/updater/platform/pack.hpp"
#include "app/updater/platform/swap.hpp"
#include "app/updater/platform/tree.hpp"
#include "app/updater/service.hpp"
#include "app/updater/tests/server_fixture.hpp"
#include "app/updater/tests/service_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "app/updater/transport/download.hpp"
#include "app/updater/transport/sha256.hpp"

namespace lx = kestrin_desktop::updater::platform;
namespace tr = kestrin_desktop::updater::transport;
namespace fs = std::filesystem;

namespace {

// Fills a string with bytes that depend only on the index, taking bits 13 to 20 of the product:
// index 0 gives 0, index 1 gives 187 and index 2 gives 119. Equal sizes give equal contents, which
// the swap benchmark relies on for its two identical bundles.
std::string filler(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
}

void BM_Sha256(benchmark::State& state) {
    // 8 MiB, made once outside the loop; each iteration hashes all of it with a fresh Sha256,
    // finishing the digest included.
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
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // completely written before list_tree reads them.
        for (int f = 0; f < 20; ++f)
            std::ofstream(contents / ("lib" + std::to_string(d)) / ("part" + std::to_string(f)),
                          std::ios::binary)
                << chunk;
    }
    // Listed once from the very tree that is verified, so a mismatch in the loop means the check
    // failed, not that the listing is stale.
    auto manifest = lx::list_tree(contents, "org.kestrin-srs.desktop", "1.0.0");
    for (auto _ : state)
        if (!lx::verify_tree(contents, *manifest, lx::Hashing::Check))
            state.SkipWithError("the tree didn't verify");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 200'000'000));
}
BENCHMARK(BM_VerifyStagedTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serves one 64 MiB file and downloads it whole in each iteration, so the server's own work on the
// same machine is part of the time.
void BM_LoopbackDownload(benchmark::State& state) {
    TempDir root;
    auto bytes = filler(64 << 20);
    std::ofstream(root.path() / "a.zip", std::ios::binary) << bytes;
    ReleaseServer server(root.path());
    // The target must state the hash and size of the served bytes, so both come from the same
    // string that was written to a.zip.
    tr::Sha256 sha;
    sha.update(bytes);
    kestrin_desktop::updater::Target target{"", "", sha.hex(), bytes.size()};
    tr::Config config;
    config.ca_file = server.ca_file();
    // Answers every variable as unset, so the settings of the machine's environment can't reach
    // the download through this hook.
    config.env = [](std::string_view) { return std::nullopt; };
    for (auto _ : state) {
        // A new folder for each pass, so no file left by an earlier download can shorten the next
        // one.
        TempDir updates;
        if (!tr::download(server.url("/a.zip"), "kestrin/dev/bench", target, updates.path(), config))
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts a service for an install that isn't bundled, with its environment lookup answering
// nothing. The two benchmarks below call it from a single thread, which keeps their calls
// uncontended.
std::shared_ptr<kestrin_desktop::updater::Shared> idle_service() {
    kestrin_desktop::updater::ServiceConfig config;
    config.install_kind = kestrin_desktop::updater::InstallKind::NotBundled;
    return kestrin_desktop::updater::start_with(config, [](std::string_view) { return std::nullopt; });
}

void BM_Status(benchmark::State& state) {
    auto shared = idle_service();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::updater::status(*shared));
}
BENCHMARK(BM_Status);

// Nothing here asks for a restart, so this times the answer when no request is waiting.
void BM_TakeRestartRequest(benchmark::State& state) {
    auto shared = idle_service();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin_desktop::updater::take_restart_request(*shared));
}
BENCHMARK(BM_TakeRestartRequest);

// 200 files of 1 MB in 10 folders under "{dir}/{name}/Contents".
fs::path write_bundle(const fs::path& dir, const std::string& name) {
    auto contents = dir / name / "Contents";
    auto chunk = filler(1'000'000);
    for (int d = 0; d < 10; ++d) {
        fs::create_directories(contents / ("lib" + std::to_string(d)));
        for (int f = 0; f < 20; ++f)
            std::ofstream(contents / ("lib" + std::to_string(d)) / ("part" + std::to_string(f)),
                          std::ios::binary)
                << chunk;
    }
    // Returns the bundle folder itself, so callers append "Contents" when they need the tree that
    // a manifest lists.
    return dir / name;
}

// The restart preparation holds the status lock across the swap (the check of every file
// and the exchange); two identical 200 MB bundles are swapped back and forth.
void BM_RestartSwapOf200MB(benchmark::State& state) {
    TempDir dir;
    auto bundle = write_bundle(dir.path(), "Kestrin Dev.app");
    // The staged copy lies under the same temporary directory as the installed one, which keeps
    // both on one file system, and its parent is open to the owner alone.
    fs::create_directory(dir.path() / "staging");
    fs::permissions(dir.path() / "staging", fs::perms(0700));
    auto app = write_bundle(dir.path() / "staging", "Kestrin Dev.app");
    auto manifest = lx::list_tree(app / "Contents", "org.kestrin-srs.desktop", "1.0.0");
    // One manifest serves all iterations: after a swap the staged path holds the former installed
    // tree, whose files have the same names and bytes. Bundles that differed would fail on the
    // second pass.
    lx::StagedBundle staged{app, bundle, *manifest};
    for (auto _ : state)
        if (!lx::swap_in(staged))
            state.SkipWithError("the swap failed");
}
BENCHMARK(BM_RestartSwapOf200MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 20 MiB release from the manifest request to Ready: fetch, download in three ranges,
// verify, unpack with hashes and the checks.
void BM_UpdateTwentyMebibytes(benchmark::State& state) {
    namespace up = kestrin_desktop::updater;
    // `release` holds the bundle being built and signed; `root` is what the server publishes, so
    // the unpacked source is never served.
    TempDir root, release;
    auto contents = release.path() / "Kestrin Dev.app" / "Contents";
    fs::create_directories(contents / "bin");
    std::ofstream(contents / "bin/kestrin-desktop") << "#!/bin/sh\n";
    fs::permissions(contents / "bin/kestrin-desktop", fs::perms(0755));
    std::ofstream(contents / "Info.json") << "{}\n";
    // Incompressible, so the archive is the full 20 MiB.
    std::string noise(20 << 20, '\0');
    // A xorshift generator with a fixed seed: the payload is the same on every run. The seed must
    // not be zero, since shifts and xors of zero would yield zeros forever.
    std::uint64_t x = 88172645463325252ull;
    for (auto& c : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    std::ofstream(contents / "payload", std::ios::binary) << noise;
    // The key pair is new on each run; its public half goes into config.trusted below, so the
    // release signed here is one the service accepts.
    auto key = lx::generate_key_pair();
    // The tree is listed before the signature is written and packed after it, so the archive
    // carries a signature over the files that existed at listing time.
    auto listing = lx::list_tree(contents, "org.kestrin-srs.desktop", "0.0.0-dev-7");
    if (!listing || !lx::write_signature(contents, *listing, key.secret_hex.view()))
        return state.SkipWithError("could not sign the release");
    auto folder = root.path() / "r/kestrin/desktop";
    fs::create_directories(folder);
    if (!lx::pack(release.path() / "Kestrin Dev.app", folder / "a.zip"))
        return state.SkipWithError("could not pack the release");
    // The finished archive is read back because the manifest has to state its exact hash and size,
    // known only after packing.
    std::ifstream in(folder / "a.zip", std::ios::binary);
    std::string archive((std::istreambuf_iterator<char>(in)), {});
    tr::Sha256 sha;
    sha.update(archive);
    std::ofstream(folder / "dev.json")
        << service_fixture::manifest("0.0.0-dev-7", "a.zip", sha.hex(), archive.size());
    ReleaseServer server(root.path());
    state.counters["archive_MiB"] = static_cast<double>(archive.size()) / (1 << 20);

    for (auto _ : state) {
        state.PauseTiming();
        // Fresh folders for each pass, so nothing staged by the previous update is found and the
        // whole path runs again.
        TempDir parent, updates;
        fs::create_directories(parent.path() / "Kestrin Dev.app/Contents");
        auto clock = std::make_shared<service_fixture::FakeClock>();
        service_fixture::Threads threads;
        auto config = up::default_config();
        config.transport.ca_file = server.ca_file();
        config.transport.env = [](std::string_view) { return std::nullopt; };
        config.trusted = {key.public_key};
        config.bundle = parent.path() / "Kestrin Dev.app";
        config.install_kind = up::InstallKind::SelfUpdate;
        config.updates_dir = updates.path();
        config.base_url = server.url("/r");
        config.clock = clock;
        // Must come before start_with, which receives the config; the same object is joined at the
        // end of the pass.
        threads.into(config);
        auto shared = up::start_with(config, [](std::string_view) { return std::nullopt; });
        clock->sleep(0);
        state.ResumeTiming();
        // The timed span is just this step of ten fake seconds and the wait after it. Nobody waits
        // ten real seconds, so the figure is the work of the update.
        clock->advance(std::chrono::seconds(10));
        clock->sleep(1);
        state.PauseTiming();
        // Checked with the timer paused; an update that ended in any other state marks the run as
        // failed instead of reporting a misleading time.
        if (up::status(*shared).kind != up::Status::Kind::Ready)
            state.SkipWithError("the update did not stage");
        // Stop comes before join, so the threads are told to end before being waited for, and both
        // come before the temporary folders are removed.
        up::stop(*shared);
        threads.join();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
}
BENCHMARK(BM_UpdateTwentyMebibytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
