#pragma once
// The node's identity and network choice: the secret node key kept in the home folder, the
// network the peer-to-peer endpoint uses, hexadecimal text, the default device name, and the
// conversions between the system's hub address and the endpoint layer's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/net/addr.hpp"

namespace kestrin_core::hub {

// The node key file in the home folder; every part of the system loads the key from here.
inline constexpr std::string_view NODE_KEY_FILE = "node.key";

// A 32-byte Ed25519 secret key (the seed form). Every copy is overwritten with zeros when it is
// released.
class SecretKey {
  public:
    static constexpr std::size_t SIZE = 32;

    explicit SecretKey(std::span<const std::uint8_t, SIZE> bytes);
    SecretKey(const SecretKey& other);
    SecretKey& operator=(const SecretKey& other);
    ~SecretKey();

    // A key from the system's random source.
    static SecretKey generate();

    std::span<const std::uint8_t, SIZE> bytes() const { return bytes_; }
    // The public half: the node's endpoint id.
    net::EndpointId public_key() const;

  private:
    std::array<std::uint8_t, SIZE> bytes_;
};

// The network choice of the peer-to-peer endpoint.
struct Net {
    enum class Kind : std::uint8_t {
        Default, // the endpoint layer's default relays and address lookup
        Local,   // this machine only: no relays, bound to 127.0.0.1
        Relay,   // one custom relay server
    };

    Kind kind = Kind::Default;
    std::string relay_url; // Relay only, trimmed

    // KESTRIN_NET="local" gives Local; else a non-blank KESTRIN_RELAY gives Relay; else Default.
    static Net from_env();
    bool operator==(const Net&) const = default;
};

// Fills `out` from the system's random source.
void fill_random(std::span<std::uint8_t> out);

// The node key file of a home folder.
inline std::filesystem::path node_key_path(const std::filesystem::path& home) { return home / NODE_KEY_FILE; }

// Reads the node key from `path` without ever creating it: nothing when there is no file.
Result<std::optional<SecretKey>> load_key(const std::filesystem::path& path);

// Loads the node key from `path`, creating it on first use. The file is created whole or not at
// all: the key is written to a private temporary file, synced and then linked into place, which
// fails if another caller won the race; that caller's key is then read instead.
Result<SecretKey> load_or_create_key(const std::filesystem::path& path);

// The name a device pairs under when the user gives none: the host name without ".local".
std::string default_device_name();
// The rule of default_device_name applied to the output of `hostname`.
std::string device_name_from_hostname(std::string_view output);

// Whether `text` can serve as a relay URL: an absolute URL with a scheme and something after it,
// without white space or control characters.
bool is_relay_url(std::string_view text);
// The 32 bytes of an endpoint id in text form (64 hexadecimal digits), or nothing.
std::optional<net::EndpointId> parse_endpoint_id(std::string_view text);

// The endpoint layer's address of a hub: invalid_params when the id or the relay URL is bad.
Result<net::EndpointAddr> endpoint_addr(const net::HubAddr& addr);
// The hub address of an endpoint address: the first relay, and every IP address in set order.
net::HubAddr hub_addr(const net::EndpointAddr& addr);

} // namespace kestrin_core::hub
