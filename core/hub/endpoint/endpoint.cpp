/*
 * Blocking handles over the shared EndpointCore: callers wait here on its condition variable,
 * while the endpoint thread and the flushes made here move the packets. Calls that touch transport
 * state take `mu`, change the stream or connection flags, then flush and wake the endpoint thread.
 * Dialling and accepting both build a ConnState, attach a TLS session, register its connection ids
 * and wait for the handshake before handing out a connection. Streams and connections share
 * ownership of the core, so they may outlive the Endpoint, whose close ends the connections and
 * joins the thread before the sockets go.
 */
#include "core/hub/endpoint/endpoint.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>

#include <sodium.h>

#include "core/hub/endpoint/core.hpp"

namespace kestrin_core::hub::endpoint {
using detail::ConnState;
using detail::EndpointCore;
using detail::StreamState;

namespace {

// Takes only `reason_mu`, so it works with or without the endpoint's lock. The plain "closed"
// covers a connection that has left Open with no reason recorded yet.
Error closed_error_of(const ConnState& c) {
    auto reason = c.close_reason();
    return Error::new_with(Code::Network, reason ? reason->to_string() : std::string("closed"));
}

// Waits on the endpoint's condition until `ready` holds or the deadline passes.
template <class Pred>
bool wait_until(EndpointCore& core, std::unique_lock<std::mutex>& lock, Deadline deadline, Pred ready) {
    // NO_DEADLINE is a sentinel, so it gets the untimed wait and can only return true. The timed
    // wait returns what `ready` says at the end, so false means the deadline passed with the
    // condition still unmet.
    if (deadline == NO_DEADLINE) {
        core.cv.wait(lock, ready);
        return true;
    }
    return core.cv.wait_until(lock, deadline, ready);
}

// The code is optional because the stop can be known before the transport has told its code; the
// message then leaves it out.
Error stopped_error(const StreamState& s) {
    return Error::new_with(Code::Network, s.stop_code ? "the peer stopped the stream (code " +
                                                            std::to_string(*s.stop_code) + ")"
                                                      : std::string("the peer stopped the stream"));
}

Error timeout_error() { return Error(Code::Timeout, "the deadline passed"); }

} // namespace

// ---- Stream ----

Stream::Stream(std::shared_ptr<EndpointCore> core, std::shared_ptr<ConnState> conn,
               std::shared_ptr<StreamState> state)
    : core_(std::move(core)), conn_(std::move(conn)), state_(std::move(state)) {}
// Moving leaves the source with a null `state_`, which is how the destructor knows there is
// nothing to finish.
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        // The old stream moves into a local whose destructor runs at the end of this block, so it
        // is finished like any other dropped stream, under its own core's lock.
        Stream dropped(std::move(*this));
        core_ = std::move(other.core_);
        conn_ = std::move(other.conn_);
        state_ = std::move(other.state_);
    }
    return *this;
}

// Dropping a handle ends the stream in an orderly way: sending finishes after the data already
// queued, reading is stopped, and unread bytes are given back as room for the peer.
Stream::~Stream() {
    if (!state_)
        return;
    std::lock_guard lock(core_->mu);
    auto& s = *state_;
    s.dropped = true;
    // Outside Open, or once the transport has forgotten the stream, there is nothing left to tell
    // the peer, so no ngtcp2 call is made.
    if (conn_->phase != ConnState::Phase::Open || s.closed)
        return;
    auto* conn = conn_->conn;
    // Only a wish is recorded. The pending chunks live in the StreamState, not in this handle, and
    // has_pending() stays true until they and the end of stream have gone out.
    if (s.can_write() && !s.fin_wanted && !s.reset_sent && !s.stopped_by_peer)
        s.fin_wanted = true;
    if (s.can_read() && !s.fin && !s.reset_code && !s.read_stopped) {
        s.read_stopped = true;
        ngtcp2_conn_shutdown_stream_read(conn, s.id, 0);
    }
    // Bytes nobody will read still count against the connection's receive window. Without this
    // credit, each stream dropped half read would shrink the room left for the others.
    if (!s.rx.empty()) {
        ngtcp2_conn_extend_max_offset(conn, s.rx.size());
        s.rx.clear(core_->rx_pool);
    }
    core_->flush(*conn_);
    core_->wake();
}

std::int64_t Stream::id() const { return state_->id; }

// A call that is already waiting keeps the deadline it started with; the new one applies to later
// calls.
void Stream::set_deadline(Deadline deadline) {
    std::lock_guard lock(core_->mu);
    state_->deadline = deadline;
}

// Returns as soon as some bytes are there, not when `buf` is full. Zero means the end of the
// stream, so pass a buffer with room, or the two can't be told apart.
Result<std::size_t> Stream::read(std::span<std::uint8_t> buf) {
    std::unique_lock lock(core_->mu);
    auto& s = *state_;
    if (!s.can_read())
        return Error(Code::Network, "this stream only sends");
    bool ready = wait_until(*core_, lock, s.deadline, [&] {
        return !s.rx.empty() || s.fin || s.reset_code || s.read_stopped || conn_->ended();
    });
    // A reset outranks buffered data: bytes that arrived before it are not delivered.
    if (s.reset_code)
        return Error::new_with(Code::Network,
                               "the peer reset the stream (code " + std::to_string(*s.reset_code) + ")");
    // The other endings count only once the buffer is empty, so data received before a FIN, a
    // deadline or the end of the connection is still handed out first.
    if (s.rx.empty()) {
        if (s.fin)
            return std::size_t{0};
        if (!ready)
            return timeout_error();
        if (s.read_stopped)
            return Error(Code::Network, "the stream was stopped");
        return closed_error_of(*conn_);
    }
    auto copied = s.rx.pop(core_->rx_pool, buf.data(), buf.size());
    if (conn_->phase == ConnState::Phase::Open) {
        // Data read makes room: widen the peer's windows by as much. The update rides on the
        // endpoint's next packet; it is sent at once only after a good deal was read or when
        // the reader has caught up, so small reads cost no packet and no wake-up each.
        if (!s.closed)
            ngtcp2_conn_extend_max_stream_offset(conn_->conn, s.id, copied);
        // Connection credit is returned even when the stream itself is closed, because its bytes
        // were counted against the window shared by all streams.
        ngtcp2_conn_extend_max_offset(conn_->conn, copied);
        s.rx_unannounced += copied;
        // With 64 KiB reads and more data waiting, the fourth read brings the count to 262144,
        // which is RX_ANNOUNCE, and sends the update; a read that empties the queue sends it at
        // once.
        if (s.rx_unannounced >= detail::RX_ANNOUNCE || s.rx.empty()) {
            s.rx_unannounced = 0;
            core_->flush(*conn_);
            core_->wake();
        }
    }
    return copied;
}

// Returns once everything is queued, not once it is acknowledged; stopped() waits for that. On an
// error, earlier chunks of the same call may already be queued or sent, and the caller isn't told
// how many.
Result<void> Stream::write(std::span<const std::uint8_t> bytes) {
    std::unique_lock lock(core_->mu);
    auto& s = *state_;
    if (!s.can_write())
        return Error(Code::Network, "this stream only receives");
    while (!bytes.empty()) {
        // TX_CHUNK is also the block size of `tx_pool`, so a chunk always fits the block it is
        // copied into.
        auto n = std::min(bytes.size(), detail::TX_CHUNK);
        // Unacknowledged bytes plus this chunk must fit TX_WINDOW. With full 256 KiB chunks, 15
        // outstanding leave room for one more, making 4 MiB; with 16 outstanding the writer waits
        // until 256 KiB are acknowledged.
        bool ready = wait_until(*core_, lock, s.deadline, [&] {
            return s.tx_end - s.tx_acked + n <= detail::TX_WINDOW || s.stopped_by_peer || s.reset_sent ||
                   conn_->ended();
        });
        // The most telling cause comes first: a peer's stop is reported as such even if the
        // connection has ended too, and the deadline is blamed only when nothing else explains the
        // wait.
        if (s.stopped_by_peer)
            return stopped_error(s);
        if (s.reset_sent || s.fin_wanted)
            return Error(Code::Network, "the stream is finished");
        if (s.closed)
            return Error(Code::Network, "the stream is closed");
        if (conn_->ended())
            return closed_error_of(*conn_);
        if (!ready)
            return timeout_error();
        // The copy is made without the lock, so the endpoint's thread goes on meanwhile. Only
        // this writer adds to the stream, and a stream that ended meanwhile just drops it.
        auto chunk = core_->tx_pool.take();
        // `s` stays valid without the lock because this handle shares ownership of it, and the
        // block belongs to this call alone until it is pushed.
        lock.unlock();
        std::memcpy(chunk.get(), bytes.data(), n);
        lock.lock();
        s.tx.push_back({std::move(chunk), n});
        // Has to grow together with `tx`: the chunks cover the offsets from `tx_base` to `tx_end`,
        // and has_pending() compares `tx_sent` with this end.
        s.tx_end += n;
        bytes = bytes.subspan(n);
        core_->flush(*conn_);
        core_->wake();
    }
    return {};
}

// Marks the end of sending and returns without waiting for the peer; the FIN follows the data
// already queued. A second call is an error, as is one after a reset.
Result<void> Stream::finish() {
    std::lock_guard lock(core_->mu);
    auto& s = *state_;
    if (conn_->ended())
        return closed_error_of(*conn_);
    if (s.stopped_by_peer)
        return stopped_error(s);
    if (s.reset_sent || s.fin_wanted || !s.can_write())
        return Error(Code::Network, "the stream is finished");
    s.fin_wanted = true;
    core_->flush(*conn_);
    core_->wake();
    return {};
}

void Stream::reset(std::uint64_t code) {
    std::lock_guard lock(core_->mu);
    auto& s = *state_;
    if (s.reset_sent || !s.can_write())
        return;
    // Set even when the transport can't be told any more, so later writes fail here. It also makes
    // has_pending() false, so the remaining queued data no longer counts as work to send.
    s.reset_sent = true;
    if (conn_->phase == ConnState::Phase::Open && !s.closed) {
        ngtcp2_conn_shutdown_stream_write(conn_->conn, s.id, code);
        core_->flush(*conn_);
        core_->wake();
    }
    // Wakes a writer waiting for window space and any caller in stopped(), since both watch
    // `reset_sent`.
    core_->cv.notify_all();
}

// Asks the peer to stop sending and discards what is buffered. A second call, or one on a stream
// that only sends, does nothing.
void Stream::stop(std::uint64_t code) {
    std::lock_guard lock(core_->mu);
    auto& s = *state_;
    if (s.read_stopped || !s.can_read())
        return;
    s.read_stopped = true;
    if (conn_->phase == ConnState::Phase::Open && !s.closed) {
        ngtcp2_conn_shutdown_stream_read(conn_->conn, s.id, code);
        // The credit is taken from the size of the queue, so it must come before the queue is
        // cleared below.
        if (!s.rx.empty())
            ngtcp2_conn_extend_max_offset(conn_->conn, s.rx.size());
        core_->flush(*conn_);
        core_->wake();
    }
    // Outside the check above, so the blocks return to the pool even when the connection is
    // already over.
    s.rx.clear(core_->rx_pool);
    core_->cv.notify_all();
}

// Waits until sending is over for whatever reason, under the earlier of the two deadlines. Success
// is no proof of delivery: a stop, a reset or the end of the connection satisfies it too.
Result<void> Stream::stopped(Deadline deadline) {
    std::unique_lock lock(core_->mu);
    auto& s = *state_;
    auto done = [&] {
        // For a stream that only sends, having the FIN sent and all data acknowledged is enough.
        // One that can also read has to be closed in the transport, which needs both directions to
        // end.
        bool acked = s.fin_sent && s.tx_acked >= s.tx_end && (s.closed || !s.can_read());
        return s.closed || acked || s.stopped_by_peer || s.reset_sent || conn_->ended();
    };
    if (!wait_until(*core_, lock, std::min(deadline, s.deadline), done))
        return timeout_error();
    return {};
}

// ---- QuicConnection ----

QuicConnection::QuicConnection(std::shared_ptr<EndpointCore> core, std::shared_ptr<ConnState> conn)
    : core_(std::move(core)), conn_(std::move(conn)) {}

const std::string& QuicConnection::alpn() const { return conn_->alpn; }
const net::EndpointId& QuicConnection::peer_id() const { return conn_->peer; }
bool QuicConnection::dialled() const { return !conn_->server; }
net::SocketAddr QuicConnection::remote() const { return detail::from_sockaddr(conn_->remote.get()); }

Result<Stream> QuicConnection::open(bool bidi, Deadline deadline) const {
    const auto& core = core_;
    const auto& c = conn_;
    std::unique_lock lock(core->mu);
    std::int64_t id = -1;
    // The predicate does the work: each wake-up tries to open the stream again, so a caller held
    // back by the peer's stream limit succeeds once that is raised. The wait ends at the first
    // success, so at most one stream is opened.
    bool ready = wait_until(*core, lock, deadline, [&] {
        if (c->ended() || c->phase != ConnState::Phase::Open)
            return true;
        int rv = bidi ? ngtcp2_conn_open_bidi_stream(c->conn, &id, nullptr)
                      : ngtcp2_conn_open_uni_stream(c->conn, &id, nullptr);
        return rv == 0;
    });
    // The transport's ids are never negative, so -1 still standing means that no stream was
    // opened.
    if (id < 0) {
        if (c->ended() || c->phase != ConnState::Phase::Open)
            return closed_error_of(*c);
        if (!ready)
            return timeout_error();
    }
    auto s = std::make_shared<StreamState>();
    s->id = id;
    s->local = true;
    s->bidi = bidi;
    // Entered in the map under the same lock that opened it, so the endpoint thread can't meet the
    // id without its state. Nothing is sent yet; the peer learns of the stream from its first
    // frame.
    c->streams.emplace(id, s);
    return Stream(core, c, s);
}

// Hands out streams the peer opened, oldest first. Those queued before the connection ended are
// still returned; the closing error comes only when the queue is empty.
Result<Stream> QuicConnection::take(bool bidi, Deadline deadline) const {
    const auto& core = core_;
    const auto& c = conn_;
    std::unique_lock lock(core->mu);
    auto& queue = bidi ? c->bi_in : c->uni_in;
    bool ready = wait_until(*core, lock, deadline, [&] { return !queue.empty() || c->ended(); });
    if (queue.empty())
        return ready ? closed_error_of(*c) : timeout_error();
    auto s = std::move(queue.front());
    queue.pop_front();
    return Stream(core, c, std::move(s));
}

Result<Stream> QuicConnection::open_bi(Deadline deadline) const { return open(true, deadline); }
Result<Stream> QuicConnection::open_uni(Deadline deadline) const { return open(false, deadline); }
Result<Stream> QuicConnection::accept_bi(Deadline deadline) const { return take(true, deadline); }
Result<Stream> QuicConnection::accept_uni(Deadline deadline) const { return take(false, deadline); }

void QuicConnection::close(std::uint64_t code, std::string_view reason) const {
    std::lock_guard lock(core_->mu);
    core_->close_conn(*conn_, code, reason);
    core_->wake();
}

std::optional<wire::CloseReason> QuicConnection::close_reason() const { return conn_->close_reason(); }

// True once the connection has ended, false when the deadline came first.
bool QuicConnection::closed(Deadline deadline) const {
    std::unique_lock lock(core_->mu);
    return wait_until(*core_, lock, deadline, [&] { return conn_->ended(); });
}

WeakQuicConnection QuicConnection::weak() const {
    WeakQuicConnection w;
    w.core_ = core_;
    w.conn_ = conn_;
    return w;
}

// An ended connection counts as gone even while other handles keep its state alive, so callers
// needn't check that separately. It can still end right after this returns.
std::optional<QuicConnection> WeakQuicConnection::upgrade() const {
    auto core = core_.lock();
    auto conn = conn_.lock();
    if (!core || !conn || conn->ended())
        return std::nullopt;
    return QuicConnection(std::move(core), std::move(conn));
}

// ---- Incoming ----

Incoming::Incoming(std::shared_ptr<EndpointCore> core, std::unique_ptr<detail::Attempt> attempt)
    : core_(std::move(core)), attempt_(std::move(attempt)) {}
Incoming::Incoming(Incoming&&) noexcept = default;
Incoming& Incoming::operator=(Incoming&& other) noexcept {
    if (this != &other) {
        // Has to run before the members are replaced, because the refusal goes out through the old
        // core and needs the old attempt.
        refuse();
        core_ = std::move(other.core_);
        attempt_ = std::move(other.attempt_);
    }
    return *this;
}
Incoming::~Incoming() { refuse(); }

net::SocketAddr Incoming::remote() const { return detail::from_sockaddr(attempt_->remote.get()); }

// Does nothing after accept() or a move, since both take `attempt_` away; that lets the destructor
// call it unconditionally.
void Incoming::refuse() {
    if (!attempt_)
        return;
    std::lock_guard lock(core_->mu);
    ngtcp2_pkt_hd hd;
    // The saved packet is parsed again to recover the header, which holds the ids and version a
    // stateless close must answer with. A closing endpoint stays silent.
    if (!core_->closing && ngtcp2_accept(&hd, attempt_->packet.data(), attempt_->packet.size()) == 0)
        core_->stateless_close(attempt_->remote, hd, NGTCP2_CONNECTION_REFUSED);
    core_->pending.erase(attempt_->dcid_key);
    attempt_.reset();
}

// Turns a queued attempt into a connection by replaying its first packet, and blocks until the
// handshake ends. Taking the attempt out of the handle first means that a failure here sends no
// refusal from the destructor.
Result<QuicConnection> Incoming::accept() {
    KESTRIN_ASSERT(attempt_, "an attempt is accepted once");
    auto attempt = std::move(attempt_);
    auto& core = *core_;
    std::unique_lock lock(core.mu);
    core.pending.erase(attempt->dcid_key);
    if (core.closing)
        return Error(Code::Network, "the endpoint is closed");
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, attempt->packet.data(), attempt->packet.size()) != 0)
        return Error(Code::Network, "not a connection attempt");

    auto c = core.new_conn(true, attempt->remote);
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    core.defaults(settings, params, c->remote);
    // The token points into the saved packet, so `attempt` has to stay alive while the connection
    // is being made.
    settings.token = hd.token;
    // QUIC has the client check both ids after a Retry: the destination id of its very first
    // packet, and the id the Retry gave it, which it now uses as its destination.
    params.original_dcid = attempt->odcid;
    params.retry_scid = hd.dcid;
    params.retry_scid_present = 1;
    params.stateless_reset_token_present = 1;
    auto scid = detail::random_cid();
    // Computed from the id and `reset_secret` alone, so the same token can be made again later
    // without any stored connection state.
    if (ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token, core.reset_secret.data(),
                                                     core.reset_secret.size(), &scid) != 0)
        return Error(Code::Network, "couldn't make a reset token");

    ngtcp2_path path{};
    path.local = {core.local.get(), core.local.len};
    path.remote = {c->remote.get(), c->remote.len};
    auto cb = detail::callbacks(true);
    if (int rv = ngtcp2_conn_server_new(&c->conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params,
                                        nullptr, c.get());
        rv != 0)
        return Error::new_with(Code::Network,
                               std::string("couldn't accept the connection: ") + ngtcp2_strerror(rv));
    auto session = TRY(tls::new_session(*core.identity, true, core.alpns, &c->user));
    c->session = std::move(session);
    ngtcp2_conn_set_tls_native_handle(c->conn, c->session.get());

    // The connection joins the endpoint's list only now that both transport and TLS exist. On the
    // error returns above, ConnState's destructor frees whatever was made.
    core.conns.push_back(c);
    // Both ids must lead here: the client goes on addressing `hd.dcid` until it has seen the id
    // chosen above.
    core.register_cid(*c, detail::cid_key(scid));
    core.register_cid(*c, detail::cid_key(hd.dcid));

    ngtcp2_pkt_info pi{};
    // The packet left the socket when the attempt was queued, so it is fed to the new connection
    // by hand; the flush then sends the reply.
    int rv = ngtcp2_conn_read_pkt(c->conn, &path, &pi, attempt->packet.data(), attempt->packet.size(),
                                  detail::timestamp());
    if (rv != 0)
        core.handle_error(*c, rv);
    else
        core.flush(*c);
    core.wake();

    // No deadline of its own: the wait ends with the handshake or with the connection. It releases
    // `mu`, so the endpoint thread and other callers go on meanwhile.
    wait_until(core, lock, NO_DEADLINE, [&] { return c->handshake_done || c->ended(); });
    if (!c->handshake_done) {
        auto reason = c->close_reason();
        return Error::new_with(Code::Network, !c->failure.empty() ? c->failure
                                              : reason            ? reason->to_string()
                                                                  : std::string("the handshake failed"));
    }
    // The gate gets a connection handle whose methods lock `mu`, as does the close below; holding
    // it here would deadlock.
    lock.unlock();

    QuicConnection conn(core_, c);
    if (core.gate) {
        if (auto refusal = core.gate(conn)) {
            conn.close(refusal->code, refusal->reason);
            return Error::new_with(Code::Network, "refused: " + refusal->reason);
        }
    }
    return conn;
}

// ---- Endpoint ----

Endpoint::Endpoint(std::shared_ptr<EndpointCore> core) : core_(std::move(core)) {}
Endpoint::Endpoint(Endpoint&&) noexcept = default;
Endpoint& Endpoint::operator=(Endpoint&& other) noexcept {
    if (this != &other) {
        // Closes the endpoint held so far, joining its thread, before its core is let go.
        close();
        core_ = std::move(other.core_);
    }
    return *this;
}
Endpoint::~Endpoint() { close(); }

// Sets up identity, secrets and socket in turn, and starts the thread last. No lock is needed
// until then, because nothing else can see the core.
Result<Endpoint> Endpoint::bind(Config config) {
    auto core = std::make_shared<EndpointCore>();
    core->id = config.key.public_key();
    core->alpns = std::move(config.alpns);
    core->max_bidi = config.max_bidi_streams;
    core->max_uni = config.max_uni_streams;
    core->timings = config.timings;
    core->loopback_datagrams = config.loopback_datagrams;
    core->gate = std::move(config.gate);
    core->identity = TRY(tls::Identity::make(config.key));
    detail::random_bytes(core->secret.data(), core->secret.size());
    // Derived from the node key, so a node restarted with its key can end the connections its
    // previous run held; a keyed hash with a context of its own never reveals the key.
    static constexpr std::string_view RESET_CONTEXT = "kestrin quic stateless reset v1";
    auto key_bytes = config.key.bytes();
    crypto_generichash(core->reset_secret.data(), core->reset_secret.size(),
                       reinterpret_cast<const unsigned char*>(RESET_CONTEXT.data()), RESET_CONTEXT.size(),
                       key_bytes.data(), key_bytes.size());

    auto addr = detail::to_sockaddr(config.bind);
    core->fd = Fd(::socket(addr.get()->sa_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!core->fd.valid())
        return Error::new_with(Code::Network, std::strerror(errno));
    int size = 4 << 20; // room for bursts of a large frame
    ::setsockopt(core->fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(core->fd.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Lets a socket bound to the IPv6 wildcard address take IPv4 peers too, seen as mapped
    // addresses (::ffff:a.b.c.d). It has to be set before bind.
    if (addr.get()->sa_family == AF_INET6) {
        int off = 0;
        ::setsockopt(core->fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(core->fd.get(), addr.get(), addr.len) != 0)
        return Error::new_with(Code::Network, config.bind.to_string() + ": " + std::strerror(errno));
    // The length goes in as the capacity and comes back as the real size. Asking the kernel
    // matters when the configured port is 0, as only it knows the port it picked.
    core->local.len = sizeof core->local.storage;
    if (::getsockname(core->fd.get(), core->local.get(), &core->local.len) != 0)
        return Error::new_with(Code::Network, std::strerror(errno));
    core->local_addr = detail::from_sockaddr(core->local.get());
    core->wake_fd = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!core->wake_fd.valid())
        return Error::new_with(Code::Network, std::strerror(errno));
    try {
        // The thread holds a plain pointer, so it doesn't keep the core alive. That works because
        // Endpoint joins it in close(), which its destructor and move assignment call before
        // releasing the core.
        core->io = std::thread([raw = core.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return Error::new_with(Code::Io, e.what());
    }
    return Endpoint(std::move(core));
}

net::EndpointId Endpoint::id() const { return core_->id; }
net::SocketAddr Endpoint::local_addr() const { return core_->local_addr; }

Result<QuicConnection> Endpoint::connect(const net::SocketAddr& addr, const net::EndpointId& peer,
                                         std::string_view alpn, Deadline deadline) const {
    auto& core = *core_;
    std::unique_lock lock(core.mu);
    if (core.closing)
        return Error(Code::Network, "the endpoint is closed");
    auto remote = detail::to_sockaddr(addr);
    // One socket serves one address family, so an IPv6 endpoint can dial an IPv4 peer only through
    // its mapped IPv6 form.
    if (remote.get()->sa_family != core.local.get()->sa_family)
        return Error::new_with(Code::Network,
                               addr.to_string() + " can't be reached from " + core.local_addr.to_string());
    auto c = core.new_conn(false, remote);
    c->user.expected_peer = peer;

    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    core.defaults(settings, params, c->remote);

    auto scid = detail::random_cid();
    // Only a random first destination, as QUIC requires; the server's replies bring the id used
    // afterwards. So just `scid`, to which replies are addressed, is registered below.
    auto dcid = detail::random_cid();
    ngtcp2_path path{};
    path.local = {core.local.get(), core.local.len};
    path.remote = {c->remote.get(), c->remote.len};
    auto cb = detail::callbacks(false);
    if (int rv = ngtcp2_conn_client_new(&c->conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                                        &params, nullptr, c.get());
        rv != 0)
        return Error::new_with(Code::Network, std::string("couldn't dial: ") + ngtcp2_strerror(rv));
    std::string alpn_text(alpn);
    auto session = TRY(tls::new_session(*core.identity, false, std::span(&alpn_text, 1), &c->user));
    c->session = std::move(session);
    ngtcp2_conn_set_tls_native_handle(c->conn, c->session.get());
    // Zero leaves keep-alives off. Only the dialling side sets one; accept() doesn't.
    if (core.timings.keep_alive.count() > 0)
        ngtcp2_conn_set_keep_alive_timeout(c->conn, detail::ns(core.timings.keep_alive));

    core.conns.push_back(c);
    core.register_cid(*c, detail::cid_key(scid));
    core.flush(*c);
    core.wake();

    bool ready = wait_until(core, lock, deadline, [&] { return c->handshake_done || c->ended(); });
    if (!ready) {
        // No handle is returned that could close this connection later, so the endpoint has to let
        // go of it here.
        core.retire(*c);
        return Error(Code::Timeout, "the handshake didn't finish in time");
    }
    if (!c->handshake_done) {
        auto reason = c->close_reason();
        return Error::new_with(Code::Network, !c->failure.empty() ? c->failure
                                              : reason            ? reason->to_string()
                                                                  : std::string("the handshake failed"));
    }
    return QuicConnection(core_, c);
}

// Only hands over the attempt; the handshake runs in Incoming::accept(), so a slow peer needn't
// hold up the loop that calls this. Closing wins over queued attempts, and is the one case that
// returns nothing.
std::optional<Incoming> Endpoint::accept() const {
    auto& core = *core_;
    std::unique_lock lock(core.mu);
    core.cv.wait(lock, [&] { return core.closing || !core.attempts.empty(); });
    if (core.closing)
        return std::nullopt;
    auto a = std::move(core.attempts.front());
    core.attempts.pop_front();
    return Incoming(core_, std::move(a));
}

// Does nothing on a moved-from endpoint or when the thread has already been joined, so an explicit
// close followed by the destructor is fine.
void Endpoint::close(std::chrono::milliseconds) {
    if (!core_)
        return;
    auto& core = *core_;
    {
        std::lock_guard lock(core.mu);
        if (core.closing && !core.io.joinable())
            return;
        // Each close goes out at once; lingering for late packets is not worth a closing endpoint's time.
        for (auto& c : std::vector(core.conns))
            core.close_conn(*c, wire::CLOSE_OK, "");
        for (auto& c : std::vector(core.conns))
            core.retire(*c);
        core.attempts.clear();
        core.pending.clear();
        // Set under the same lock as the clean-up, so connect() and Incoming::accept() either ran
        // before it or see the endpoint closed. An Incoming still held by a caller then goes
        // without sending a refusal.
        core.closing = true;
        core.cv.notify_all();
        core.wake();
    }
    // Joined without `mu`, which the endpoint thread needs in order to finish; holding it here
    // would deadlock.
    if (core.io.joinable())
        core.io.join();
    std::lock_guard lock(core.mu);
    core.close_fds();
}

} // namespace kestrin_core::hub::endpoint
