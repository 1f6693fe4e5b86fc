#pragma once
// The hub wire protocol: channels, frames and their limits, and the close codes by which a hub
// refuses work. A frame is a 4-byte big-endian length and that many bytes of compact JSON.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::hub::wire {

// What a device sends to pair: the ticket's secret as 32 hexadecimal digits, and its name.
struct PairRequest {
    std::string secret;
    std::string name;
    bool operator==(const PairRequest&) const = default;
};

// The hub's answer to a pairing: its library's id.
struct Paired {
    std::string library_id;
    bool operator==(const Paired&) const = default;
};

using SyncRequest = protocol::SyncRequest;
using SyncResponse = protocol::SyncResponse;

// Pushed by the hub on a device's event stream after each change the device did not cause.
struct Event {
    std::string event; // "changed"
    std::int64_t cursor = 0;
    bool operator==(const Event&) const = default;
};

// ALPN identifiers of the two channels, 14 bytes each.
inline constexpr std::string_view PAIR_ALPN = "kestrin/pair/1";
inline constexpr std::string_view SYNC_ALPN = "kestrin/sync/1";

// The largest body each reader accepts; a body of exactly the limit is accepted.
inline constexpr std::uint32_t PAIR_FRAME_LIMIT = 16384;
inline constexpr std::uint32_t SYNC_FRAME_LIMIT = 134217728;
inline constexpr std::uint32_t EVENT_FRAME_LIMIT = 16384;

// Application close codes and reasons.
inline constexpr std::uint64_t CLOSE_OK = 0;
inline constexpr std::uint64_t CLOSE_UNKNOWN_PROTOCOL = 400;
inline constexpr std::uint64_t CLOSE_FORBIDDEN = 403;
inline constexpr std::uint64_t CLOSE_BUSY = 503;
inline constexpr std::string_view REASON_PAIRED = "paired";
inline constexpr std::string_view REASON_RETRYING = "retrying";
inline constexpr std::string_view REASON_UNKNOWN_PROTOCOL = "unknown protocol";
inline constexpr std::string_view REASON_NOT_PAIRED = "not a paired device";
inline constexpr std::string_view REASON_DEVICE_REMOVED = "device removed";
inline constexpr std::string_view REASON_TOO_MANY_PAIRINGS = "too many pairings";
inline constexpr std::string_view REASON_TOO_MANY_CONNECTIONS = "too many connections";
inline constexpr std::string_view REASON_TOO_MANY_FROM_DEVICE = "too many connections from this device";

// The receiving half of a stream, as the transport offers it.
class RecvStream {
  public:
    virtual ~RecvStream() = default;
    // Reads what has arrived, at most buf.size() bytes; 0 at the end of the stream. Failures are
    // `network` errors carrying the stream's text. Implementations retry interrupted reads.
    virtual Result<std::size_t> read(std::span<std::uint8_t> buf) = 0;
};

// The sending half of a stream.
class SendStream {
  public:
    virtual ~SendStream() = default;
    // Writes all of `bytes`; failures are `network` errors carrying the stream's text.
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    // Ends the sending side; failures are `network` errors carrying the stream's text.
    virtual Result<void> finish() = 0;
};

// Frame bodies: each record as compact JSON with its keys in field order.
std::string body(const PairRequest& request);
std::string body(const Paired& paired);
std::string body(const Event& event);
std::string body(const SyncRequest& request);
std::string body(const SyncResponse& response);
// The error answer: {"error":{"code":...,"message":...}}.
std::string error_body(const Error& error);

// The hub reads a request straight from its frame's bytes; a body that isn't the record is
// `bad_request` with the JSON reader's message.
Result<PairRequest> read_pair_request(std::string_view body);
Result<SyncRequest> read_sync_request(std::string_view body);

// The device reads an answer frame (nothing when the stream ended first) through a parsed JSON
// value: "the stream ended early" is `network`; a body that isn't one JSON value is
// `bad_request`; an error answer is the hub's error exactly as sent; anything that doesn't
// decode is `bad_response`.
Result<Paired> read_paired(std::optional<std::string_view> body);
Result<SyncResponse> read_sync_response(std::optional<std::string_view> body);
// An event frame; nothing for a frame that isn't an `Event`.
std::optional<Event> read_event(std::string_view body);

// A frame's body: bytes in one block that grows as they arrive. The block is resized in place
// where the allocator can (large blocks are remapped, not copied), so a large frame costs about
// its own size in memory rather than the sum of every doubling. Read it as a string_view.
class FrameBody {
  public:
    FrameBody() = default;
    FrameBody(FrameBody&& other) noexcept;
    FrameBody& operator=(FrameBody&& other) noexcept;
    ~FrameBody();

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_ ? data_ : "", size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    friend bool operator==(const FrameBody& a, std::string_view b) { return a.view() == b; }

    // Adds bytes, growing the block to at least twice its size but never beyond `most`.
    void append(const std::uint8_t* bytes, std::size_t n, std::size_t most);
    // Free space after the bytes, for a reader to fill and then `commit`: up to `n` bytes, and
    // never more than the bytes already held or a first step of 16 KiB, so the block follows
    // what arrived rather than what was announced.
    std::span<std::uint8_t> room(std::size_t n);
    void commit(std::size_t n) { size_ += n; }

  private:
    void grow(std::size_t to);
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads one frame from bytes pushed in as they arrive, for transports that deliver data in
// events. The length prefix is only a claim: the limit is checked before anything is buffered,
// and the body grows with the bytes that actually arrived, never with the claimed length.
class FrameReader {
  public:
    explicit FrameReader(std::uint32_t limit) : limit_(limit) {}

    // Takes bytes; returns how many belong to this frame (the rest belong to the next one).
    // Fails with `too_large` as soon as the length is known to be over the limit.
    Result<std::size_t> feed(std::span<const std::uint8_t> bytes);
    // How many more bytes this frame needs (the length's while it is incomplete, then the body's).
    std::size_t wanted() const { return header_len_ < 4 ? 4 - header_len_ : length_ - body_.size(); }
    // Whether the length has arrived and was within the limit.
    bool header_done() const { return header_len_ == 4; }
    // Whether a whole frame has been read; its body is then in body().
    bool complete() const { return header_len_ == 4 && body_.size() == length_; }
    FrameBody& body() { return body_; }
    // For a reader that reads straight into the body once the length is known: where the next
    // bytes go, and how many of them came.
    std::span<std::uint8_t> room() { return body_.room(length_ - body_.size()); }
    void filled(std::size_t n) { body_.commit(n); }
    // The stream ended: nothing when not even the length had arrived, the body when the frame is
    // complete, and a `network` error when it ended inside the body.
    Result<std::optional<FrameBody>> finish();

  private:
    std::uint32_t limit_;
    std::uint8_t header_[4]{};
    std::size_t header_len_ = 0;
    std::uint32_t length_ = 0;
    FrameBody body_;
};

// Reads one frame: nothing when the stream ends before the 4 length bytes, else the body.
// `too_large` when the length is over `limit` (the rest of the frame is left unread), `network`
// when the stream fails or ends inside the body.
Result<std::optional<FrameBody>> read_frame(RecvStream& stream, std::uint32_t limit);

// Writes the length and then the body, as two writes. A body of 2^32 bytes or more is refused
// with invalid_params "frame too large" and nothing is written. The stream is not finished.
Result<void> write_frame(SendStream& stream, std::string_view body);

// The requester's half of one exchange on a fresh bidirectional stream: writes the request
// frame, finishes the sending side and reads the answer frame (nothing when the stream ended
// first). The answer is then read with read_paired or read_sync_response.
Result<std::optional<FrameBody>> exchange(SendStream& send, RecvStream& recv, std::string_view request_body,
                                          std::uint32_t answer_limit);

// Why a connection closed, as the endpoint layer reports it.
struct CloseReason {
    enum class Kind : std::uint8_t {
        ApplicationClosed, // the peer closed it with a code and a reason
        LocallyClosed,     // this side closed it
        Lost,              // timed out, reset, or lost for another reason
    };
    Kind kind = Kind::Lost;
    std::uint64_t code = 0;
    std::string reason;
    std::string text; // the endpoint's own words for a lost connection

    // The endpoint's text for this close, as "lost the hub: " quotes it.
    std::string to_string() const;
};

// The error a device reports for an exchange that failed because its connection closed:
// 403 → unauthorized, 503 → busy, anything else → network "lost the hub: ...".
Error closed_error(const CloseReason& reason);

} // namespace kestrin_core::hub::wire
