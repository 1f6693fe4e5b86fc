// The node's identity and network choice: the key file, hexadecimal text, the environment's
// network choice, the default device name and hub addresses.

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/base.hpp"
#include "core/hub/hub.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace kestrin_core;
using namespace kestrin_core::hub;
namespace fs = std::filesystem;

namespace {

using base::test_support::TempDir;

using base::test_support::read_file;
using base::test_support::write_file;

// RFC 8032, test 1: the public key of this secret key.
constexpr std::string_view RFC_SECRET = "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f";
constexpr std::string_view RFC_PUBLIC = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

} // namespace

// Nothing here creates the "nested" folder, so the call has to make missing parent folders before
// it writes the key.
TEST(NodeKey, CreatedOnceAsSixtyFiveBytesOfOwnerOnlyText) {
    TempDir home{"kestrin-hub"};
    const fs::path path = home.path / "nested" / "node.key";
    auto first = load_or_create_key(path);
    ASSERT_TRUE(first.ok()) << first.error().message;

    const std::string content = read_file(path);
    // A 32-byte key gives 64 hexadecimal digits, and the closing newline makes 65.
    ASSERT_EQ(content.size(), 65u);
    EXPECT_EQ(content.back(), '\n');
    EXPECT_EQ(content.substr(0, 64), encode_hex(first->bytes()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the key is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1);

    // The answer has two layers: the outer one tells whether reading worked, the inner one whether
    // there was a key. A missing file is therefore a success with no value, and load_key must not
    // create it.
    auto read_only = load_key(path);
    ASSERT_TRUE(read_only.ok());
    ASSERT_TRUE(read_only->has_value());
    EXPECT_EQ(encode_hex((*read_only)->bytes()), encode_hex(first->bytes()));
    EXPECT_EQ(*load_key(home.path / "absent.key"), std::nullopt);
    EXPECT_FALSE(fs::exists(home.path / "absent.key"));

    // With the file in place the same call has to read it: a second key would change the node's
    // identity.
    auto second = load_or_create_key(path);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(std::ranges::equal(first->bytes(), second->bytes()));
    EXPECT_EQ(read_file(path), content);
}

TEST(NodeKey, ReadsAnyCaseAndSurroundingBlanks) {
    TempDir home{"kestrin-hub"};
    const fs::path path = home.path / "node.key";
    std::string upper(RFC_SECRET);
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The contents are the bare digits with no newline, capitals amid blank lines and spaces, and
    // capitals ending in a Windows line break.
    for (const std::string& content :
         {std::string(RFC_SECRET), "\n\n  " + upper + "  \n\n", upper + "\r\n"}) {
        write_file(path, content);
        auto key = load_or_create_key(path);
        ASSERT_TRUE(key.ok()) << content;
        EXPECT_EQ(encode_hex(key->bytes()), RFC_SECRET);
        // Checking the public key too shows that the 32 bytes are used as an Ed25519 secret in the
        // standard way, not just stored and returned.
        EXPECT_EQ(encode_hex(key->public_key()), RFC_PUBLIC);
    }
}

TEST(NodeKey, RefusesFilesThatHoldNoKey) {
    TempDir home{"kestrin-hub"};
    const fs::path path = home.path / "node.key";
    // After the empty file come 62 digits (31 bytes), 66 digits (33 bytes), 64 characters of which
    // the last is no digit, and 64 digits split by a blank. Blanks are accepted around the key but
    // not inside it.
    const std::string cases[] = {
        "", // left empty by an old interrupted write: never repaired
        std::string(RFC_SECRET.substr(0, 62)),
        std::string(RFC_SECRET) + "00",
        std::string(RFC_SECRET.substr(0, 63)) + "g",
        std::string(RFC_SECRET.substr(0, 32)) + " " + std::string(RFC_SECRET.substr(32)),
    };
    for (const auto& content : cases) {
        write_file(path, content);
        auto key = load_or_create_key(path);
        ASSERT_FALSE(key.ok()) << content;
        EXPECT_EQ(key.error(), Error(base::Code::BadKey, path.string() + " isn't a key")) << content;
        // A refused file keeps its content, since overwriting it could destroy a key that someone
        // might still recover.
        EXPECT_EQ(read_file(path), content);
    }
    // The bytes 0xff and 0xfe never occur in UTF-8, so this fails as unreadable text, with Io
    // instead of BadKey.
    write_file(path, "\xff\xfe");
    EXPECT_EQ(load_or_create_key(path).error().code, base::Code::Io);
}

TEST(NodeKey, RacingCreatorsAllGetTheWinnersKey) {
    for (int round = 0; round < 20; ++round) {
        TempDir home{"kestrin-hub"};
        const fs::path path = home.path / "node.key";
        // The vector has its full size before any thread starts, so the references to its slots
        // stay valid, and each thread writes only its own slot without a lock.
        std::vector<std::string> keys(8);
        std::vector<std::thread> threads;
        for (auto& slot : keys)
            threads.emplace_back([&] {
                auto key = load_or_create_key(path);
                // A failure puts its message in the slot, so it shows up in the comparisons below
                // instead of being lost in the thread.
                slot = key.ok() ? encode_hex(key->bytes()) : key.error().message;
            });
        for (auto& t : threads)
            t.join();
        for (const auto& k : keys)
            EXPECT_EQ(k, keys[0]);
        EXPECT_EQ(read_file(path), keys[0] + "\n");
        // One entry means that the losing threads left no files of their own beside the key.
        EXPECT_EQ(std::distance(fs::directory_iterator(home.path), {}), 1);
    }
}

TEST(Hex, DecodesPairsOfEitherCase) {
    struct Case {
        std::string_view text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    // Empty text is valid and gives no bytes, which differs from nullopt. " 0" and "+1" have the
    // right length but would pass a lenient number parser such as strtol, so each character must
    // be checked as a digit.
    const Case cases[] = {
        {"", std::vector<std::uint8_t>{}},
        {"00ff", std::vector<std::uint8_t>{0x00, 0xff}},
        {"aBcD", std::vector<std::uint8_t>{0xab, 0xcd}},
        {"abc", std::nullopt},
        {"0g", std::nullopt},
        {" 0", std::nullopt},
        {"+1", std::nullopt},
        {"\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_hex(c.text), c.bytes) << c.text;
    // 0x7f and 0x80 lie on either side of the signed char limit, and 0x00 shows that leading zeros
    // are kept.
    const std::uint8_t bytes[] = {0x00, 0x7f, 0x80, 0xff};
    EXPECT_EQ(encode_hex(bytes), "007f80ff");
}

TEST(Net, ReadsTheEnvironmentInItsOrder) {
    struct Case {
        const char* net;
        const char* relay;
        Net want;
    };
    // An exact "local" wins even when a relay is set. Other values of KESTRIN_NET are passed over,
    // so "lan" still leads to the relay. Only the relay's text is trimmed, and a blank one counts
    // as unset.
    const Case cases[] = {
        {nullptr, nullptr, {}},
        {"local", "https://relay.example/", {Net::Kind::Local, ""}},
        {" local", nullptr, {}},
        {"LOCAL", nullptr, {}},
        {"lan", "https://relay.example/", {Net::Kind::Relay, "https://relay.example/"}},
        {nullptr, "  https://relay.example/ \n", {Net::Kind::Relay, "https://relay.example/"}},
        {nullptr, "   ", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        // A null pointer stands for an unset variable, which is a different case from an empty
        // one.
        c.net ? setenv("KESTRIN_NET", c.net, 1) : unsetenv("KESTRIN_NET");
        c.relay ? setenv("KESTRIN_RELAY", c.relay, 1) : unsetenv("KESTRIN_RELAY");
        EXPECT_EQ(Net::from_env(), c.want) << (c.net ? c.net : "-") << " / " << (c.relay ? c.relay : "-");
    }
    // The environment belongs to the whole process, so later tests would otherwise see the last
    // case's values.
    unsetenv("KESTRIN_NET");
    unsetenv("KESTRIN_RELAY");
}

TEST(DeviceName, TrimsTheHostNameAndEveryLocalSuffix) {
    // Suffixes go one after another, so "box.local.local" ends as "box". A name with nothing left,
    // or one that isn't UTF-8, becomes "device", while "local" without a dot is kept.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"studio.local\n", "studio"},
        {"box.local.local\n", "box"},
        {".local", "device"},
        {"  \n", "device"},
        {"", "device"},
        {"mac-mini\n", "mac-mini"},
        {"local\n", "local"},
        {"\xff\xfe\n", "device"},
    };
    for (const auto& [output, name] : cases)
        EXPECT_EQ(device_name_from_hostname(output), name) << output;
    // The real host name depends on the machine, so only its presence can be checked.
    EXPECT_FALSE(default_device_name().empty());
}

TEST(SocketAddr, WritesAndReadsTheUsualTextForms) {
    // "::" replaces the longest run of zero groups: in 2001:db8:0:1::1 it takes the run of three
    // and leaves the single zero. Of two equal runs the first is shortened, and a lone zero group
    // is written out.
    const std::pair<net::SocketAddr, std::string_view> cases[] = {
        {net::SocketAddr::v4({127, 0, 0, 1}, 80), "127.0.0.1:80"},
        {net::SocketAddr::v4({0, 0, 0, 0}, 0), "0.0.0.0:0"},
        {net::SocketAddr::v6({}, 1), "[::]:1"},
        {net::SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443), "[::1]:443"},
        {net::SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 65535),
         "[2001:db8:0:1::1]:65535"},
        {net::SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 5),
         "[2001:db8::1:0:0:1]:5"},
        {net::SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1}, 5),
         "[2001:db8:1:0:1:1:1:1]:5"},
        {net::SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}, 9),
         "[::ffff:10.1.2.3]:9"},
        {net::SocketAddr::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7, 0, 3),
         "[fe80::1%3]:7"},
    };
    for (const auto& [addr, text] : cases) {
        EXPECT_EQ(addr.to_string(), text);
        EXPECT_EQ(net::SocketAddr::parse(text), addr) << text;
    }
    // Among these are a port above 65535, a leading zero in an octet, IPv6 without brackets, a
    // scope that isn't a number, and signed ports.
    for (std::string_view bad :
         {"", "1.2.3.4", "1.2.3.4:", "1.2.3.4:65536", "01.2.3.4:1", "1.2.3:1", "::1:80", "[::1]", "[::1]:-1",
          "[fe80::1%x]:1", "[1.2.3.4]:1", "host:80", "1.2.3.4:+8"})
        EXPECT_EQ(net::SocketAddr::parse(bad), std::nullopt) << bad;
}

TEST(HubAddr, ConvertsToAndFromTheEndpointAddress) {
    const std::string id(RFC_PUBLIC);
    net::HubAddr addr{id,
                      "https://relay.example/",
                      {net::SocketAddr::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7),
                       net::SocketAddr::v4({10, 0, 0, 2}, 9), net::SocketAddr::v4({10, 0, 0, 1}, 9),
                       net::SocketAddr::v4({10, 0, 0, 1}, 9)}};
    auto endpoint = endpoint_addr(addr);
    ASSERT_TRUE(endpoint.ok());
    net::HubAddr back = hub_addr(*endpoint);
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.relay_url, addr.relay_url);
    // The endpoint's address set is sorted: IPv4 before IPv6, duplicates gone.
    EXPECT_EQ(back.direct_addrs,
              (std::vector{addr.direct_addrs[2], addr.direct_addrs[1], addr.direct_addrs[0]}));

    EXPECT_EQ(endpoint_addr({"zz", std::nullopt, {}}).error(),
              Error(base::Code::InvalidParams, "zz isn't an endpoint id"));
    // The id is valid here, so the error can only come from the relay URL.
    EXPECT_EQ(endpoint_addr({id, "not a url", {}}).error(),
              Error(base::Code::InvalidParams, "not a url isn't a relay URL"));
}
