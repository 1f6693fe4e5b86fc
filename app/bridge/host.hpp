#pragma once
// Hosting the library's core inside the desktop program, or joining the core another
// process runs.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/client.hpp"
#include "core/server/server.hpp"

namespace kestrin_desktop::bridge {

// The core this program hosts, stopped at exit.
struct HostedSlot {
    std::mutex mutex;
    std::optional<kestrin_core::server::Hosted> hosted;
};
HostedSlot& hosted_slot();

// What a start-up finds at the home: nobody, a core that brought its window forward, or a
// core that refused to.
enum class Probe { None, Opened, Refused };
Probe probe_running_core(const std::filesystem::path& home);

// The static web client's folder: KESTRIN_WEB_DIR alone when set, else the bundle's
// Resources/web, else the build tree's; each only when its index.html is a regular file.
std::optional<std::filesystem::path> choose_web_dir();

// What the hosting thread hands the interface: a client of the core, or why there is none.
struct HostingOutcome {
    std::optional<kestrin_core::client::Client> client;
    std::string failure;        // the error's message when there is no client
    std::filesystem::path home; // the library's home, with a client
};

struct HostHooks {
    std::function<void()> show_window; // what `app.open` runs
    std::function<void()> on_exit;     // the hosted core stopped serving: end the run
};

// Binds the core on `home` (or finds another process's), serves it on "kestrin-core", puts the
// handle in hosted_slot() and connects a client.
HostingOutcome host_core(const std::filesystem::path& home, HostHooks hooks);

} // namespace kestrin_desktop::bridge
