// update-harness: a test-only stand-in for the desktop program's shell, never shipped. Packed
// as a bundle's Contents/bin/kestrin-desktop, it drives the update service as the shell does:
// removes staged updates, starts the service, checks at once, then polls the status and the
// restart hand-over sixty times a second; on Ready it asks for a restart, quits or waits, as
// told; then it stops the service and installs at quit.
//
// Environment (besides the service's own KESTRIN_* variables):
//   KESTRIN_HARNESS_CA        the certificate authority of the test's release server
//   KESTRIN_HARNESS_KEY       the public key the test's releases are signed with (hex)
//   KESTRIN_HARNESS_LOG       a file that gets one JSON line per status change:
//                             {"pid", "running", "status", "version", "url"}
//   KESTRIN_HARNESS_ON_READY  "restart" (the default), "quit" or "wait"
//   KESTRIN_HARNESS_QUIT_MS   quits this many milliseconds after start, whatever the status
// It ends by itself on every status but Checking, Downloading and Ready.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/updater/install.hpp"
#include "app/updater/service.hpp"
#include "core/json/write.hpp"

namespace up = kestrin_desktop::updater;

namespace {

std::string env(const char* name) {
    auto v = std::getenv(name);
    return v ? v : "";
}

void log(const up::Status& s, std::string_view running) {
    auto file = env("KESTRIN_HARNESS_LOG");
    if (file.empty())
        return;
    std::string line;
    kestrin_core::json::Writer w(line);
    w.begin_object();
    w.member("pid", static_cast<std::int64_t>(::getpid()));
    w.member("running", running);
    w.member("status", up::status_name(s.kind));
    w.member("version", s.version);
    w.member("url", s.url);
    w.end_object();
    std::ofstream(file, std::ios::app) << line << "\n";
}

} // namespace

int main() {
    auto config = up::default_config();
    config.build.version = KESTRIN_HARNESS_VERSION;
    if (auto ca = env("KESTRIN_HARNESS_CA"); !ca.empty())
        config.transport.ca_file = ca;
    if (auto key = up::platform::PublicKey::from_hex(env("KESTRIN_HARNESS_KEY")))
        config.trusted = {*key};
    auto on_ready = env("KESTRIN_HARNESS_ON_READY");
    auto quit_ms = env("KESTRIN_HARNESS_QUIT_MS");
    auto quit_at = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(quit_ms.empty() ? 1'000'000'000 : std::stoll(quit_ms));

    up::remove_staged_updates();
    auto shared = up::start_with(config, up::transport::process_env());
    up::check_now(*shared);
    std::optional<up::Status> shown;
    bool asked = false;
    while (true) {
        auto [pending, error] = up::take_restart_request(*shared);
        if (pending)
            break;
        auto s = up::status(*shared);
        if (s != shown) {
            log(s, config.build.version);
            shown = s;
        }
        using Kind = up::Status::Kind;
        if (s.kind == Kind::Ready && on_ready == "quit")
            break;
        if (s.kind == Kind::Ready && on_ready != "wait" && !asked)
            asked = static_cast<bool>(up::request_restart(*shared));
        if (s.kind == Kind::Off || s.kind == Kind::UpToDate || s.kind == Kind::Failed ||
            s.kind == Kind::Available || std::chrono::steady_clock::now() >= quit_at)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
    }
    up::stop(*shared);
    up::install_at_quit(*shared);
    return 0;
}
