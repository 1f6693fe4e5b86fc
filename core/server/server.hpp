#pragma once
// The core server: binding a home folder (lock, store, socket), the accept loop with its
// per-connection reader and writer threads, running on its own thread, and stopping.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/base.hpp"
#include "core/server/core.hpp"

namespace kestrin_core::server {

class Hosted;

// A bound core that does not serve yet: the lock is held and clients already queue in the
// socket's backlog.
class Server {
  public:
    // Takes the home lock, removes a leftover "core.sock", opens "kestrin.db" and listens on
    // a fresh "core.sock" that only this user can reach.
    static Result<Server> bind(const std::filesystem::path& home);

    // The desktop program's marks, each counted once: what `app.open` runs, the static web
    // folder (starting web access when "web.json" enables it), and hosting devices.
    void on_open(std::function<void()> hook);
    void serve_web(std::optional<std::filesystem::path> web_dir);
    void host_devices();

    // Runs the accept loop on the calling thread until the core stops, then removes the
    // socket and stops the services.
    Result<void> serve() &&;
    // Serves on a thread named "kestrin-core" that runs `on_exit` once serving ends.
    Hosted spawn(std::function<void()> on_exit) &&;

    const std::shared_ptr<Core>& core() const { return core_; }

  private:
    Server(std::shared_ptr<Core> core, Fd listener, Fd lock)
        : core_(std::move(core)), listener_(std::move(listener)), lock_(std::move(lock)) {}

    std::shared_ptr<Core> core_;
    Fd listener_;
    Fd lock_;
};

// A core serving on its own thread.
class Hosted {
  public:
    Hosted(Hosted&&) noexcept = default;
    Hosted& operator=(Hosted&& o) noexcept;
    // A handle dropped without stop leaves the core serving.
    ~Hosted();

    // Stops the core and waits for its thread: `internal` "the core thread panicked" when a
    // fault ended it.
    Result<void> stop() &&;

    std::shared_ptr<Core> core;

  private:
    friend class Server;
    struct Outcome;
    Hosted(std::shared_ptr<Core> c, std::thread t, std::shared_ptr<Outcome> o)
        : core(std::move(c)), thread_(std::move(t)), outcome_(std::move(o)) {}

    std::thread thread_;
    std::shared_ptr<Outcome> outcome_;
};

// Limits of the socket server; tests lower them to reach them quickly.
struct Limits {
    // Open connections past this many are answered `busy` and closed: each holds two threads.
    std::size_t max_connections = 256;
    // Unsent reply bytes of one connection past which its requests wait (see Connection::reply).
    std::size_t reply_budget = 8u << 20;
};
void set_limits(const Limits& limits);

// One connection's reader: registers the connection, starts its writer, answers request lines
// until the stream ends, fails, asks for shutdown or its client goes. `fd` is closed on return.
// The accept loop has counted the connection open (Core::connection_opened); this ends the count.
void serve_connection(std::shared_ptr<Core> core, Fd fd);

// Wakes an accept loop by connecting once to the socket and closing at once.
void poke(const std::filesystem::path& home);

} // namespace kestrin_core::server
