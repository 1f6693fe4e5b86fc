#pragma once
// The peer-to-peer endpoint: QUIC over one UDP socket, with TLS in which every node proves itself
// by its Ed25519 node key. A dialling side names the key it expects; an accepting side learns the
// peer's key from the handshake. Direct addresses only: no relays, no hole punching.
//
// All calls block the calling thread; the endpoint runs its packets and timers on a thread of its
// own. Handles (connections, streams) are cheap to copy or move and stay safe to use after the
// endpoint has closed: their operations then fail.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/hub/hub.hpp"
#include "core/hub/wire.hpp"
#include "core/net/addr.hpp"

namespace kestrin_core::hub::endpoint {

using Clock = std::chrono::steady_clock;
// When a blocking call gives up with a `timeout` error; the default never comes.
using Deadline = Clock::time_point;
inline constexpr Deadline NO_DEADLINE = Deadline::max();
inline Deadline after(Clock::duration d) { return Clock::now() + d; }

namespace detail {
struct EndpointCore;
struct ConnState;
struct StreamState;
struct Attempt;
} // namespace detail

// Durations of the transport; tests shorten them.
struct Timings {
    std::chrono::milliseconds handshake{10'000}; // one handshake, either side
    std::chrono::milliseconds idle{30'000};      // a connection that hears nothing for this long is lost
    std::chrono::milliseconds keep_alive{0};     // pings on dialled connections when not zero
};

// How an accepting side turns a connection away: an application close code and reason.
struct Refusal {
    std::uint64_t code = 0;
    std::string reason;
};

class QuicConnection;
// Runs after each handshake the endpoint accepted, before the connection is handed out, on the
// thread that accepts. The connection's ALPN and peer id are those the handshake authenticated.
using Gate = std::function<std::optional<Refusal>(const QuicConnection&)>;

struct Config {
    SecretKey key;
    net::SocketAddr bind;                 // port 0 picks a free one
    std::vector<std::string> alpns;       // offered to dialling peers; empty for an endpoint that only dials
    std::uint64_t max_bidi_streams = 100; // streams a peer may have open at once, in each direction kind
    std::uint64_t max_uni_streams = 100;
    Timings timings;
    Gate gate;
    // After the handshake, a peer on this machine is sent datagrams of the loopback's size
    // rather than the size any network path carries.
    bool loopback_datagrams = true;
};

// One QUIC stream. A stream the peer opened one-way can only be read; one this side opened
// one-way can only be written.
class Stream final : public wire::RecvStream, public wire::SendStream {
  public:
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    // Dropping a stream finishes what was written unless it was reset, and stops the peer's
    // sending if it was not read to the end.
    ~Stream() override;

    std::int64_t id() const;

    // Blocks until data arrives; 0 at the end of the stream. A reset stream, a closed connection
    // or a passed deadline is an error (`network`, `timeout`).
    Result<std::size_t> read(std::span<std::uint8_t> buf) override;
    // Blocks while too much written data waits for the peer to take it.
    Result<void> write(std::span<const std::uint8_t> bytes) override;
    Result<void> finish() override;
    // Abandons sending with an application error code.
    void reset(std::uint64_t code);
    // Asks the peer to stop sending, with an application error code.
    void stop(std::uint64_t code);
    // Waits until the peer has acknowledged everything written and the finish, or stopped or
    // reset the stream, or the connection ended.
    Result<void> stopped(Deadline deadline);
    // Later blocking calls on this stream fail with `timeout` once the deadline has passed.
    void set_deadline(Deadline deadline);

  private:
    friend class QuicConnection;
    Stream(std::shared_ptr<detail::EndpointCore> core, std::shared_ptr<detail::ConnState> conn,
           std::shared_ptr<detail::StreamState> state);
    std::shared_ptr<detail::EndpointCore> core_;
    std::shared_ptr<detail::ConnState> conn_;
    std::shared_ptr<detail::StreamState> state_;
};

class WeakQuicConnection;

class QuicConnection {
  public:
    // The ALPN the handshake settled on, empty when the peer offered none this side knows.
    const std::string& alpn() const;
    // The peer's endpoint id, from the certificate its handshake was signed with.
    const net::EndpointId& peer_id() const;
    // Whether this side dialled the connection.
    bool dialled() const;
    net::SocketAddr remote() const;

    Result<Stream> open_bi(Deadline deadline = NO_DEADLINE) const;
    Result<Stream> open_uni(Deadline deadline = NO_DEADLINE) const;
    Result<Stream> accept_bi(Deadline deadline = NO_DEADLINE) const;
    Result<Stream> accept_uni(Deadline deadline = NO_DEADLINE) const;

    // Closes with an application code and reason; later calls do nothing.
    void close(std::uint64_t code, std::string_view reason) const;
    // Why the connection ended, once it has.
    std::optional<wire::CloseReason> close_reason() const;
    // Waits until the connection has ended; false when the deadline came first.
    bool closed(Deadline deadline) const;

    WeakQuicConnection weak() const;

  private:
    friend class Endpoint;
    friend class Incoming;
    friend class WeakQuicConnection;
    QuicConnection(std::shared_ptr<detail::EndpointCore> core, std::shared_ptr<detail::ConnState> conn);
    Result<Stream> open(bool bidi, Deadline deadline) const;
    Result<Stream> take(bool bidi, Deadline deadline) const;
    std::shared_ptr<detail::EndpointCore> core_;
    std::shared_ptr<detail::ConnState> conn_;
};

// A handle that does not keep a connection alive.
class WeakQuicConnection {
  public:
    // The connection while it is alive and has no close reason.
    std::optional<QuicConnection> upgrade() const;

  private:
    friend class QuicConnection;
    std::weak_ptr<detail::EndpointCore> core_;
    std::weak_ptr<detail::ConnState> conn_;
};

// A connection attempt whose address the endpoint has validated with a retry.
class Incoming {
  public:
    Incoming(Incoming&&) noexcept;
    Incoming& operator=(Incoming&&) noexcept;
    ~Incoming(); // refuses the attempt unless it was accepted

    net::SocketAddr remote() const;
    // Completes the handshake and runs the gate. Fails when the handshake fails or times out,
    // or when the gate refused the connection (which is then closed with the gate's code).
    Result<QuicConnection> accept();
    // Turns the attempt away with a connection-refused close.
    void refuse();

  private:
    friend class Endpoint;
    Incoming(std::shared_ptr<detail::EndpointCore> core, std::unique_ptr<detail::Attempt> attempt);
    std::shared_ptr<detail::EndpointCore> core_;
    std::unique_ptr<detail::Attempt> attempt_;
};

class Endpoint {
  public:
    // Binds the UDP socket and starts the endpoint's thread. `network` when the socket or the
    // node's certificate cannot be set up.
    static Result<Endpoint> bind(Config config);
    Endpoint(Endpoint&&) noexcept;
    Endpoint& operator=(Endpoint&&) noexcept;
    ~Endpoint(); // closes with a 2-second wait

    net::EndpointId id() const;
    net::SocketAddr local_addr() const;

    // Dials `addr` expecting the node `peer`, offering `alpn`. Returns once the handshake is done
    // and the peer proved it holds that key. `timeout` when the deadline comes first; `network`
    // for every other failure.
    Result<QuicConnection> connect(const net::SocketAddr& addr, const net::EndpointId& peer,
                                   std::string_view alpn, Deadline deadline) const;
    // The next validated connection attempt; nothing once the endpoint is closed.
    std::optional<Incoming> accept() const;
    // Closes every connection with code 0, stops the endpoint's thread and closes the socket,
    // so the port can be bound again as soon as this returns, even while handles to the
    // endpoint's connections live on. Pending and later calls fail.
    void close(std::chrono::milliseconds wait = std::chrono::seconds(2));

  private:
    explicit Endpoint(std::shared_ptr<detail::EndpointCore> core);
    std::shared_ptr<detail::EndpointCore> core_;
};

} // namespace kestrin_core::hub::endpoint
