#pragma once
// How hubs are addressed: socket addresses, endpoint ids, the system's own hub address record
// `HubAddr`, and the endpoint layer's address `EndpointAddr` that the QUIC layer dials.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin_core::net {

// An IPv4 or IPv6 address with a port. Orders like the endpoint layer's address sets:
// IPv4 before IPv6, then by address, port, flow information and scope id.
struct SocketAddr {
    enum class Family : std::uint8_t { V4, V6 };

    Family family = Family::V4;
    std::array<std::uint8_t, 16> ip{}; // network order; IPv4 uses the first 4 bytes
    std::uint16_t port = 0;
    std::uint32_t flowinfo = 0; // IPv6 only
    std::uint32_t scope_id = 0; // IPv6 only

    static SocketAddr v4(std::array<std::uint8_t, 4> ip, std::uint16_t port);
    static SocketAddr v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port,
                         std::uint32_t flowinfo = 0, std::uint32_t scope_id = 0);

    // "1.2.3.4:80", or "[2001:db8::1]:443" with the address compressed as RFC 5952 asks and
    // "%scope" inside the brackets when the scope id is not 0.
    std::string to_string() const;
    // The inverse of to_string; a scope must be a decimal number. Nothing for anything else.
    static std::optional<SocketAddr> parse(std::string_view text);

    auto operator<=>(const SocketAddr&) const = default;
};

// A node's public key, the id by which hubs and devices know each other.
using EndpointId = std::array<std::uint8_t, 32>;

// How a hub is reached, as tickets carry it and the store keeps it.
struct HubAddr {
    std::string id; // the hub's endpoint id, 64 lower-case hexadecimal digits
    std::optional<std::string> relay_url;
    std::vector<SocketAddr> direct_addrs;

    bool operator==(const HubAddr&) const = default;
};

// The endpoint layer's address of a node: its id and a sorted set of transport addresses,
// relays before IP addresses.
struct EndpointAddr {
    struct Relay {
        std::string url;
        auto operator<=>(const Relay&) const = default;
    };
    using Transport = std::variant<Relay, SocketAddr>;

    EndpointId id{};
    std::vector<Transport> addrs; // sorted, without duplicates

    // Adds a transport address, keeping the set sorted and free of duplicates.
    void insert(Transport addr);
    bool operator==(const EndpointAddr&) const = default;
};

} // namespace kestrin_core::net
