/*
 * Moves length-prefixed frames over the two halves of a stream and turns a closed connection into
 * the error a device reports. FrameReader holds the state of one frame: first the length bytes,
 * then a FrameBody that grows as data comes in. A caller can push bytes through feed or, as
 * read_frame does, feed the length alone and then alternate room and filled, so that the body is
 * read into its own block. exchange joins write_frame and read_frame into one request and its
 * answer.
 */
#include "core/hub/wire.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kestrin_core::hub::wire {

FrameBody::FrameBody(FrameBody&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FrameBody& FrameBody::operator=(FrameBody&& other) noexcept {
    // The old block is freed first, so without this test assigning a body to itself would lose its
    // bytes.
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

FrameBody::~FrameBody() { std::free(data_); }

void FrameBody::grow(std::size_t to) {
    // realloc keeps a large block where it is and maps more pages behind it: no copy, and the
    // pages already written aren't touched again.
    auto* block = static_cast<char*>(std::realloc(data_, to));
    // A failed realloc leaves the old block alone, and data_ and capacity_ are set only
    // afterwards, so the body stays valid and its destructor still frees it.
    if (!block)
        throw std::bad_alloc();
    data_ = block;
    capacity_ = to;
}

void FrameBody::append(const std::uint8_t* bytes, std::size_t n, std::size_t most) {
    const std::size_t need = size_ + n;
    // Doubling keeps many small appends cheap. With 10 bytes in a full block, adding 4 with `most`
    // at 100 asks for max(14, min(100, 20)), so 20.
    if (need > capacity_)
        grow(std::max(need, std::min(most, size_ * 2)));
    std::memcpy(data_ + size_, bytes, n);
    size_ = need;
}

std::span<std::uint8_t> FrameBody::room(std::size_t n) {
    constexpr std::size_t FIRST_STEP = 16 << 10;
    // Grows only when the block is full; otherwise the spare part is handed out even if it is
    // shorter than n. For a 100000-byte body whose reads fill each span, the block goes 16384,
    // 32768, 65536, 100000. Growing can move the block, so a span mustn't be kept across calls.
    if (n > 0 && capacity_ == size_)
        grow(size_ + std::min(n, std::max(FIRST_STEP, size_)));
    return {reinterpret_cast<std::uint8_t*>(data_) + size_, std::min(n, capacity_ - size_)};
}

Result<std::size_t> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    std::size_t used = 0;
    if (header_len_ < 4) {
        while (header_len_ < 4 && used < bytes.size())
            header_[header_len_++] = bytes[used++];
        if (header_len_ < 4)
            return used;
        length_ = std::uint32_t(header_[0]) << 24 | std::uint32_t(header_[1]) << 16 |
                  std::uint32_t(header_[2]) << 8 | std::uint32_t(header_[3]);
        if (length_ > limit_)
            return Error::new_with(Code::TooLarge, "a " + std::to_string(length_) +
                                                       "-byte frame is over the " + std::to_string(limit_) +
                                                       "-byte limit");
    }
    // With two length bytes already held and a 5-byte body, a feed of 10 bytes uses 2 and then 5
    // and returns 7. Once the frame is complete this is 0.
    const std::size_t take = std::min<std::size_t>(bytes.size() - used, length_ - body_.size());
    if (take > 0) {
        // Grow with what arrived, never to the claimed length up front.
        body_.append(bytes.data() + used, take, length_);
        used += take;
    }
    return used;
}

Result<std::optional<FrameBody>> FrameReader::finish() {
    if (header_len_ < 4)
        return std::optional<FrameBody>();
    if (!complete())
        return Error::new_with(Code::Network, "the stream ended inside a frame (" +
                                                  std::to_string(body_.size()) + " of " +
                                                  std::to_string(length_) + " bytes)");
    return std::optional<FrameBody>(std::move(body_));
}

Result<std::optional<FrameBody>> read_frame(RecvStream& stream, std::uint32_t limit) {
    FrameReader reader(limit);
    // The length first, checked against the limit before any room is made for the body.
    std::array<std::uint8_t, 4> header;
    // wanted() keeps each read within the length bytes, so no body byte ends up in this small
    // buffer.
    while (!reader.header_done()) {
        const std::size_t got = TRY(stream.read(std::span(header.data(), reader.wanted())));
        if (got == 0)
            return reader.finish();
        TRY(reader.feed(std::span(header.data(), got)));
    }
    // Then the body, read straight into its block. Never more than this frame needs: what
    // follows belongs to the next frame.
    while (!reader.complete()) {
        const std::size_t got = TRY(stream.read(reader.room()));
        if (got == 0)
            return reader.finish();
        reader.filled(got);
    }
    return std::optional<FrameBody>(std::move(reader.body()));
}

Result<void> write_frame(SendStream& stream, std::string_view body) {
    if (body.size() > 0xFFFFFFFFull)
        return Error::invalid_params("frame too large");
    // Big-endian, as feed puts it together: a 300-byte body is announced as 0, 0, 1, 44.
    const auto n = static_cast<std::uint32_t>(body.size());
    const std::uint8_t header[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                    std::uint8_t(n)};
    TRY(stream.write(header));
    return stream.write(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

Result<std::optional<FrameBody>> exchange(SendStream& send, RecvStream& recv, std::string_view request_body,
                                          std::uint32_t answer_limit) {
    TRY(write_frame(send, request_body));
    TRY(send.finish());
    return read_frame(recv, answer_limit);
}

std::string CloseReason::to_string() const {
    switch (kind) {
    case Kind::ApplicationClosed:
        return reason.empty() ? "closed by peer: " + std::to_string(code)
                              : "closed by peer: " + reason + " (code " + std::to_string(code) + ")";
    case Kind::LocallyClosed:
        return "closed";
    case Kind::Lost:
        break;
    }
    return text.empty() ? "connection lost" : text;
}

Error closed_error(const CloseReason& reason) {
    // The code matters only when the peer closed the connection. Other peer codes fall through to
    // the general error: 400 with "unknown protocol" reads "lost the hub: closed by peer: unknown
    // protocol (code 400)".
    if (reason.kind == CloseReason::Kind::ApplicationClosed) {
        if (reason.code == CLOSE_FORBIDDEN)
            return Error(Code::Unauthorized,
                         "the hub doesn't know this device (never paired, or removed); pair "
                         "it again with a new ticket");
        if (reason.code == CLOSE_BUSY)
            return Error(Code::Busy, "the hub has too many connections; try again soon");
    }
    return Error::new_with(Code::Network, "lost the hub: " + reason.to_string());
}

} // namespace kestrin_core::hub::wire
