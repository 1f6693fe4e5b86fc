#include "core/hub/wire.hpp"

#include <algorithm>
#include <array>

namespace kestrin_core::hub::wire {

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
            return Error::new_with("too_large", "a " + std::to_string(length_) + "-byte frame is over the " +
                                                    std::to_string(limit_) + "-byte limit");
    }
    const std::size_t take = std::min<std::size_t>(bytes.size() - used, length_ - body_.size());
    if (take > 0) {
        // Grow with what arrived, never to the claimed length up front.
        const std::size_t need = body_.size() + take;
        if (need > body_.capacity())
            body_.reserve(std::min<std::size_t>(length_, std::max(need, body_.size() * 2)));
        body_.append(reinterpret_cast<const char*>(bytes.data() + used), take);
        used += take;
    }
    return used;
}

Result<std::optional<std::string>> FrameReader::finish() {
    if (header_len_ < 4)
        return std::optional<std::string>();
    if (!complete())
        return Error::new_with("network", "the stream ended inside a frame (" + std::to_string(body_.size()) +
                                              " of " + std::to_string(length_) + " bytes)");
    return std::optional<std::string>(std::move(body_));
}

Result<std::optional<std::string>> read_frame(RecvStream& stream, std::uint32_t limit) {
    FrameReader reader(limit);
    std::array<std::uint8_t, 16384> chunk;
    while (!reader.complete()) {
        // Never ask for more than this frame needs: what follows belongs to the next frame.
        const std::size_t want = std::min(reader.wanted(), chunk.size());
        const std::size_t got = TRY(stream.read(std::span(chunk.data(), want)));
        if (got == 0)
            return reader.finish();
        TRY(reader.feed(std::span(chunk.data(), got)));
    }
    return std::optional<std::string>(std::move(reader.body()));
}

Result<void> write_frame(SendStream& stream, std::string_view body) {
    if (body.size() > 0xFFFFFFFFull)
        return Error::invalid_params("frame too large");
    const auto n = static_cast<std::uint32_t>(body.size());
    const std::uint8_t header[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                    std::uint8_t(n)};
    TRY(stream.write(header));
    return stream.write(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

Result<std::optional<std::string>> exchange(SendStream& send, RecvStream& recv, std::string_view request_body,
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
    if (reason.kind == CloseReason::Kind::ApplicationClosed) {
        if (reason.code == CLOSE_FORBIDDEN)
            return Error("unauthorized", "the hub doesn't know this device (never paired, or removed); pair "
                                         "it again with a new ticket");
        if (reason.code == CLOSE_BUSY)
            return Error("busy", "the hub has too many connections; try again soon");
    }
    return Error::new_with("network", "lost the hub: " + reason.to_string());
}

} // namespace kestrin_core::hub::wire
