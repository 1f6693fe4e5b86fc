#include "core/net/addr.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kestrin_core::net {

namespace {

void append_ipv4(std::string& out, const std::uint8_t* b) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            out += '.';
        // The byte promotes to int here, so it is written as digits and not as a character.
        out += std::to_string(b[i]);
    }
}

// RFC 5952: lower-case groups without leading zeros, the first longest run of two or more zero
// groups as "::", and an IPv4-mapped address in dotted form.
void append_ipv6(std::string& out, const std::array<std::uint8_t, 16>& b) {
    std::uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);

    const bool mapped = std::all_of(groups, groups + 5, [](auto g) { return g == 0; }) && groups[5] == 0xFFFF;
    if (mapped) {
        out += "::ffff:";
        append_ipv4(out, b.data() + 12);
        return;
    }

    // Only a strictly longer run replaces the best, so the first of equal runs wins:
    // 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
    int best_start = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > best_len)
            best_start = i, best_len = j - i;
        i = j;
    }
    if (best_len < 2)
        best_start = -1;

    char hex[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        // The group after the run gets no colon, since "::" already ends in one. In 2001:db8::1
        // the run starts at group 2 and is 5 long, so group 7 follows it directly.
        if (i > 0 && i != best_start + best_len)
            out += ':';
        auto [end, ec] = std::to_chars(hex, hex + sizeof hex, groups[i], 16);
        out.append(hex, end);
    }
}

template <class T>
std::optional<T> parse_decimal(std::string_view s) {
    T value{};
    // Ten characters hold the largest 32-bit value, 4294967295. A number too large for T, such as
    // port 65536, fails in from_chars, and the end check refuses trailing characters.
    if (s.empty() || s.size() > 10)
        return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// The address bytes of `host` as an address of `Family`. inet_pton wants a terminated string;
// a host too long for its buffer is no address.
template <int Family, std::size_t Bytes, std::size_t Longest>
std::optional<std::array<std::uint8_t, Bytes>> parse_ip(std::string_view host) {
    // An equal length is refused too, because the terminator needs the last byte of the buffer.
    if (host.size() >= Longest)
        return std::nullopt;
    char buf[Longest];
    std::memcpy(buf, host.data(), host.size());
    buf[host.size()] = '\0';
    std::array<std::uint8_t, Bytes> ip;
    if (inet_pton(Family, buf, ip.data()) != 1)
        return std::nullopt;
    return ip;
}

} // namespace

SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
    SocketAddr a;
    a.family = Family::V4;
    std::copy(ip.begin(), ip.end(), a.ip.begin());
    a.port = port;
    return a;
}

SocketAddr SocketAddr::v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port, std::uint32_t flowinfo,
                          std::uint32_t scope_id) {
    SocketAddr a;
    a.family = Family::V6;
    a.ip = ip;
    a.port = port;
    a.flowinfo = flowinfo;
    a.scope_id = scope_id;
    return a;
}

std::string SocketAddr::to_string() const {
    std::string out;
    if (family == Family::V4) {
        append_ipv4(out, ip.data());
    } else {
        out += '[';
        append_ipv6(out, ip);
        if (scope_id != 0)
            out += '%' + std::to_string(scope_id);
        out += ']';
    }
    out += ':' + std::to_string(port);
    return out;
}

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
    // The last colon is the one before the port, since an IPv6 host has colons of its own. Without
    // brackets, ::1:80 leaves the host ::1, which then fails as IPv4.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto port = parse_decimal<std::uint16_t>(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);

    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        std::uint32_t scope = 0;
        if (auto pct = host.find('%'); pct != std::string_view::npos) {
            // The scope must be a number: an interface name such as %eth0 is refused, and so is a
            // bare percent sign.
            auto parsed = parse_decimal<std::uint32_t>(host.substr(pct + 1));
            if (!parsed)
                return std::nullopt;
            scope = *parsed;
            host = host.substr(0, pct);
        }
        auto ip = parse_ip<AF_INET6, 16, INET6_ADDRSTRLEN>(host);
        if (!ip)
            return std::nullopt;
        return v6(*ip, *port, 0, scope);
    }

    auto ip = parse_ip<AF_INET, 4, INET_ADDRSTRLEN>(host);
    if (!ip)
        return std::nullopt;
    return v4(*ip, *port);
}

void EndpointAddr::insert(Transport addr) {
    // The search needs addrs to be sorted already, and inserting at the first entry not less than
    // addr keeps it so. An equal entry there means nothing is added.
    auto at = std::lower_bound(addrs.begin(), addrs.end(), addr);
    if (at == addrs.end() || *at != addr)
        addrs.insert(at, std::move(addr));
}

} // namespace kestrin_core::net
