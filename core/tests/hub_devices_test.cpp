// Paired devices on a hosting library: redeeming tickets in the order of checks users see,
// the devices.json file, finding a device by what people type, listing with connection state,
// and removal cutting the device's live connections.

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/base.hpp"
#include "core/hub/host/shared.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace kestrin_core;
using namespace kestrin_core::hub;
using namespace kestrin_core::hub::host;
namespace fs = std::filesystem;

namespace {

using base::test_support::TempDir;

using base::test_support::read_file;

// Fills the whole id with one byte, so its hex form is that byte repeated: peer(0xab) encodes as
// "abab…". The prefix lookups further down depend on this.
net::EndpointId peer(std::uint8_t n) {
    net::EndpointId id{};
    id.fill(n);
    return id;
}

// No relay, one loopback address. Tickets issued for it must parse back to an equal value.
const net::HubAddr HUB{std::string(64, 'c'), std::nullopt, {net::SocketAddr::v4({127, 0, 0, 1}, 4433)}};
// Tests issue a ticket at t - TTL to get one whose life ends exactly at t.
constexpr auto TTL = std::chrono::seconds(600);

// Records how it was closed. Setting `closed` beforehand plays a connection that ended by itself,
// without a code or reason.
struct FakeConnection : SyncConnection {
    bool closed = false;
    std::uint64_t code = 0;
    std::string reason;
    bool is_closed() const override { return closed; }
    void close(std::uint64_t c, std::string_view r) override {
        closed = true;
        code = c;
        reason = r;
    }
};

// Member order matters: the constructor loads from `home.path` and hands out a callback that
// touches `changes`, so both must be built before `shared_`. Destruction runs the other way, so
// the Shared goes before its directory does.
class Hosted : public ::testing::Test {
  protected:
    Hosted()
        : shared_(std::make_unique<Shared>("LIBRARY", *devices::Devices::load(home.path), TTL,
                                           [this] { ++changes; })) {}

    Shared& shared() { return *shared_; }
    // A fresh node over the same home: tickets are forgotten, devices.json is not.
    void restart() {
        // Loading comes before the swap, so a failed load leaves the old Shared in place.
        auto loaded = devices::Devices::load(home.path);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        shared_ = std::make_unique<Shared>("LIBRARY", std::move(*loaded), TTL, [this] { ++changes; });
    }
    // The secret of a fresh ticket, as a device would send it.
    std::string ticket_secret(Clock::time_point at) {
        // The two times are separate: `at` starts the ticket's life as redeem measures it, while
        // the milliseconds feed the `expires_at` reported to the user, which this helper ignores.
        auto issued = shared().issue_ticket(HUB, at, 1'000);
        KESTRIN_ASSERT(issued.ok(), "issue failed");
        // The secret is taken out of the ticket text by parsing it. As hex it is 32 digits, which
        // the 31- and 33-digit cases below rely on.
        auto parsed = ticket::Ticket::from_str(issued->ticket);
        KESTRIN_ASSERT(parsed.ok(), "ticket did not parse");
        return encode_hex(parsed->secret);
    }
    // Issues and redeems a new ticket at the same instant, so neither use nor expiry can be the
    // reason for a refusal.
    Result<std::string> pair(std::uint8_t who, std::string name, Clock::time_point at) {
        return shared().redeem({ticket_secret(at), std::move(name)}, peer(who), at);
    }

    TempDir home{"kestrin-devices"};
    int changes = 0;
    std::unique_ptr<Shared> shared_;
};

} // namespace

TEST_F(Hosted, PairingWritesTheDevicesFile) {
    const auto t = Clock::now();
    // The blanks and line break around the name are trimmed before it is stored; the file below
    // holds plain "studio".
    auto library = pair(1, "  studio \n", t);
    ASSERT_TRUE(library.ok()) << library.error().message;
    EXPECT_EQ(*library, "LIBRARY");
    // Issuing the ticket and redeeming it ran the change callback once between them.
    EXPECT_EQ(changes, 1);

    const fs::path file = home.path / "devices.json";
    const auto list = shared().devices();
    ASSERT_EQ(list.size(), 1u);
    // Compared byte for byte: two-space indentation and no line break at the end. `added_at` is
    // read back from the listing because the test doesn't choose it.
    const std::string expected = "{\n"
                                 "  \"devices\": [\n"
                                 "    {\n"
                                 "      \"id\": \"" +
                                 encode_hex(peer(1)) +
                                 "\",\n"
                                 "      \"name\": \"studio\",\n"
                                 "      \"added_at\": " +
                                 std::to_string(list[0].device.added_at) +
                                 "\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}";
    EXPECT_EQ(read_file(file), expected);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A save must not leave its temporary file behind.
    EXPECT_FALSE(fs::exists(home.path / "devices.json.tmp"));

    // The same device pairing again keeps its place and takes the new name.
    ASSERT_TRUE(pair(2, "laptop", t).ok());
    ASSERT_TRUE(pair(1, "studio two", t).ok());
    const auto again = shared().devices();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].device.name, "studio two");
    EXPECT_EQ(again[1].device.name, "laptop");
    // An empty list closes its bracket on the same line, unlike a filled one.
    EXPECT_EQ(devices::to_text({}), "{\n  \"devices\": []\n}");
}

TEST_F(Hosted, RedeemChecksNameThenSecretThenUseThenExpiry) {
    const auto t = Clock::now();
    const std::string fresh = ticket_secret(t);
    const std::string used = ticket_secret(t);
    ASSERT_TRUE(shared().redeem({used, "first"}, peer(9), t).ok());
    const std::string old = ticket_secret(t - TTL);
    // Its life ends exactly at t, the time of the redeems below, and it is refused there: the last
    // valid moment lies before issue time plus TTL.
    const std::string expires_now = ticket_secret(t - TTL);
    // Issued at t - 601 s, so it expires at t - 1 s. The redeem at t - 600 s comes one second into
    // its life and succeeds. By t it is both used and expired, and the answer shows which check
    // comes first.
    const std::string used_and_old = ticket_secret(t - TTL - std::chrono::seconds(1));
    ASSERT_TRUE(shared().redeem({used_and_old, "early"}, peer(8), t - TTL).ok());

    // Hex digits of the secret match in either case; this copy stands for the same ticket as
    // `fresh`.
    std::string upper = fresh;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Ends up as 64 characters in 128 bytes, so a limit counted in bytes would refuse it. One more
    // "x" makes 65 characters, one too many.
    std::string long_name;
    for (int i = 0; i < 64; ++i)
        long_name += "\xc3\xa9"; // é, two bytes, one character

    struct Case {
        std::string name;
        std::string secret;
        std::string device_name;
        std::string code; // empty: accepted
    };
    // Row order matters. The refused rows that carry `fresh` must not spend it, because the
    // upper-case row then redeems that same ticket, and the last row expects to find it used.
    const Case cases[] = {
        {"bad name before bad secret", "zz", "", "invalid_params"},
        {"name of blanks", fresh, " \t ", "invalid_params"},
        {"tab inside the name", fresh, "my\tphone", "invalid_params"},
        {"line break inside the name", fresh, "my\nphone", "invalid_params"},
        {"C1 control inside the name", fresh, "my\xc2\x85phone", "invalid_params"},
        {"65 characters", fresh, long_name + "x", "invalid_params"},
        {"31 hex digits", fresh.substr(0, 31), "phone", "bad_ticket"},
        {"33 hex digits", fresh + "0", "phone", "bad_ticket"},
        {"not hex", std::string(32, 'x'), "phone", "bad_ticket"},
        {"no such ticket", std::string(32, '0'), "phone", "bad_ticket"},
        {"used before expired", used_and_old, "phone", "ticket_used"},
        {"used", used, "phone", "ticket_used"},
        {"expired", old, "phone", "ticket_expired"},
        {"exactly at expiry", expires_now, "phone", "ticket_expired"},
        {"upper-case secret, 64 characters of name", upper, long_name, ""},
        {"redeemed twice, from another device", fresh, "tablet", "ticket_used"},
    };
    const std::map<std::string, std::string> messages = {
        {"invalid_params", "a device name is 1 to 64 printable characters"},
        {"bad_ticket", "that ticket isn't from this hub, or the hub restarted"},
        {"ticket_used", "that ticket was already used; make another"},
        {"ticket_expired", "that ticket expired; make another"},
    };
    std::uint8_t who = 20;
    for (const auto& c : cases) {
        // Each row is a new device, 20 to 35, so an entry wrongly added by a refused attempt would
        // show up in the count at the end.
        auto r = shared().redeem({c.secret, c.device_name}, peer(who++), t);
        if (c.code.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        // Compares the whole error, so the wording users see is fixed along with the code.
        EXPECT_EQ(r.error(), Error::from_wire(c.code, messages.at(c.code))) << c.name;
    }
    EXPECT_EQ(shared().devices().size(), 3u); // first, early, and the 64-character name
}

TEST_F(Hosted, TicketsAreForgottenByARestartAndAnHourAfterExpiry) {
    const auto t = Clock::now();
    const std::string before_restart = ticket_secret(t);
    restart();
    // A ticket the hub no longer knows gets the same answer as one it never issued.
    EXPECT_EQ(shared().redeem({before_restart, "phone"}, peer(1), t).error().code, base::Code::BadTicket);

    // Issued at t, it expires at t + TTL. The next ticket is issued exactly EXPIRED_TICKET_MEMORY
    // after that, so the sweep includes its boundary. If the record were still there, the answer
    // would be an expired ticket, not a bad one.
    const std::string stale = ticket_secret(t);
    ticket_secret(t + TTL + EXPIRED_TICKET_MEMORY); // issuing sweeps tickets an hour past expiry
    EXPECT_EQ(shared().redeem({stale, "phone"}, peer(1), t + TTL + EXPIRED_TICKET_MEMORY).error().code,
              base::Code::BadTicket);
}

TEST_F(Hosted, IssuedTicketsCarryTheAddressAndTheirExpiry) {
    auto issued = shared().issue_ticket(HUB, Clock::now(), 1'700'000'000'000);
    ASSERT_TRUE(issued.ok());
    // 600 seconds of TTL is 600'000 ms, added to the given wall time of 1'700'000'000'000.
    EXPECT_EQ(issued->expires_at, 1'700'000'600'000);
    auto parsed = ticket::Ticket::from_str(issued->ticket);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->addr, HUB);

    net::HubAddr long_relay = HUB;
    // 256 characters is already too long. The refusal comes when the ticket is issued, before any
    // text is handed out.
    long_relay.relay_url = std::string(256, 'r');
    EXPECT_EQ(shared().issue_ticket(long_relay).error(),
              Error(base::Code::InvalidParams, "relay URL too long"));
}

TEST_F(Hosted, FindsDevicesByIdNameOrLongEnoughPrefix) {
    const auto t = Clock::now();
    ASSERT_TRUE(pair(0xab, "Phone", t).ok());
    ASSERT_TRUE(pair(0xac, "phone", t).ok());
    ASSERT_TRUE(pair(0x12, "Desk", t).ok());
    // Held in a named variable because `list` refers to state reached through it and is used until
    // the end of the test.
    auto g = shared().gate();
    const auto& list = g.state.devices;
    const std::string ab = encode_hex(peer(0xab));

    struct Case {
        std::string query;
        std::string found_name; // empty: the error below
        // Read just for rows with an empty `found_name`; the default lets the other rows leave it
        // out.
        Error error = Error(base::Code::Internal, "");
    };
    // The ids begin "abab", "acac" and "1212". Four digits are enough for a prefix, three are not:
    // "121" starts the Desk id yet isn't found, and "a" is not found rather than ambiguous. Names
    // match in any case, so "PHONE" hits both "Phone" and "phone". Errors repeat the query as
    // typed.
    const Case cases[] = {
        {ab, "Phone"},
        {"  " + ab + "\n", "Phone"},
        {"DESK", "Desk"},
        {"abab", "Phone"},
        {"ABAB", "Phone"},
        {"121", "", Error(base::Code::NotFound, "device 121 not found")},
        {"a", "", Error(base::Code::NotFound, "device a not found")},
        {"PHONE", "", Error(base::Code::InvalidParams, "more than one device matches PHONE; use its id")},
        {"nobody", "", Error(base::Code::NotFound, "device nobody not found")},
    };
    for (const auto& c : cases) {
        auto found = list.find(c.query);
        if (c.found_name.empty()) {
            ASSERT_FALSE(found.ok()) << c.query;
            EXPECT_EQ(found.error(), c.error) << c.query;
        } else {
            ASSERT_TRUE(found.ok()) << c.query << ": " << found.error().message;
            // An exact comparison, which tells "Phone" from "phone".
            EXPECT_EQ(found->name, c.found_name) << c.query;
        }
    }
}

TEST_F(Hosted, ListsConnectionsAndRemovalClosesThem) {
    const auto t = Clock::now();
    ASSERT_TRUE(pair(1, "phone", t).ok());
    ASSERT_TRUE(pair(2, "tablet", t).ok());
    EXPECT_FALSE(shared().admit(peer(3), {})); // never paired

    auto a = std::make_shared<FakeConnection>();
    auto b = std::make_shared<FakeConnection>();
    auto ended = std::make_shared<FakeConnection>();
    // Closed before it is admitted. Admission still takes it, and it stays in the table until a
    // listing notices.
    ended->closed = true;
    ASSERT_TRUE(shared().admit(peer(1), a));
    ASSERT_TRUE(shared().admit(peer(1), b));
    ASSERT_TRUE(shared().admit(peer(2), ended));
    shared().record_sync(peer(2), 77);

    auto list = shared().devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].connected);
    EXPECT_EQ(list[0].last_sync, std::nullopt);
    // The tablet's one connection reports itself closed, so it counts as not connected, but its
    // last sync time is kept.
    EXPECT_FALSE(list[1].connected);
    EXPECT_EQ(list[1].last_sync, std::optional<std::int64_t>(77));
    EXPECT_EQ(shared().connection_count(peer(2)), 0u); // dropped from the table by the listing

    // The name matches in any case, and the removed entry is returned so the caller can tell which
    // device went.
    auto removed = shared().remove_device("PHONE");
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed->id, encode_hex(peer(1)));
    // The test holds its own references, so both connections can be inspected after removal. Every
    // live connection of the device must be closed, not just the latest.
    for (auto* c : {a.get(), b.get()}) {
        EXPECT_TRUE(c->closed);
        EXPECT_EQ(c->code, 403u);
        EXPECT_EQ(c->reason, "device removed");
    }
    // Removal also bars the way back: the device is refused at admission until it pairs again.
    EXPECT_FALSE(shared().admit(peer(1), a));
    EXPECT_FALSE(shared().is_member(peer(1)));
    EXPECT_TRUE(shared().is_member(peer(2)));
    EXPECT_EQ(shared().remove_device("phone").error(), Error(base::Code::NotFound, "device phone not found"));
    ASSERT_EQ(shared().devices().size(), 1u);
    EXPECT_EQ(shared().devices()[0].device.name, "tablet");
}

TEST(DevicesFile, LoadsWhatWasSavedAndRefusesDamage) {
    TempDir home{"kestrin-devices"};
    // With no file yet, loading gives an empty list, not an error.
    auto empty = devices::Devices::load(home.path);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->list().empty());

    // Covers what JSON must escape (quote, backslash, tab), non-ASCII text and a negative time.
    // Pairing would refuse a name with a tab; the file layer stores it as it is.
    const std::vector<devices::Device> list = {{std::string(64, 'a'), "quote \" and \\ and\ttab", -5},
                                               {std::string(64, 'b'), "Zoë", 1'700'000'000'000}};
    ASSERT_TRUE(empty->save(list).ok());
    // Loads afresh so the comparison is with what reached the disk.
    auto back = devices::Devices::load(home.path);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->list(), list);
    EXPECT_EQ(back->path(), home.path / "devices.json");

    const fs::path file = home.path / "devices.json";
    // Columns point at the character where the problem shows. In the third text the device's
    // closing brace is character 33; in the fourth the string "1" ends at character 47. An empty
    // file reports column 0.
    const std::pair<std::string, std::string> damaged[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `devices` at line 1 column 2"},
        {R"({"devices":[{"id":"x","name":"y"}]})", "missing field `added_at` at line 1 column 33"},
        {R"({"devices":[{"id":"x","name":"y","added_at":"1"}]})",
         "invalid type: string \"1\", expected i64 at line 1 column 47"},
    };
    for (const auto& [text, message] : damaged) {
        base::test_support::write_file(file, text);
        auto loaded = devices::Devices::load(home.path);
        ASSERT_FALSE(loaded.ok()) << text;
        EXPECT_EQ(loaded.error().code, base::Code::Storage) << text;
        // The message names the file first, then what is wrong and where.
        EXPECT_EQ(loaded.error().message, file.string() + " is damaged: " + message) << text;
    }
    // Unknown fields are skipped at both levels, nested values included, so a file with extra
    // fields still loads. The id "x" passes too: loading doesn't check that ids are hex.
    base::test_support::write_file(
        file, R"({"version":2,"devices":[{"id":"x","note":[{}],"name":"y","added_at":1}]})");
    auto lenient = devices::Devices::load(home.path);
    ASSERT_TRUE(lenient.ok());
    EXPECT_EQ(lenient->list(), (std::vector<devices::Device>{{"x", "y", 1}}));
}

namespace {

// One direction of a stream held in memory. `on_drain` runs when a reader first finds it empty:
// the other side's turn, so a whole exchange runs on one thread.
struct Pipe : wire::SendStream, wire::RecvStream {
    std::string data;
    // Read position, never past the end of `data`. Bytes already read stay in the string.
    std::size_t at = 0;
    bool finished = false;
    std::function<void()> on_drain;

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    Result<void> finish() override {
        // Just noted for the test to check. Reads don't look at it: an empty pipe returns 0, which
        // a reader takes as the end, so the other side must have written everything by then.
        finished = true;
        return {};
    }
    Result<std::size_t> read(std::span<std::uint8_t> buf) override {
        // The callback is taken out before it runs, so it runs once, and a later read of the empty
        // pipe reports the end instead of starting the other side again.
        if (at == data.size() && on_drain)
            std::exchange(on_drain, nullptr)();
        // Worked out after the callback, which may have appended to `data`.
        const std::size_t n = std::min(buf.size(), data.size() - at);
        std::copy_n(data.data() + at, n, buf.data());
        at += n;
        return n;
    }
};

} // namespace

TEST_F(Hosted, PairExchangeCarriesTheHubsAnswerToTheDevice) {
    const auto t = Clock::now();
    const std::string secret = ticket_secret(t);
    const std::string used = ticket_secret(t);
    ASSERT_TRUE(shared().redeem({used, "earlier"}, peer(7), t).ok());

    struct Case {
        std::string name;
        std::optional<std::string> request; // none: the device sends nothing
        std::string code;                   // empty: paired
        std::string message;
    };
    // The good row spends `secret`; the later rows fail before any ticket is looked at. The
    // oversized name is 16384 bytes, and the secret's 32 digits with the JSON around them add 55,
    // hence 16439.
    const Case cases[] = {
        {"good", wire::body(wire::PairRequest{secret, "phone"}), "", ""},
        {"used ticket", wire::body(wire::PairRequest{used, "phone"}), "ticket_used",
         "that ticket was already used; make another"},
        {"oversized", wire::body(wire::PairRequest{secret, std::string(16384, 'n')}), "too_large",
         "a 16439-byte frame is over the 16384-byte limit"},
        {"not JSON", "hello", "bad_request", "expected value at line 1 column 1"},
        {"nothing sent", std::nullopt, "network", "the stream ended early"},
    };
    for (const auto& c : cases) {
        Pipe to_hub, to_device;
        // Starts as an error that no row expects, so a hub that never ran can't pass for one that
        // answered.
        Result<std::string> hub_outcome = Error(base::Code::Internal, "");
        // The hub runs inside the device's first read: the device has sent its request and finds
        // no answer yet, so answer_pair reads `to_hub` and writes `to_device`, and the same read
        // then goes on with the reply.
        to_device.on_drain = [&] { hub_outcome = answer_pair(to_hub, to_device, shared(), peer(1)); };
        Result<std::optional<wire::FrameBody>> answer = Error(base::Code::Internal, "");
        if (c.request) {
            answer = wire::exchange(to_hub, to_device, *c.request, wire::PAIR_FRAME_LIMIT);
        } else {
            // Ends the device's side by hand, since no exchange does it. Reading the answer still
            // starts the hub, whose own read finds nothing and reports a stream that ended early.
            to_hub.finished = true;
            answer = wire::read_frame(to_device, wire::PAIR_FRAME_LIMIT);
        }
        // A refusal also arrives as a well-formed frame, so this holds for every row; read_paired
        // then turns the frame into a library id or an error.
        ASSERT_TRUE(answer.ok()) << c.name;
        EXPECT_TRUE(to_hub.finished && to_device.finished) << c.name;
        auto paired = wire::read_paired(*answer);
        if (c.code.empty()) {
            ASSERT_TRUE(paired.ok()) << c.name << ": " << paired.error().message;
            EXPECT_EQ(paired->library_id, "LIBRARY");
            EXPECT_EQ(*hub_outcome, "LIBRARY");
            continue;
        }
        ASSERT_FALSE(paired.ok()) << c.name;
        EXPECT_EQ(paired.error().wire_code(), c.code) << c.name;
        EXPECT_EQ(paired.error().message, c.message) << c.name;
        // The hub's own result must carry the same code that it sent to the device.
        EXPECT_EQ(hub_outcome.error().wire_code(), c.code) << c.name;
    }
}
