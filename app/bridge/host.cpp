/*
 * Gets the program a client of the core on a home directory, whoever runs that core. host_core
 * first tries to bind a server there; when one is already running it skips the serving steps and
 * only connects. The client goes to the caller, while the handle of a core started here goes into
 * one process-wide slot guarded by its mutex.
 */
#include "app/bridge/host.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kestrin_desktop::bridge {

namespace fs = std::filesystem;
using kestrin_core::client::Client;
using kestrin_core::server::Server;

HostedSlot& hosted_slot() {
    static HostedSlot slot;
    return slot;
}

Probe probe_running_core(const fs::path& home) {
    auto client = Client::connect(home);
    if (!client)
        return Probe::None;
    return client->open_app() ? Probe::Opened : Probe::Refused;
}

namespace {

bool has_index(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "index.html", ec);
}

std::optional<fs::path> bundle_web_dir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // The folder is found from the executable two levels up, so both parents must exist:
    // /opt/k/bin/app gives /opt/k/Resources/web.
    if (ec || !exe.has_parent_path() || !exe.parent_path().has_parent_path())
        return std::nullopt;
    return exe.parent_path().parent_path() / "Resources" / "web";
}

} // namespace

std::optional<fs::path> choose_web_dir() {
    if (const char* env = std::getenv("KESTRIN_WEB_DIR")) {
        fs::path dir(env);
        return has_index(dir) ? std::optional(dir) : std::nullopt;
    }
    if (auto dir = bundle_web_dir(); dir && has_index(*dir))
        return dir;
    if (fs::path dir(KESTRIN_BUILD_WEB_DIR); has_index(dir))
        return dir;
    return std::nullopt;
}

HostingOutcome host_core(const fs::path& home, HostHooks hooks) {
    std::optional<kestrin_core::server::Hosted> hosted;
    auto server = Server::bind(home);
    if (server) {
        // Everything is set before spawn, which consumes the server.
        server->on_open(std::move(hooks.show_window));
        server->serve_web(choose_web_dir());
        server->host_devices();
        hosted.emplace(std::move(*server).spawn(std::move(hooks.on_exit)));
    } else if (server.error().code != base::Code::AlreadyRunning) {
        return {std::nullopt, server.error().message, {}};
    }
    auto client = Client::connect(home);
    if (!client) {
        // Without a client the core started here is stopped, so a failed start leaves the slot
        // untouched.
        if (hosted)
            (void)std::move(*hosted).stop();
        return {std::nullopt, client.error().message, {}};
    }
    std::lock_guard lock(hosted_slot().mutex);
    hosted_slot().hosted = std::move(hosted);
    return {std::move(*client), {}, home};
}

} // namespace kestrin_desktop::bridge
