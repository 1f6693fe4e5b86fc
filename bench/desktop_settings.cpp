// The settings screen: building it with both QR codes shown (the pairing ticket and web
// access), and the 3-s host-status poll's work on the UI thread against a live hosting core
// on this machine (one round trip and the comparison). Aims: each within 2 ms of one core.
// Figures on the shared 8-core development machine, core 3, 2026-12-16 04:09 at load 11-14,
// median of 5: the screen 929 µs wall, 919 µs CPU; the poll 28.1 µs wall, 13.6 µs CPU.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "app/state/app.hpp"
#include "app/view/builders.hpp"
#include "app/view/settings.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/server/server.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;

void BM_SettingsScreenWithBothCodes(benchmark::State& state) {
    App app(CoreHandle::fixture(Fixture::fresh()), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.open_settings();
    auto& s = *app.settings;
    s.host.enabled = s.host.running = true;
    for (int i = 0; i < 3; ++i) {
        kestrin_core::protocol::DeviceInfo d;
        d.device.id = "d" + std::to_string(i);
        d.device.name = "Phone " + std::to_string(i);
        s.host.devices.push_back(d);
    }
    s.ticket = kestrin_core::protocol::PairTicket{"zvtkt1qfy3wzb5lxa7hkj2d0u9m4ptrcg8e6nsv3bawk0xq9yzl2hdm5fj"
                                                  "r7uc4pt8sg6ne3vqfy3wzb5lxa7hkj2d0u9m4ptrcg8e6n",
                                                  0};
    s.web.enabled = s.web.running = true;
    s.web.urls = {"http://192.168.1.20:8787", "http://kestrin.tail5e.ts.net:8787"};
    s.web.token = "kstQ4M2ZJ7T3R5XK8WPA6C9YD2FH3NG4BVLE";
    s.web.link = "http://192.168.1.20:8787/#token=kstQ4M2ZJ7T3R5XK8WPA6C9YD2FH3NG4BVLE";
    const auto kit = kestrin_desktop::view::app_kit(false);
    for (auto _ : state) {
        std::vector<quarn::el::El> overlays;
        auto screen = kestrin_desktop::view::settings::settings_screen(app, s, kit, overlays);
        benchmark::DoNotOptimize(screen);
    }
}
BENCHMARK(BM_SettingsScreenWithBothCodes)->Unit(benchmark::kMicrosecond);

void BM_HostPoll(benchmark::State& state) {
    ::setenv("KESTRIN_NET", "local", 1);
    base::test_support::TempDir home;
    auto server = kestrin_core::server::Server::bind(home.path);
    if (!server)
        std::abort();
    server->host_devices();
    std::optional<kestrin_core::server::Hosted> hosted(std::move(*server).spawn([] {}));
    {
        auto client = kestrin_core::client::Client::connect(home.path);
        if (!client)
            std::abort();
        App app(CoreHandle::client(std::move(*client)), quarn::prefs::Prefs::at(std::nullopt));
        app.load();
        app.open_settings();
        app.toggle_hosting();
        if (!app.settings->host.enabled)
            std::abort();
        double t = 0;
        for (auto _ : state) {
            t += 3.0;
            kestrin_desktop::state::FrameRequests out;
            benchmark::DoNotOptimize(app.tick(t, out));
        }
    }
    (void)std::move(*hosted).stop();
}
BENCHMARK(BM_HostPoll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
