#pragma once
// Pairing tickets: the short text a hub hands out so that a new device can find it and prove once
// that the hub's owner let it in. "zvtkt1" followed by the ticket bytes in unpadded lower-case
// base32: endpoint id (32), secret (16), relay URL length and bytes, then up to 8 direct
// addresses, each tagged 4 or 6.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/net/addr.hpp"

namespace kestrin_core::hub::ticket {

inline constexpr std::string_view PREFIX = "zvtkt1";
inline constexpr std::size_t SECRET_SIZE = 16;
// A ticket carries at most this many direct addresses: the first ones of the hub's list.
inline constexpr std::size_t MAX_DIRECT_ADDRS = 8;

struct Ticket {
    net::HubAddr addr;
    std::array<std::uint8_t, SECRET_SIZE> secret{};

    // The ticket text. invalid_params when the id is not a 32-byte endpoint id or the relay URL
    // is longer than 255 bytes.
    Result<std::string> to_string() const;
    // Reads ticket text, ignoring surrounding white space and letter case. Every malformed text
    // gives the same bad_ticket error, whichever check failed.
    static Result<Ticket> from_str(std::string_view text);

    bool operator==(const Ticket&) const = default;
};

} // namespace kestrin_core::hub::ticket
