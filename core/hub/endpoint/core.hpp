#pragma once
// The engine under the endpoint's handles: connection and stream state, and the endpoint thread
// that feeds datagrams and timers to ngtcp2. Internal to the endpoint layer; everything here is
// guarded by EndpointCore::mu unless a comment says otherwise.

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
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/base.hpp"
#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/endpoint/tls.hpp"

namespace kestrin_core::hub::endpoint::detail {

inline constexpr std::size_t CID_LEN = 18;
inline constexpr std::size_t MAX_ATTEMPTS = 256;    // validated attempts waiting for accept
inline constexpr std::size_t BURST = 64;            // packets one connection sends before others get a turn
inline constexpr std::uint64_t TX_WINDOW = 4 << 20; // written bytes a stream holds before writers wait
inline constexpr std::size_t TX_CHUNK = 256 << 10;  // one block of written data
inline constexpr std::size_t RX_BLOCK = 64 << 10;   // one block of received data
inline constexpr std::size_t SPARE_BYTES = 4 << 20; // kept for reuse by each pool
inline constexpr std::size_t RX_BUF = 65536;
inline constexpr std::size_t LOOPBACK_PAYLOAD = 65000; // under the loopback MTU for IPv4 and IPv6
inline constexpr std::size_t RX_ANNOUNCE = 256 << 10;  // read bytes that send the peer more room at once
// Stateless resets: the largest sent, the smallest (the least random bytes, the first byte among
// them, and the token), and how many may go out in a burst and each second.
inline constexpr std::size_t RESET_MAX = 43;
inline constexpr std::size_t RESET_MIN = NGTCP2_MIN_STATELESS_RESET_RANDLEN + NGTCP2_STATELESS_RESET_TOKENLEN;
inline constexpr double RESET_BURST = 20;
inline constexpr double RESETS_PER_SECOND = 20;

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

inline SockAddr to_sockaddr(const net::SocketAddr& a) {
    SockAddr out;
    if (a.family == net::SocketAddr::Family::V4) {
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

inline net::SocketAddr from_sockaddr(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        std::array<std::uint8_t, 4> ip{};
        std::memcpy(ip.data(), &in->sin_addr, 4);
        return net::SocketAddr::v4(ip, ntohs(in->sin_port));
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6->sin6_addr, 16);
    return net::SocketAddr::v6(ip, ntohs(in6->sin6_port), ntohl(in6->sin6_flowinfo), in6->sin6_scope_id);
}

// Whether an address is on this machine, where datagrams may be as large as the loopback allows.
inline bool is_loopback(const SockAddr& a) {
    if (a.get()->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(a.get())->sin_addr.s_addr) >> 24) == 127;
    const auto& in6 = reinterpret_cast<const sockaddr_in6*>(a.get())->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&in6) || (IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127);
}

// Buffers of one size kept for reuse. A large transfer passes through the same few blocks
// instead of asking the allocator, and so the kernel, for fresh pages all the time.
class BlockPool {
  public:
    using Block = std::unique_ptr<std::uint8_t[]>;
    explicit BlockPool(std::size_t block_size) : size_(block_size) {}
    std::size_t block_size() const { return size_; }
    Block take() {
        if (spare_.empty())
            return std::make_unique_for_overwrite<std::uint8_t[]>(size_);
        auto b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    void give(Block b) {
        if (b && (spare_.size() + 1) * size_ <= SPARE_BYTES)
            spare_.push_back(std::move(b));
    }

  private:
    std::size_t size_;
    std::vector<Block> spare_;
};

// Bytes in arrival order, kept in blocks from a pool.
class ByteQueue {
  public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void push(BlockPool& pool, const std::uint8_t* data, std::size_t len) {
        while (len > 0) {
            if (blocks_.empty() || blocks_.back().len == pool.block_size())
                blocks_.push_back({pool.take(), 0});
            auto& b = blocks_.back();
            auto n = std::min(len, pool.block_size() - b.len);
            std::memcpy(b.data.get() + b.len, data, n);
            b.len += n;
            data += n;
            len -= n;
            size_ += n;
        }
    }
    // Copies up to `len` bytes from the front into `out` and drops them; returns how many.
    std::size_t pop(BlockPool& pool, std::uint8_t* out, std::size_t len) {
        std::size_t copied = 0;
        while (copied < len && !blocks_.empty()) {
            auto& b = blocks_.front();
            auto n = std::min(len - copied, b.len - head_);
            std::memcpy(out + copied, b.data.get() + head_, n);
            copied += n;
            head_ += n;
            if (head_ == b.len) {
                pool.give(std::move(b.data));
                blocks_.pop_front();
                head_ = 0;
            }
        }
        size_ -= copied;
        return copied;
    }
    void clear(BlockPool& pool) {
        for (auto& b : blocks_)
            pool.give(std::move(b.data));
        blocks_.clear();
        head_ = size_ = 0;
    }

  private:
    struct Filled {
        BlockPool::Block data;
        std::size_t len;
    };
    std::deque<Filled> blocks_;
    std::size_t head_ = 0; // read from the front block
    std::size_t size_ = 0;
};

struct StreamState {
    std::int64_t id = 0;
    bool local = false;
    bool bidi = false;
    bool can_read() const { return bidi || !local; }
    bool can_write() const { return bidi || local; }

    // Receiving: data in arrival order, consumed from the front.
    ByteQueue rx;
    std::size_t rx_unannounced = 0; // read since the peer was last sent room
    bool fin = false;
    std::optional<std::uint64_t> reset_code;
    bool read_stopped = false;

    // Sending: chunks from stream offset tx_base on, kept until the peer acknowledges them.
    struct Chunk {
        BlockPool::Block data;
        std::size_t len;
    };
    std::deque<Chunk> tx;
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

    EndpointCore* core = nullptr;
    tls::SessionUser user;
    tls::Session session;
    ngtcp2_conn* conn = nullptr;
    bool server = false;
    SockAddr remote;
    Phase phase = Phase::Open;
    Clock::time_point linger_until{};
    std::vector<std::uint8_t> close_packet;
    bool handshake_done = false;
    bool confirmed = false; // the handshake is confirmed: both sides hold the 1-RTT keys
    bool more = false;      // stopped sending after a burst; the endpoint thread goes on soon
    std::string alpn;
    net::EndpointId peer{};
    std::string failure; // why the handshake failed, in this side's words

    mutable std::mutex reason_mu; // alone, so that gates may ask without the endpoint's lock
    std::optional<wire::CloseReason> reason;

    std::map<std::int64_t, std::shared_ptr<StreamState>> streams;
    std::deque<std::shared_ptr<StreamState>> bi_in, uni_in;
    std::vector<std::string> cids;
    std::vector<std::string> reset_tokens; // the peer's, for the connection ids this side may use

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

struct EndpointCore {
    std::mutex mu;
    std::condition_variable cv;
    Fd fd;
    Fd wake_fd;
    SockAddr local;
    net::SocketAddr local_addr;
    net::EndpointId id{};
    std::vector<std::string> alpns;
    std::uint64_t max_bidi = 0, max_uni = 0;
    Timings timings;
    Gate gate;
    bool loopback_datagrams = true;
    std::shared_ptr<tls::Identity> identity;
    std::array<std::uint8_t, 32> secret{};       // keys retry tokens; new each run
    std::array<std::uint8_t, 32> reset_secret{}; // keys stateless-reset tokens; the same each run
    double reset_budget = RESET_BURST;
    Clock::time_point reset_refilled{};

    std::unordered_map<std::string, std::shared_ptr<ConnState>> by_cid;
    std::unordered_map<std::string, std::shared_ptr<ConnState>> by_reset_token;
    std::vector<std::shared_ptr<ConnState>> conns;
    std::deque<std::unique_ptr<Attempt>> attempts;
    std::unordered_set<std::string> pending;
    bool closing = false;
    bool signalled = false;
    std::thread io;
    std::array<std::uint8_t, RX_BUF> rxbuf{};
    std::array<std::uint8_t, RX_BUF> txbuf{};
    BlockPool rx_pool{RX_BLOCK};
    BlockPool tx_pool{TX_CHUNK};

    // The endpoint's owner calls this once the endpoint thread has stopped: the port is free
    // again at once, however long handles to connections outlive the endpoint. Under `mu`
    // once the thread runs, so no sender sees a descriptor number that was reused meanwhile.
    void close_fds() {
        fd.reset();
        wake_fd.reset();
    }

    // Marks that state blocked callers wait for has changed; `notify` wakes them, once for
    // a whole batch of packets rather than once per packet.
    void signal() { signalled = true; }
    void notify() {
        if (std::exchange(signalled, false))
            cv.notify_all();
    }

    void wake() {
        if (!wake_fd.valid())
            return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd.get(), &one, sizeof one);
    }

    void send(const SockAddr& to, const std::uint8_t* data, std::size_t len) {
        if (!fd.valid())
            return;
        // A full socket buffer drops the packet; QUIC's loss recovery sends it again.
        [[maybe_unused]] auto n = ::sendto(fd.get(), data, len, MSG_DONTWAIT, to.get(), to.len);
    }

    // Connection plumbing, all under `mu`.
    std::shared_ptr<ConnState> new_conn(bool server, const SockAddr& remote);
    void register_cid(ConnState& c, const std::string& key);
    void register_reset_token(ConnState& c, const std::uint8_t* token);
    void forget_reset_token(ConnState& c, const std::uint8_t* token);
    void flush(ConnState& c);
    void handle_error(ConnState& c, int rv);
    void close_conn(ConnState& c, std::uint64_t code, std::string_view reason);
    // Writes and sends a CONNECTION_CLOSE, moving `c` to Closing; false when none could be written.
    bool send_close(ConnState& c, const ngtcp2_connection_close_error& ccerr);
    void retire(ConnState& c);
    void end_with(ConnState& c, wire::CloseReason reason, bool linger);
    void on_packet(const SockAddr& from, std::size_t len);
    void on_new_attempt(const SockAddr& from, const std::uint8_t* data, std::size_t len);
    void stateless_close(const SockAddr& to, const ngtcp2_pkt_hd& hd, std::uint64_t code);
    void on_unknown_short(const SockAddr& from, const ngtcp2_version_cid& vc, std::size_t len);
    // The transport settings every connection starts from.
    void defaults(ngtcp2_settings& settings, ngtcp2_transport_params& params, const SockAddr& remote) const;
    void run();
};

ngtcp2_callbacks callbacks(bool server);

} // namespace kestrin_core::hub::endpoint::detail
