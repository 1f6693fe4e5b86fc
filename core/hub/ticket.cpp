/*
 * Packs a ticket record into bytes and writes them as prefixed base32, and reads such text back
 * into a record. Ticket::to_string lays the parts out in a fixed order and from_str takes them in
 * that same order, so a change to the layout has to be made in both. Reading goes from the text
 * through base32_decode to a Reader, whose has() must succeed before the matching take(). Stray
 * bits in the last letter and bytes left over after the last address are refused rather than
 * ignored.
 */
#include "core/hub/ticket.hpp"

#include <optional>
#include <vector>

#include "core/base.hpp"
#include "core/hub/hub.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::hub::ticket {

namespace {

constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyz234567";
constexpr std::uint8_t TAG_V4 = 4;
constexpr std::uint8_t TAG_V6 = 6;

Error bad_ticket() { return Error(Code::BadTicket, "that isn't a hub ticket (they start with zvtkt1)"); }

// Collects bytes in a bit buffer and emits a letter for each five bits, high bits first. At most
// four bits wait between bytes; older bits above them are stale and fall to the & 31. The byte 1
// splits into 00000 and 001, padded to 00100, which gives "ae".
std::string base32_encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        buffer = buffer << 8 | b;
        bits += 8;
        while (bits >= 5) {
            out += ALPHABET[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += ALPHABET[(buffer << (5 - bits)) & 31];
    return out;
}

std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'a' && c <= 'z')
            value = c - 'a';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        else
            return std::nullopt;
        buffer = buffer << 5 | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
        buffer &= (1u << bits) - 1;
    }
    // What is left over is padding. Five or more bits mean a letter that added no byte, and a set
    // bit means text the encoder wouldn't write: "ae" leaves two zero bits and gives the byte 1,
    // while "af" leaves 01 and is refused.
    if (bits > 4 || buffer != 0)
        return std::nullopt;
    return out;
}

// A cursor over the ticket bytes that refuses to read past their end.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;

    // Subtracts instead of adding n to at, so a large n can't wrap; this relies on at never
    // passing the size.
    bool has(std::size_t n) const { return bytes.size() - at >= n; }
    // Makes no check of its own. The pointer leads into the vector, which must outlive its use.
    const std::uint8_t* take(std::size_t n) {
        const std::uint8_t* p = bytes.data() + at;
        at += n;
        return p;
    }
};

} // namespace

Result<std::string> Ticket::to_string() const {
    auto id = parse_endpoint_id(addr.id);
    if (!id)
        return Error::invalid_params(addr.id + " isn't an endpoint id");
    const std::string relay = addr.relay_url.value_or("");
    if (relay.size() > 255)
        return Error::invalid_params("relay URL too long");

    std::vector<std::uint8_t> bytes(id->begin(), id->end());
    bytes.insert(bytes.end(), secret.begin(), secret.end());
    bytes.push_back(static_cast<std::uint8_t>(relay.size()));
    bytes.insert(bytes.end(), relay.begin(), relay.end());
    const std::size_t count = std::min(addr.direct_addrs.size(), MAX_DIRECT_ADDRS);
    bytes.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const net::SocketAddr& a = addr.direct_addrs[i];
        const bool v4 = a.family == net::SocketAddr::Family::V4;
        bytes.push_back(v4 ? TAG_V4 : TAG_V6);
        bytes.insert(bytes.end(), a.ip.begin(), a.ip.begin() + (v4 ? 4 : 16));
        // High byte first: port 4433 is written as 17, 81.
        bytes.push_back(static_cast<std::uint8_t>(a.port >> 8));
        bytes.push_back(static_cast<std::uint8_t>(a.port));
    }
    return std::string(PREFIX) + base32_encode(bytes);
}

Result<Ticket> Ticket::from_str(std::string_view text) {
    if (!utf8::is_valid(text))
        return bad_ticket();
    std::string lower(model::trim_whitespace(text));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (!std::string_view(lower).starts_with(PREFIX))
        return bad_ticket();
    auto bytes = base32_decode(std::string_view(lower).substr(PREFIX.size()));
    if (!bytes)
        return bad_ticket();

    Reader r{*bytes};
    Ticket t;
    if (!r.has(32 + SECRET_SIZE + 1))
        return bad_ticket();
    t.addr.id = encode_hex(std::span(r.take(32), 32));
    const std::uint8_t* secret = r.take(SECRET_SIZE);
    std::copy(secret, secret + SECRET_SIZE, t.secret.begin());

    const std::size_t relay_len = *r.take(1);
    if (!r.has(relay_len))
        return bad_ticket();
    std::string relay(reinterpret_cast<const char*>(r.take(relay_len)), relay_len);
    if (!utf8::is_valid(relay))
        return bad_ticket();
    // Length 0 stands for no relay, which is how to_string writes a missing URL.
    if (relay_len > 0)
        t.addr.relay_url = std::move(relay);

    if (!r.has(1))
        return bad_ticket();
    const std::size_t count = *r.take(1);
    for (std::size_t i = 0; i < count; ++i) {
        if (!r.has(1))
            return bad_ticket();
        const std::uint8_t tag = *r.take(1);
        // A length of 0 marks an unknown tag. The check below covers the address and its two port
        // bytes together: 6 bytes for tag 4, 18 for tag 6.
        const std::size_t ip_len = tag == TAG_V4 ? 4 : tag == TAG_V6 ? 16 : 0;
        if (ip_len == 0 || !r.has(ip_len + 2))
            return bad_ticket();
        const std::uint8_t* ip = r.take(ip_len);
        const std::uint8_t* port = r.take(2);
        const auto p = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
        if (tag == TAG_V4) {
            t.addr.direct_addrs.push_back(net::SocketAddr::v4({ip[0], ip[1], ip[2], ip[3]}, p));
        } else {
            std::array<std::uint8_t, 16> v6;
            std::copy(ip, ip + 16, v6.begin());
            t.addr.direct_addrs.push_back(net::SocketAddr::v6(v6, p));
        }
    }
    if (r.has(1))
        return bad_ticket();
    return t;
}

} // namespace kestrin_core::hub::ticket
