/*
 * Accepts connections on one thread and hands each attempt that gets a handshake permit to a
 * detached thread, which runs a pair or sync exchange by the protocol the connection agreed. A
 * sync connection adds a thread that pushes change events and a task for each stream it accepts.
 * Syncs that applied something, and notify_change, send notices into the change channel, and the
 * event threads turn them into frames. Detached tasks share ownership of the node and are counted,
 * so that shutdown can wait for them after closing the channel and the endpoint.
 */
#include "core/hub/host/host.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/base.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::hub::host {
namespace {

using QConn = endpoint::QuicConnection;
using namespace std::chrono_literals;

struct ChangeNotice {
    net::EndpointId origin{};
    std::int64_t cursor = 0;
};

// A broadcast channel: every receiver sees every notice sent after it subscribed. A receiver
// that falls more than the capacity behind loses the oldest notices and is told so once.
class ChangeChannel {
  public:
    struct Receiver {
        std::deque<ChangeNotice> queue;
        bool lagged = false;
    };

    std::shared_ptr<Receiver> subscribe() {
        std::lock_guard lock(mu_);
        auto r = std::make_shared<Receiver>();
        receivers_.push_back(r);
        return r;
    }
    void send(const ChangeNotice& notice) {
        std::lock_guard lock(mu_);
        // Receivers go away without taking `mu_`: each is locked once, and dropped if gone.
        std::erase_if(receivers_, [&](const std::weak_ptr<Receiver>& w) {
            auto r = w.lock();
            if (!r)
                return true;
            // Appending before trimming keeps the newest notices. With a capacity of 256 and 300
            // sends left unread, notices 1 to 44 are dropped, 45 to 300 remain, and next returns
            // 45 with the lagged flag set.
            r->queue.push_back(notice);
            if (r->queue.size() > CHANGE_CHANNEL_CAPACITY) {
                r->queue.pop_front();
                r->lagged = true;
            }
            return false;
        });
        cv_.notify_all();
    }
    // The next notice, with whether notices were lost before it; nothing after `wait` or once
    // the channel closed.
    std::optional<std::pair<ChangeNotice, bool>> next(Receiver& r, std::chrono::milliseconds wait) {
        std::unique_lock lock(mu_);
        // The predicate covers wake-ups meant for other receivers, since all share one condition
        // variable. Closing ends the wait too, yet notices still queued then are handed out before
        // the empty result.
        cv_.wait_for(lock, wait, [&] { return closed_ || !r.queue.empty(); });
        if (r.queue.empty())
            return std::nullopt;
        auto n = r.queue.front();
        r.queue.pop_front();
        bool lagged = std::exchange(r.lagged, false);
        return std::pair(n, lagged);
    }
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    bool closed() {
        std::lock_guard lock(mu_);
        return closed_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::weak_ptr<Receiver>> receivers_;
    bool closed_ = false;
};

// A sync connection as the membership table holds it.
class Member final : public host::SyncConnection {
  public:
    explicit Member(endpoint::QuicConnection conn) : conn_(std::move(conn)) {}
    bool is_closed() const override { return conn_.close_reason().has_value(); }
    void close(std::uint64_t code, std::string_view reason) override { conn_.close(code, reason); }

  private:
    endpoint::QuicConnection conn_;
};

// A permit pool whose permits are taken without waiting.
class Permits {
  public:
    explicit Permits(std::size_t n) : left_(n) {}
    // A failed exchange reloads `n`, so the loop retries against the current count and stops at
    // zero. With one permit left and two callers, one moves 1 to 0 and the other gets false.
    bool try_take() {
        auto n = left_.load();
        while (n > 0)
            if (left_.compare_exchange_weak(n, n - 1))
                return true;
        return false;
    }
    void give() { left_++; }

  private:
    std::atomic<std::size_t> left_;
};

// Gives a permit back at the end of a scope. It takes none itself, so construct it only after
// try_take has succeeded.
struct Permit {
    Permits* pool = nullptr;
    explicit Permit(Permits* p) : pool(p) {}
    Permit(Permit&& o) noexcept : pool(std::exchange(o.pool, nullptr)) {}
    ~Permit() {
        if (pool)
            pool->give();
    }
};

// A missing file, text that isn't a number, 0 or a value such as 70000 gives nothing, and start
// then binds port 0.
std::optional<std::uint16_t> remembered_port(const std::filesystem::path& home) {
    std::ifstream in(home / PORT_FILE);
    unsigned port = 0;
    if (in >> port && port > 0 && port <= 65535)
        return static_cast<std::uint16_t>(port);
    return std::nullopt;
}

void remember_port(const std::filesystem::path& home, std::uint16_t port) {
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    std::ofstream(home / PORT_FILE, std::ios::trunc) << port << '\n';
}

// The machine's IPv4 addresses, loopback last; the bound port goes with each.
std::vector<net::SocketAddr> interface_addrs(std::uint16_t port) {
    std::vector<net::SocketAddr> out, loopback;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (auto* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            std::array<std::uint8_t, 4> ip{};
            std::memcpy(ip.data(), &in->sin_addr, 4);
            (ip[0] == 127 ? loopback : out).push_back(net::SocketAddr::v4(ip, port));
        }
        ::freeifaddrs(list);
    }
    out.insert(out.end(), loopback.begin(), loopback.end());
    return out;
}

} // namespace

Result<std::string> hosting_library_id(store::Store& store) {
    if (!store.hub() && !store.hosting())
        return Error(Code::WrongStore, "only a hub's store, or a hosting device's, serves sync");
    auto id = TRY(store::meta_text(store.conn(), "device_id"));
    return id.value_or("");
}

struct Host::Node : std::enable_shared_from_this<Node> {
    Node(HostConfig c, std::shared_ptr<Shared> s, endpoint::Endpoint e)
        : config(std::move(c)), shared(std::move(s)), ep(std::move(e)) {}

    HostConfig config;
    std::shared_ptr<Shared> shared;
    endpoint::Endpoint ep;
    ChangeChannel changes;
    Permits handshakes{HANDSHAKE_PERMITS}, syncs{SYNC_PERMITS}, pairs{PAIR_PERMITS};
    std::thread accept_thread;

    // Connection and stream tasks run detached; shutdown waits for them to end.
    std::mutex tasks_mutex;
    std::condition_variable tasks_cv;
    std::size_t tasks = 0;

    // Runs `body` on a detached thread that holds a shared pointer to the node, so the `this` and
    // the permit pools used by a body stay valid even when its task outlasts shutdown's wait.
    template <class F>
    void spawn(F&& body) {
        {
            // Counted before the thread exists, so shutdown can't read zero while a task is about
            // to start.
            std::lock_guard lock(tasks_mutex);
            ++tasks;
        }
        std::thread([self = shared_from_this(), body = std::forward<F>(body)]() mutable {
            pthread_setname_np(pthread_self(), "kestrin-host");
            {
                // The task's handles go before it counts as ended, so a shutdown that waited
                // for the count leaves none behind.
                auto task = std::move(body);
                task();
            }
            std::lock_guard lock(self->tasks_mutex);
            --self->tasks;
            self->tasks_cv.notify_all();
        }).detach();
    }

    void accept_loop() {
        pthread_setname_np(pthread_self(), "kestrin-host");
        while (auto incoming = ep.accept()) {
            if (!handshakes.try_take())
                continue; // dropping the attempt refuses it
            spawn([this, in = std::make_shared<endpoint::Incoming>(std::move(*incoming))] {
                auto conn = [&] {
                    // The permit covers the handshake alone and goes back when this inner function
                    // returns, so a long-lived sync connection doesn't occupy one of the 64
                    // handshake slots.
                    Permit handshake(&handshakes);
                    return in->accept();
                }();
                if (conn.ok())
                    serve_connection(*conn);
            });
        }
    }

    void serve_connection(const QConn& conn) {
        const auto& alpn = conn.alpn();
        if (alpn == wire::PAIR_ALPN) {
            if (!pairs.try_take())
                return conn.close(wire::CLOSE_BUSY, wire::REASON_TOO_MANY_PAIRINGS);
            Permit permit(&pairs);
            serve_pair(conn);
            conn.close(wire::CLOSE_OK, "");
        } else if (alpn == wire::SYNC_ALPN) {
            // The membership check uses the id the handshake proved, never one the peer claims.
            auto member = std::make_shared<Member>(conn);
            // The table holds the connection weakly, so `member` has to live until this function
            // returns; it is what remove_device finds and closes. Recording comes before the
            // limits below because the per-device count includes this connection.
            if (!shared->admit(conn.peer_id(), member))
                return conn.close(wire::CLOSE_FORBIDDEN, wire::REASON_NOT_PAIRED);
            if (!syncs.try_take())
                return conn.close(wire::CLOSE_BUSY, wire::REASON_TOO_MANY_CONNECTIONS);
            Permit permit(&syncs);
            // With a limit of 4, a device's fourth open connection counts 4 and stays; a fifth
            // counts 5 and is refused.
            if (shared->connection_count(conn.peer_id()) > DEVICE_CONNECTION_LIMIT)
                return conn.close(wire::CLOSE_BUSY, wire::REASON_TOO_MANY_FROM_DEVICE);
            serve_sync_connection(conn);
        } else {
            conn.close(wire::CLOSE_UNKNOWN_PROTOCOL, wire::REASON_UNKNOWN_PROTOCOL);
        }
    }

    // One deadline spans the whole exchange: with the default 30 seconds, a request that arrives
    // after 25 leaves 5 for the answer and for the device to close. This keeps a stalled device
    // from holding one of the 4 pairing permits.
    void serve_pair(const QConn& conn) {
        auto deadline = endpoint::after(config.timings.pair);
        auto stream = conn.accept_bi(deadline);
        if (!stream.ok())
            return;
        stream->set_deadline(deadline);
        // Failures were answered to the device while the stream could still carry an answer.
        (void)answer_pair(*stream, *stream, *shared, conn.peer_id());
        conn.closed(deadline); // the device closes after reading the answer
    }

    void serve_sync_connection(const QConn& conn) {
        auto receiver = changes.subscribe();
        std::thread events([&] { push_events(conn, *receiver); });
        for (;;) {
            auto stream = conn.accept_bi();
            if (!stream.ok())
                break;
            // Checked again for each stream, since the device may have been removed after its
            // connection was admitted.
            if (!shared->is_member(conn.peer_id())) {
                conn.close(wire::CLOSE_FORBIDDEN, wire::REASON_NOT_PAIRED);
                break;
            }
            spawn([this, conn, s = std::make_shared<endpoint::Stream>(std::move(*stream))] {
                sync_stream(conn, *s);
            });
        }
        // The event thread uses `conn` and `receiver` by reference, so it must end before they go.
        // It does so once the connection has a close reason or the channel is closed.
        events.join();
    }

    void push_events(const QConn& conn, ChangeChannel::Receiver& receiver) {
        std::optional<endpoint::Stream> stream;
        while (!conn.close_reason() && !changes.closed()) {
            // A closing connection doesn't signal the channel, so the wait is cut to 200 ms to
            // look at the close reason again. Without that, the thread of a quiet connection would
            // hold up the join in serve_sync_connection.
            auto next = changes.next(receiver, 200ms);
            if (!next)
                continue;
            auto [notice, lagged] = *next;
            // Lost notices are stood for by one event with the store's current sequence.
            if (lagged)
                push_event(conn, stream, config.change_seq());
            if (notice.origin != conn.peer_id()) // the device caused it and already has it
                push_event(conn, stream, notice.cursor);
        }
    }

    void push_event(const QConn& conn, std::optional<endpoint::Stream>& stream, std::int64_t cursor) {
        auto deadline = endpoint::after(config.timings.event_push);
        auto pushed = [&]() -> Result<void> {
            if (!stream)
                stream = TRY(conn.open_uni(deadline));
            stream->set_deadline(deadline);
            return wire::write_frame(*stream, wire::body(wire::Event{"changed", cursor}));
        }();
        // A failed or slow push costs only the event stream; the next event opens a new one.
        if (!pushed.ok() && stream) {
            // The reset abandons a frame that may be half written, so the next event can't be
            // appended to it. The failed event isn't sent again. When opening failed, there is no
            // stream to reset.
            stream->reset(0);
            stream.reset();
        }
    }

    void sync_stream(const QConn& conn, endpoint::Stream& stream) {
        auto deadline = endpoint::after(config.timings.sync);
        stream.set_deadline(deadline);
        auto outcome = [&]() -> Result<protocol::SyncResponse> {
            auto frame = TRY(wire::read_frame(stream, wire::SYNC_FRAME_LIMIT));
            if (!frame)
                return Error(Code::Network, "the stream ended early");
            auto request = TRY(wire::read_sync_request(*frame));
            auto served = TRY(config.serve(request));
            if (endpoint::Clock::now() >= deadline)
                return Error(Code::Timeout, "the sync took too long");
            shared->record_sync(conn.peer_id(), now_ms());
            // A sync that applied nothing leaves other devices with nothing to fetch, so it sends
            // no notice. The peer's id goes along as the origin, which lets push_events skip the
            // device that made the change.
            if (served.applied > 0) {
                changes.send({conn.peer_id(), served.response.cursor});
                if (config.change_hook)
                    config.change_hook();
            }
            return served.response;
        }();
        if (!outcome.ok() && outcome.error().code == Code::Timeout)
            outcome = Error(Code::Timeout, "the sync took too long");
        auto body = outcome.ok() ? wire::body(*outcome) : wire::error_body(outcome.error());
        // The first deadline may already be spent, and an answer about a timeout would then fail
        // as well, so writing gets a full sync period of its own.
        stream.set_deadline(endpoint::after(config.timings.sync));
        if (wire::write_frame(stream, body).ok() && stream.finish().ok())
            (void)stream.stopped(endpoint::after(config.timings.sync));
    }

    // The wildcard address is nothing a device could dial, so a node bound to it lists the
    // machine's interface addresses with the bound port. A node bound to loopback lists just that.
    net::HubAddr addr() const {
        net::EndpointAddr a;
        a.id = ep.id();
        auto local = ep.local_addr();
        if (local.ip == net::SocketAddr::v4({0, 0, 0, 0}, 0).ip)
            for (auto& s : interface_addrs(local.port))
                a.insert(s);
        else
            a.insert(local);
        return hub_addr(a);
    }

    // The order matters: closing the channel wakes the event threads, closing the endpoint lets
    // accept_loop run out so that the join can finish, and after the join no new connection is
    // taken on.
    void shutdown() {
        changes.close();
        ep.close(SHUTDOWN_TIMEOUT);
        if (accept_thread.joinable())
            accept_thread.join();
        std::unique_lock lock(tasks_mutex);
        // The wait is bounded; a task still running afterwards keeps the node alive through its
        // own shared pointer.
        tasks_cv.wait_for(lock, SHUTDOWN_TIMEOUT, [&] { return tasks == 0; });
    }
};

Result<std::unique_ptr<Host>> Host::start(HostConfig config) {
    auto devices = TRY(devices::Devices::load(config.home));
    auto shared = std::make_shared<Shared>(config.library_id, std::move(devices), config.ticket_ttl,
                                           config.change_hook);

    // Direct addresses are all a device has, so the port outlives restarts when it can.
    auto ip = config.net.kind == Net::Kind::Local ? std::array<std::uint8_t, 4>{127, 0, 0, 1}
                                                  : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    auto make = [&](std::uint16_t port) {
        return endpoint::Endpoint::bind(
            endpoint::Config{.key = config.key,
                             .bind = net::SocketAddr::v4(ip, port),
                             .alpns = {std::string(wire::SYNC_ALPN), std::string(wire::PAIR_ALPN)},
                             .max_bidi_streams = MAX_BIDI_STREAMS,
                             .max_uni_streams = 100,
                             .timings = config.timings.transport,
                             .gate = {}});
    };
    // Starts out failed, so having no remembered port and finding it taken both lead to the second
    // attempt, where port 0 lets the system choose.
    Result<endpoint::Endpoint> ep = Error(Code::Network, "not bound");
    if (auto port = remembered_port(config.home))
        ep = make(*port);
    if (!ep.ok())
        ep = make(0);
    if (!ep.ok())
        return Error::new_with(Code::Network, "couldn't start QUIC networking: " + ep.error().message);
    remember_port(config.home, ep->local_addr().port);

    auto node = std::make_shared<Node>(std::move(config), std::move(shared), std::move(ep).value());
    // The node is owned by a shared pointer before accepting begins, because spawn calls
    // shared_from_this. The accept thread can use a raw pointer, since ~Host joins it before
    // `node_` is released.
    node->accept_thread = std::thread([raw = node.get()] { raw->accept_loop(); });
    return std::unique_ptr<Host>(new Host(std::move(node)));
}

Host::Host(std::shared_ptr<Node> node) : node_(std::move(node)) {}
Host::~Host() { node_->shutdown(); }

Result<protocol::PairTicket> Host::pair() { return node_->shared->issue_ticket(node_->addr()); }
std::vector<protocol::DeviceInfo> Host::devices() { return node_->shared->devices(); }
Result<protocol::Device> Host::remove_device(std::string_view query) {
    return node_->shared->remove_device(query);
}
// The node's own id is the origin here, so push_events doesn't hold the event back from a
// connected device.
void Host::notify_change(std::int64_t cursor) { node_->changes.send({node_->ep.id(), cursor}); }
net::HubAddr Host::addr() const { return node_->addr(); }

} // namespace kestrin_core::hub::host
