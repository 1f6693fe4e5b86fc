// A file dialog's round trip through the desktop portal, with a stand-in portal that answers at
// once on a private session bus: the call and its options out, the Response signal back, the
// link made a path, and the window's wake. What the user waits for is the dialog itself; this
// is what the framework adds around it. Also the settings' first answer (ReadAll) as a window
// that follows the desktop waits for it at start.
//
// Figures (the bench's threads on one core of the shared machine at load 22, the bus daemon and
// the portal on the others; median of 3; wall time, this process's CPU time):
//   BM_DialogRoundTrip       398 µs, 12.7 µs
//   BM_SettingsFirstAnswer   386 µs, 15.5 µs
// The wall time is mostly the three processes taking turns; a window waits 100 ms at most for
// the settings' first answer, far above it.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/file_dialog/portal.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/portal/settings.hpp"
#include "quarn/quarn/testing/private_bus.hpp"

namespace {

using namespace quarn;

struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    bool set = false;
    void raise() {
        const std::lock_guard lock(mutex);
        set = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return set; });
        set = false;
    }
};

void BM_DialogRoundTrip(benchmark::State& state) {
    base::test_support::TempDir dir("quarn-bench-portal");
    testing::PrivateBus bus(dir.path);
    if (!bus.start(
            {FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--answer", "uri:file:///tmp/deck.mochi"},
            dir.path / "ready")) {
        state.SkipWithError("no private bus with the stand-in portal");
        return;
    }
    portal::Bus connection(bus.address());
    const file_dialog::Pending dialog{
        file_dialog::Kind::Open, "Import from Mochi", {{"Mochi export", {"mochi"}}}, {}, {}};
    Signal done;
    for (auto _ : state) {
        auto d = file_dialog::PortalDialog::start(connection, dialog, "x11:1a00003", [&] { done.raise(); });
        done.wait();
        benchmark::DoNotOptimize(d->take());
    }
}
BENCHMARK(BM_DialogRoundTrip)->UseRealTime();

void BM_SettingsFirstAnswer(benchmark::State& state) {
    base::test_support::TempDir dir("quarn-bench-portal");
    testing::PrivateBus bus(dir.path);
    base::test_support::write_file(dir.path / "settings",
                                   "org.freedesktop.appearance color-scheme u 1\n"
                                   "org.freedesktop.appearance accent-color (ddd) 0 0.5 0.5\n");
    if (!bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--settings",
                    (dir.path / "settings").string()},
                   dir.path / "ready")) {
        state.SkipWithError("no private bus with the stand-in portal");
        return;
    }
    portal::Bus connection(bus.address());
    Signal done;
    for (auto _ : state) {
        auto watch =
            portal::SettingsWatch::start(connection, [&](const portal::Appearance&) { done.raise(); });
        done.wait();
    }
}
BENCHMARK(BM_SettingsFirstAnswer)->UseRealTime();

} // namespace
