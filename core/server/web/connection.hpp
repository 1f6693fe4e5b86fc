#pragma once
// The open HTTP/1.1 connections of one running web access and the few threads that serve
// them. A connection waits in an epoll set between requests; a worker takes it once bytes
// arrive, answers every request that is complete, and gives it back. A request that has to
// wait for its client (a body still on its way, a full send buffer, an event stream) keeps
// the thread it runs on, and a new worker takes that thread's place, so a slow client never
// holds up the others. Calls into the core run on the worker: they wait only for the store.

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/base.hpp"
#include "core/server/web/exchange.hpp"

namespace kestrin_core::server {
class Core;
}

namespace kestrin_core::server::web {

class Connections : public std::enable_shared_from_this<Connections> {
    struct Private {};

  public:
    // Open connections past this many make room by closing the one that has waited longest
    // for a complete request head; with none of those, the new one is turned away. Each
    // connection may come to hold a thread. Tests lower it.
    static constexpr std::size_t DEFAULT_MAX_OPEN = 256;
    static void set_max_open(std::size_t count);
    // How long a connection may stay silent, between requests or within one, before it is
    // closed; tests shorten it.
    static void set_quiet_limit(std::chrono::milliseconds limit);
    // How long a request head may take from its first byte to its end, however steadily it
    // trickles in; tests shorten it.
    static void set_head_deadline(std::chrono::milliseconds limit);

    // The epoll set and its first workers; an `internal` error when they can't be made.
    static Result<std::shared_ptr<Connections>> start(std::shared_ptr<Site> site, std::weak_ptr<Core> core);
    Connections(Private, std::shared_ptr<Site> site, std::weak_ptr<Core> core, Fd epoll, Fd wake);

    // Takes an accepted connection in; gives it back when full or stopped.
    Fd add(Fd fd);
    // Ends reading on every connection and lets the workers go; answers being written still
    // go out in full, and requests under way finish on their threads.
    void stop();

    struct Conn;
    struct Worker;

  private:
    bool spawn(const std::vector<epoll_event>& first);
    void run(Worker& worker);
    void on_event(const epoll_event& event);
    void serve(const std::shared_ptr<Conn>& conn);
    void wait_for_more(const std::shared_ptr<Conn>& conn);
    void close(const std::shared_ptr<Conn>& conn);
    void sweep();

    const std::shared_ptr<Site> site_;
    const std::weak_ptr<Core> core_;
    const Fd epoll_;
    const Fd wake_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> last_sweep_{0};
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<Conn>> open_;
};

} // namespace kestrin_core::server::web
