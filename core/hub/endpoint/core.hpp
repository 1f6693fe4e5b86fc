#pragma once
// The engine under the endpoint's handles: connection and stream state, and the endpoint thread
// that feeds datagrams and timers to ngtcp2. Internal to the endpoint layer; everything here is
// guarded by Core::mu unless a comment says otherwise.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/endpoint/tls.hpp"

namespace kestrin_core::hub::endpoint::detail {

inline constexpr std::size_t CID_LEN = 18;
inline constexpr std::size_t MAX_ATTEMPTS = 256;    // validated attempts waiting for accept
inline constexpr std::size_t BURST = 64;            // packets one connection sends before others get a turn
inline constexpr std::uint64_t TX_WINDOW = 8 << 20; // written bytes a stream holds before writers wait
inline constexpr std::uint64_t TX_CHUNK = 1 << 20;
inline constexpr std::size_t RX_BUF = 65536;

inline ngtcp2_tstamp timestamp() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}
inline ngtcp2_duration ns(std::chrono::milliseconds d) {
    return static_cast<ngtcp2_duration>(d.count()) * NGTCP2_MILLISECONDS;
}

inline void random_bytes(std::uint8_t* dest, std::size_t len) {
    KESTRIN_ASSERT(gnutls_rnd(GNUTLS_RND_RANDOM, dest, len) == 0, "the random source works");
}

inline std::string cid_key(const std::uint8_t* data, std::size_t len) {
    return std::string(reinterpret_cast<const char*>(data), len);
}
inline std::string cid_key(const ngtcp2_cid& cid) { return cid_key(cid.data, cid.datalen); }

inline ngtcp2_cid random_cid() {
    ngtcp2_cid cid{};
    cid.datalen = CID_LEN;
    random_bytes(cid.data, CID_LEN);
    return cid;
}

struct SockAddr {
    sockaddr_storage storage{};
    socklen_t len = 0;
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline SockAddr to_sockaddr(const SocketAddr& a) {
    SockAddr out;
    if (a.family == SocketAddr::Family::V4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(a.port);
        std::memcpy(&in->sin_addr, a.ip.data(), 4);
        out.len = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(a.port);
        in6->sin6_flowinfo = htonl(a.flowinfo);
        in6->sin6_scope_id = a.scope_id;
        std::memcpy(&in6->sin6_addr, a.ip.data(), 16);
        out.len = sizeof(sockaddr_in6);
    }
    return out;
}

inline SocketAddr from_sockaddr(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        std::array<std::uint8_t, 4> ip{};
        std::memcpy(ip.data(), &in->sin_addr, 4);
        return SocketAddr::v4(ip, ntohs(in->sin_port));
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6->sin6_addr, 16);
    return SocketAddr::v6(ip, ntohs(in6->sin6_port), ntohl(in6->sin6_flowinfo), in6->sin6_scope_id);
}

struct StreamState {
    std::int64_t id = 0;
    bool local = false;
    bool bidi = false;
    bool can_read() const { return bidi || !local; }
    bool can_write() const { return bidi || local; }

    // Receiving: data in arrival order, consumed from the front.
    std::deque<std::string> rx;
    std::size_t rx_off = 0;
    std::size_t rx_bytes = 0;
    bool fin = false;
    std::optional<std::uint64_t> reset_code;
    bool read_stopped = false;

    // Sending: chunks from stream offset tx_base on, kept until the peer acknowledges them.
    std::deque<std::string> tx;
    std::uint64_t tx_base = 0;
    std::uint64_t tx_sent = 0;
    std::uint64_t tx_end = 0;
    std::uint64_t tx_acked = 0;
    bool fin_wanted = false;
    bool fin_sent = false;
    bool reset_sent = false;
    bool stopped_by_peer = false;
    std::optional<std::uint64_t> stop_code; // when the transport told it
    bool blocked = false;

    bool closed = false;  // the transport has forgotten the stream
    bool dropped = false; // no handle reads it any more
    Deadline deadline = NO_DEADLINE;

    bool has_pending() const {
        return !closed && !reset_sent && !stopped_by_peer && (tx_sent < tx_end || (fin_wanted && !fin_sent));
    }
};

struct ConnState {
    enum class Phase : std::uint8_t { Open, Closing, Draining, Done };

    Core* core = nullptr;
    tls::SessionUser user;
    tls::Session session;
    ngtcp2_conn* conn = nullptr;
    bool server = false;
    SockAddr remote;
    Phase phase = Phase::Open;
    Clock::time_point linger_until{};
    std::vector<std::uint8_t> close_packet;
    bool handshake_done = false;
    bool more = false; // stopped sending after a burst; the endpoint thread goes on soon
    std::string alpn;
    EndpointId peer{};
    std::string failure; // why the handshake failed, in this side's words

    mutable std::mutex reason_mu; // alone, so that gates may ask without the endpoint's lock
    std::optional<wire::CloseReason> reason;

    std::map<std::int64_t, std::shared_ptr<StreamState>> streams;
    std::deque<std::shared_ptr<StreamState>> bi_in, uni_in;
    std::vector<std::string> cids;

    ConnState() = default;
    ConnState(const ConnState&) = delete;
    ~ConnState() {
        if (conn)
            ngtcp2_conn_del(conn);
    }

    std::optional<wire::CloseReason> close_reason() const {
        std::lock_guard lock(reason_mu);
        return reason;
    }
    void set_reason(wire::CloseReason r) {
        std::lock_guard lock(reason_mu);
        if (!reason)
            reason = std::move(r);
    }
    bool ended() const {
        std::lock_guard lock(reason_mu);
        return reason.has_value();
    }
};

struct Attempt {
    std::vector<std::uint8_t> packet;
    SockAddr remote;
    ngtcp2_cid odcid{};
    std::string dcid_key;
};

struct Core {
    std::mutex mu;
    std::condition_variable cv;
    int fd = -1;
    int wake_fd = -1;
    SockAddr local;
    SocketAddr local_addr;
    EndpointId id{};
    std::vector<std::string> alpns;
    std::uint64_t max_bidi = 0, max_uni = 0;
    Timings timings;
    Gate gate;
    std::shared_ptr<tls::Identity> identity;
    std::array<std::uint8_t, 32> secret{}; // keys retry and stateless-reset tokens

    std::unordered_map<std::string, std::shared_ptr<ConnState>> by_cid;
    std::vector<std::shared_ptr<ConnState>> conns;
    std::deque<std::unique_ptr<Attempt>> attempts;
    std::unordered_set<std::string> pending;
    bool closing = false;
    std::thread io;
    std::array<std::uint8_t, RX_BUF> rxbuf{};
    std::array<std::uint8_t, RX_BUF> txbuf{};

    ~Core() {
        if (fd >= 0)
            ::close(fd);
        if (wake_fd >= 0)
            ::close(wake_fd);
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    void send(const SockAddr& to, const std::uint8_t* data, std::size_t len) {
        // A full socket buffer drops the packet; QUIC's loss recovery sends it again.
        [[maybe_unused]] auto n = ::sendto(fd, data, len, MSG_DONTWAIT, to.get(), to.len);
    }

    // Connection plumbing, all under `mu`.
    std::shared_ptr<ConnState> new_conn(bool server, const SockAddr& remote);
    void register_cid(ConnState& c, const std::string& key);
    void flush(ConnState& c);
    void handle_error(ConnState& c, int rv);
    void close_conn(ConnState& c, std::uint64_t code, std::string_view reason);
    void retire(ConnState& c);
    void end_with(ConnState& c, wire::CloseReason reason, bool linger);
    void on_packet(const SockAddr& from, std::size_t len);
    void on_new_attempt(const SockAddr& from, const std::uint8_t* data, std::size_t len);
    void stateless_close(const SockAddr& to, const ngtcp2_pkt_hd& hd, std::uint64_t code);
    // The transport settings every connection starts from.
    void defaults(ngtcp2_settings& settings, ngtcp2_transport_params& params) const;
    void run();
};

ngtcp2_callbacks callbacks(bool server);

} // namespace kestrin_core::hub::endpoint::detail
