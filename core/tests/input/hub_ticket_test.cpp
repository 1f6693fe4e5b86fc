// Pairing tickets are typed or scanned by people and come from outside: every malformed form
// must be refused with the one bad_ticket error, and every valid ticket must read back whole.

#include "core/hub/ticket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net = kestrin_core::net;
using kestrin_core::hub::ticket::Ticket;

namespace {

// Checks `Ticket` in both directions: tickets written by `to_string` are read back with `from_str`
// or compared with text built here by hand. `payload` lays out the raw bytes and `ticket_text`
// encodes them, so a test can bend one byte and still have valid base32 around it. `sample` uses
// the same id and secret as `payload`, which lets the two paths be compared exactly. The id's 64
// hex digits stand for 32 bytes.
const std::string ID = "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29";

std::vector<std::uint8_t> id_bytes() {
    std::vector<std::uint8_t> out;
    // Two hex digits make one byte, so the index moves by two.
    for (std::size_t i = 0; i < ID.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(ID.substr(i, 2), nullptr, 16)));
    return out;
}

// An independent base32 writer, so malformed payloads can be built byte by byte.
std::string ticket_text(const std::vector<std::uint8_t>& bytes) {
    // Has no 0, 1, 8 or 9, the digits that the malformed cases put into a good ticket.
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    std::string bits;
    for (auto b : bytes)
        for (int i = 7; i >= 0; --i)
            bits += (b >> i & 1) ? '1' : '0';
    // Zeros fill the last group of five bits. The single byte 0xFF becomes 11111 and 11100, values
    // 31 and 28, written as "74".
    while (bits.size() % 5)
        bits += '0';
    std::string out = "zvtkt1";
    for (std::size_t i = 0; i < bits.size(); i += 5)
        out += alphabet[std::stoi(bits.substr(i, 5), nullptr, 2)];
    return out;
}

// id, secret, relay, addresses: the payload of a well-formed ticket, to be bent by the cases.
std::vector<std::uint8_t> payload(std::string relay, std::vector<std::vector<std::uint8_t>> entries) {
    // The id fills bytes 0 to 31, the secret 32 to 47, and the relay's length is byte 48. With an
    // empty relay the address count is therefore byte 49, which the malformed cases rely on.
    auto out = id_bytes();
    for (int i = 0; i < 16; ++i)
        out.push_back(static_cast<std::uint8_t>(0xA0 + i));
    // One byte holds the length, so `relay` must not be longer than 255 bytes here.
    out.push_back(static_cast<std::uint8_t>(relay.size()));
    out.insert(out.end(), relay.begin(), relay.end());
    out.push_back(static_cast<std::uint8_t>(entries.size()));
    for (auto& e : entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

Ticket sample() {
    Ticket t;
    t.addr.id = ID;
    t.addr.relay_url = "https://relay.example.net./";
    t.addr.direct_addrs = {
        net::SocketAddr::v4({192, 168, 1, 20}, 7070),
        net::SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443)};
    for (int i = 0; i < 16; ++i)
        t.secret[i] = static_cast<std::uint8_t>(0xA0 + i);
    return t;
}

} // namespace

TEST(Ticket, RoundTripsEveryShapeOfAddress) {
    struct Case {
        std::string name;
        std::optional<std::string> relay;
        std::size_t addrs;
    };
    // 255 is the longest relay that a one-byte length can describe, and eight is the most
    // addresses a ticket carries.
    const Case cases[] = {
        {"bare", std::nullopt, 0},
        {"relay only", "https://relay.example/", 0},
        {"longest relay", std::string(255, 'r'), 1},
        {"eight addresses", "https://r/", 8},
    };
    for (const auto& c : cases) {
        Ticket t = sample();
        t.addr.relay_url = c.relay;
        t.addr.direct_addrs.clear();
        // Even positions get IPv6 and odd ones IPv4, so entries of different sizes follow one
        // another.
        for (std::size_t i = 0; i < c.addrs; ++i)
            t.addr.direct_addrs.push_back(
                i % 2 ? net::SocketAddr::v4({10, 0, 0, std::uint8_t(i)}, std::uint16_t(1000 + i))
                      : net::SocketAddr::v6({0xfe, 0x80, 15, std::uint8_t(i)}, 65535));
        auto text = t.to_string();
        ASSERT_TRUE(text.ok()) << c.name;
        auto back = Ticket::from_str(*text);
        ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().message;
        EXPECT_EQ(*back, t) << c.name;
    }
}

TEST(Ticket, WritesTheDocumentedBytes) {
    Ticket bare = sample();
    bare.addr.relay_url.reset();
    bare.addr.direct_addrs.clear();
    // 32 + 16 + 1 + 1 = 50 bytes are 400 bits, so 80 characters without padding, plus the six of
    // the prefix.
    EXPECT_EQ(bare.to_string()->size(), 86u);
    EXPECT_EQ(*bare.to_string(), ticket_text(payload("", {})));

    Ticket full = sample();
    full.addr.relay_url = "https://r/";
    std::vector<std::uint8_t> v6 = {6, 0x20, 0x01, 0x0d, 0xb8};
    // Grows the entry to the tag and 15 address bytes. The last address byte, 1, follows with port
    // 443 as 0x01 0xbb.
    v6.resize(1 + 15, 0);
    v6.insert(v6.end(), {1, 0x01, 0xbb});
    EXPECT_EQ(*full.to_string(), ticket_text(payload("https://r/", {{4, 192, 168, 1, 20, 0x1b, 0x9e}, v6})));
}

TEST(Ticket, WritesTheFirstEightAddressesAndDropsScopes) {
    Ticket t = sample();
    t.addr.direct_addrs.clear();
    for (std::uint8_t i = 0; i < 10; ++i)
        t.addr.direct_addrs.push_back(net::SocketAddr::v6({0xfe, 0x80, 0, i}, 9, 7, /*scope*/ 3));
    auto back = Ticket::from_str(*t.to_string());
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->addr.direct_addrs.size(), 8u);
    // The expected addresses are built without the 7 and the scope, so neither may survive the
    // trip.
    for (std::uint8_t i = 0; i < 8; ++i)
        EXPECT_EQ(back->addr.direct_addrs[i], net::SocketAddr::v6({0xfe, 0x80, 0, i}, 9)) << int(i);
}

TEST(Ticket, EmptyRelayUrlReadsBackAsNone) {
    Ticket t = sample();
    t.addr.relay_url = "";
    auto back = Ticket::from_str(*t.to_string());
    ASSERT_TRUE(back.ok());
    // An empty relay is written as length 0, just like no relay, so reading can't tell the two
    // apart.
    EXPECT_EQ(back->addr.relay_url, std::nullopt);
}

TEST(Ticket, WritingRefusesWhatTheFormatCannotCarry) {
    Ticket long_relay = sample();
    long_relay.addr.relay_url = std::string(256, 'r');
    Ticket bad_id = sample();
    bad_id.addr.id = "abc";
    Ticket short_id = sample();
    // 62 digits: still valid hex, but one byte short of an id.
    short_id.addr.id = ID.substr(2);

    const std::pair<Ticket, std::string> cases[] = {
        {long_relay, "relay URL too long"},
        {bad_id, "abc isn't an endpoint id"},
        {short_id, ID.substr(2) + " isn't an endpoint id"},
    };
    for (const auto& [t, message] : cases) {
        auto text = t.to_string();
        ASSERT_FALSE(text.ok()) << message;
        // Failing to write is the caller's mistake and has its own code, unlike the bad ticket
        // error that reading gives.
        EXPECT_EQ(text.error().code, base::Code::InvalidParams);
        EXPECT_EQ(text.error().message, message);
    }
}

TEST(Ticket, ReadsThroughBlanksAndCapitals) {
    const std::string text = *sample().to_string();
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The third variant starts with an ideographic space, so trimming has to know blanks outside
    // ASCII. In the second the prefix is in capitals too.
    for (const std::string& variant : {"  " + text + "\n", upper, "\u3000" + text + "\t\r\n"}) {
        auto t = Ticket::from_str(variant);
        ASSERT_TRUE(t.ok()) << variant;
        EXPECT_EQ(*t, sample());
    }
}

TEST(Ticket, RefusesEveryMalformedText) {
    const std::string good = *sample().to_string();
    const std::vector<std::uint8_t> v4 = {4, 1, 2, 3, 4, 0, 80};
    auto trailing = payload("", {v4});
    trailing.push_back(0);
    auto count_255 = payload("", {v4});
    // Byte 49 is the count, so the payload now promises 255 entries and holds one.
    count_255[49] = 255;
    auto bad_tag = payload("", {{5, 1, 2, 3, 4, 0, 80}});
    // An IPv6 entry needs 1 + 16 + 2 = 19 bytes and this one has 7.
    auto short_v6 = payload("", {{6, 1, 2, 3, 4, 0, 80}});
    auto no_count = payload("", {});
    // With no relay and no entries, the count is the last byte.
    no_count.pop_back();
    auto short_relay = payload("abc", {});
    // Keeps the length of 3 but only two of the relay's letters.
    short_relay.resize(49 + 2);
    auto id_only = id_bytes();

    // The sample's 103 bytes take 165 characters. One more makes 830 bits, 6 over the 824 needed,
    // which is more than padding can ever leave.
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty"},
        {"   ", "blank"},
        {"zvtkt1", "prefix alone"},
        {good.substr(6), "no prefix"},
        {"zvtkt2" + good.substr(6), "wrong prefix"},
        {good.substr(0, good.size() - 1), "one character cut"},
        {good + "a", "one character added"},
        {good + "=", "padding"},
        {good + "====", "more padding"},
        {good.substr(0, 20) + "0" + good.substr(21), "digit 0"},
        {good.substr(0, 20) + "1" + good.substr(21), "digit 1"},
        {good.substr(0, 20) + "8" + good.substr(21), "digit 8"},
        {good.substr(0, 20) + "9" + good.substr(21), "digit 9"},
        {good.substr(0, 20) + " " + good.substr(21), "inner blank"},
        {ticket_text(trailing), "byte after the last entry"},
        {ticket_text(count_255), "count of 255 with one entry"},
        {ticket_text(bad_tag), "unknown address tag"},
        {ticket_text(short_v6), "IPv6 entry cut short"},
        {ticket_text(no_count), "no count byte"},
        {ticket_text(short_relay), "relay URL cut short"},
        {ticket_text(payload("\xff\xfe", {})), "relay URL not UTF-8"},
        {ticket_text(id_only), "endpoint id alone"},
        {"zvtkt1\xff\xfe", "not UTF-8"},
    };
    for (const auto& [text, name] : cases) {
        auto t = Ticket::from_str(text);
        ASSERT_FALSE(t.ok()) << name;
        EXPECT_EQ(t.error().code, base::Code::BadTicket) << name;
        EXPECT_EQ(t.error().message, "that isn't a hub ticket (they start with zvtkt1)") << name;
    }
}

TEST(Ticket, LeftOverBitsMustBeZero) {
    // 51 bytes take 82 characters; the last one ends in 2 padding bits, which must stay 0.
    std::string text = ticket_text(payload("x", {}));
    ASSERT_TRUE(Ticket::from_str(text).ok());
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    // The last byte is the count of 0, so the text ends in "a". Turning that into "b" sets only
    // the lowest padding bit, and every byte of the payload stays the same.
    text.back() = alphabet[alphabet.find(text.back()) + 1];
    EXPECT_EQ(Ticket::from_str(text).error().code, base::Code::BadTicket);
}
