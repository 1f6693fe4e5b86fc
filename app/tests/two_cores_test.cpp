// Two kestrin-desktop --background programs on two homes, on this machine only
// (KESTRIN_NET=local): one hosts its library, the other signs in to it with a ticket. Each core
// is driven over its core.sock with plain request lines, the way any client talks to it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/desktop_process.hpp"
#include "core/base.hpp"
#include "core/hub/host/host.hpp"
#include "core/hub/ticket.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace fs = std::filesystem;
using kestrin_desktop::testing::DesktopProcess;
using kestrin_desktop::testing::TempDir;
namespace json = kestrin_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: the machine may be busy with other builds and tests.
constexpr auto PATIENCE = 20s;

// A client of core.sock that writes request lines and reads reply and event lines.
class Line {
  public:
    // Connects once the core's socket answers.
    explicit Line(const fs::path& home) {
        auto until = Clock::now() + PATIENCE;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (home / "core.sock").c_str(), sizeof addr.sun_path - 1);
        while (Clock::now() < until) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no core answered on " << home;
    }
    ~Line() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // The reply to one request: its `result`, or its `error` object.
    struct Reply {
        std::optional<json::Value> result;
        std::string code, message;
        bool ok() const { return result.has_value(); }
        std::string field(std::string_view key) const {
            const auto* v = result ? result->find(key) : nullptr;
            return v && v->as_string() ? *v->as_string() : std::string();
        }
    };

    Reply call(std::string_view method, std::string_view params = "{}") {
        const auto id = ++next_id_;
        std::string request = R"({"id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) +
                              R"(","params":)" + std::string(params) + "}\n";
        if (fd_ < 0 ||
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return {std::nullopt, "test", "couldn't send " + std::string(method)};
        // A sync or a pairing may take a while; the core answers every request.
        auto until = Clock::now() + PATIENCE;
        while (auto line = next_line(until)) {
            auto value = json::parse(*line);
            if (!value.ok())
                return {std::nullopt, "test", "unreadable line: " + *line};
            if (value->find("event")) {
                ++events_;
                continue;
            }
            const auto* got = value->find("id");
            if (!got || got->as_i64() != id)
                continue;
            if (const auto* result = value->find("result"))
                return {*result, "", ""};
            const auto* error = value->find("error");
            auto text = [&](std::string_view key) {
                const auto* v = error ? error->find(key) : nullptr;
                return v && v->as_string() ? *v->as_string() : std::string();
            };
            return {std::nullopt, text("code"), text("message")};
        }
        return {std::nullopt, "test", "no answer to " + std::string(method)};
    }

    // Forgets the event lines seen so far.
    void drain_events() {
        while (next_line(Clock::now()))
            ;
        events_ = 0;
    }
    // Waits for one change event; true when one came.
    bool wait_event(Clock::time_point until) {
        while (events_ == 0) {
            auto line = next_line(until);
            if (!line)
                return false;
            if (line->find(R"("event")") != std::string::npos)
                ++events_;
        }
        --events_;
        return true;
    }

  private:
    // The next whole line, or none once `until` has passed.
    std::optional<std::string> next_line(Clock::time_point until) {
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
                return std::nullopt;
            char chunk[4096];
            auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    std::int64_t next_id_ = 0;
    int events_ = 0;
    std::string buffer_;
};

std::string json_text(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

// Whether a card with exactly this content is in the library.
bool has_card(Line& core, std::string_view content) {
    auto listed = core.call("cards.list", R"({"q":)" + json_text(content) + "}");
    if (!listed.ok() || !listed.result->as_array())
        return false;
    for (const auto& card : *listed.result->as_array()) {
        const auto* text = card.find("content");
        if (text && text->as_string() && *text->as_string() == content)
            return true;
    }
    return false;
}

// Waits for change events on `core` until the card shows up there.
bool card_arrives(Line& core, std::string_view content) {
    auto until = Clock::now() + PATIENCE;
    while (!has_card(core, content))
        if (!core.wait_event(until))
            return false;
    return true;
}

// Polls `holds` until it is true; false when it never was.
template <class F>
bool eventually(F holds) {
    auto until = Clock::now() + PATIENCE;
    while (!holds()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string add_card(Line& core, const std::string& deck_id, std::string_view content) {
    auto made = core.call("cards.create", R"({"deck_id":)" + json_text(deck_id) + R"(,"content":)" +
                                              json_text(content) + "}");
    EXPECT_TRUE(made.ok()) << made.code << ": " << made.message;
    return made.field("id");
}

std::string login_params(std::string_view ticket) {
    return R"({"hub":)" + json_text(ticket) + R"(,"name":"laptop"})";
}

struct Refusal {
    std::string_view code, message;
};
void expect_refused(const Line::Reply& reply, Refusal want, std::string_view what) {
    EXPECT_FALSE(reply.ok()) << what;
    EXPECT_EQ(reply.code, want.code) << what;
    EXPECT_EQ(reply.message, want.message) << what;
}

const Refusal USED{"ticket_used", "that ticket was already used; make another"};
const Refusal EXPIRED{"ticket_expired", "that ticket expired; make another"};
const Refusal NOT_FROM_HUB{"bad_ticket", "that ticket isn't from this hub, or the hub restarted"};
const Refusal WRONG_KEY{"network", "couldn't reach the hub: the peer's key isn't the one dialled"};
const Refusal REMOVED{
    "unauthorized",
    "the hub doesn't know this device (never paired, or removed); pair it again with a new ticket"};

// The ticket of a pairing ticket text with the hub's endpoint id swapped for another node's.
std::string with_other_key(std::string_view text) {
    auto ticket = kestrin_core::hub::ticket::Ticket::from_str(text).value();
    ticket.addr.id = kestrin_core::encode_hex(kestrin_core::hub::SecretKey::generate().public_key());
    return ticket.to_string().value();
}

std::uint16_t ticket_port(std::string_view text) {
    auto ticket = kestrin_core::hub::ticket::Ticket::from_str(text).value();
    return ticket.addr.direct_addrs.empty() ? 0 : ticket.addr.direct_addrs.front().port;
}

TEST(TwoCores, PairSyncBothWaysRestartAndRefusals) {
    TempDir dir{"kestrin-two-cores"};
    fs::create_directories(dir.path / "hub");
    fs::create_directories(dir.path / "device");
    DesktopProcess hub_program(dir.path / "hub");
    DesktopProcess device_program(dir.path / "device");
    auto hub = std::make_unique<Line>(hub_program.home());
    Line device(device_program.home());

    // The hub hosts and hands out a ticket.
    auto enabled = hub->call("host.enable");
    ASSERT_TRUE(enabled.ok()) << enabled.code << ": " << enabled.message;
    EXPECT_EQ(enabled.result->find("running")->as_bool(), true);
    auto hub_id = enabled.field("endpoint_id");
    EXPECT_EQ(hub_id.size(), 64u);
    auto issued = hub->call("host.pair");
    ASSERT_TRUE(issued.ok()) << issued.code << ": " << issued.message;
    auto ticket = issued.field("ticket");
    ASSERT_EQ(ticket.rfind("zvtkt1", 0), 0u) << ticket;
    auto spare = hub->call("host.pair").field("ticket"); // kept until the hub restarts

    // A ticket naming another hub's key reaches no hub and uses nothing up.
    expect_refused(device.call("sync.login", login_params(with_other_key(ticket))), WRONG_KEY, "wrong key");

    auto login = device.call("sync.login", login_params(ticket));
    ASSERT_TRUE(login.ok()) << login.code << ": " << login.message;
    EXPECT_FALSE(login.field("library_id").empty());
    auto status = device.call("status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.result->find("signed_in")->as_bool(), true);
    EXPECT_EQ(status.field("server"), "hub:" + hub_id);
    auto devices = hub->call("host.status");
    ASSERT_TRUE(devices.ok());
    ASSERT_EQ(devices.result->find("devices")->as_array()->size(), 1u);
    EXPECT_EQ(*(*devices.result->find("devices")->as_array())[0].find("name")->as_string(), "laptop");

    expect_refused(device.call("sync.login", login_params(ticket)), USED, "used ticket");

    // A change on either side reaches the other through the pushed events alone.
    auto deck = hub->call("decks.create", R"({"name":"Shared"})");
    ASSERT_TRUE(deck.ok());
    auto deck_id = deck.field("id");
    device.drain_events();
    add_card(*hub, deck_id, "from the hub");
    EXPECT_TRUE(card_arrives(device, "from the hub"));

    hub->drain_events();
    add_card(device, deck_id, "from the device");
    EXPECT_TRUE(card_arrives(*hub, "from the device"));

    // ... and through an explicit sync.now, whatever the events did meanwhile.
    add_card(device, deck_id, "pushed by sync.now");
    auto pushed = device.call("sync.now");
    ASSERT_TRUE(pushed.ok()) << pushed.code << ": " << pushed.message;
    EXPECT_TRUE(has_card(*hub, "pushed by sync.now"));
    add_card(*hub, deck_id, "pulled by sync.now");
    auto pulled = device.call("sync.now");
    ASSERT_TRUE(pulled.ok()) << pulled.code << ": " << pulled.message;
    EXPECT_TRUE(has_card(device, "pulled by sync.now"));

    // Each side sees the other: the device its live link, the hub the device's last sync.
    EXPECT_TRUE(
        eventually([&] { return device.call("status").result->find("connected")->as_bool() == true; }));
    auto listed = hub->call("host.status");
    ASSERT_TRUE(listed.ok());
    const auto& laptop = (*listed.result->find("devices")->as_array())[0];
    EXPECT_EQ(laptop.find("connected")->as_bool(), true);
    EXPECT_TRUE(laptop.find("last_sync")->is_integer());

    // A restarted hub listens at the port its tickets gave, under the same key.
    std::uint16_t remembered = 0;
    std::ifstream(hub_program.home() / kestrin_core::hub::host::PORT_FILE) >> remembered;
    EXPECT_EQ(remembered, ticket_port(ticket));
    hub.reset();
    EXPECT_EQ(hub_program.stop(), 0) << "the hub did not stop cleanly";
    hub_program.start();
    hub = std::make_unique<Line>(hub_program.home());
    auto again = hub->call("host.status");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.result->find("running")->as_bool(), true);
    EXPECT_EQ(again.field("endpoint_id"), hub_id);
    auto found = device.call("sync.now");
    EXPECT_TRUE(found.ok()) << found.code << ": " << found.message;
    device.drain_events();
    add_card(*hub, deck_id, "after the restart");
    EXPECT_TRUE(card_arrives(device, "after the restart")) << "the link reconnects and hears events";

    // Tickets live in the running hub only.
    expect_refused(device.call("sync.login", login_params(spare)), NOT_FROM_HUB,
                   "ticket from before restart");

    // A removed device is cut off, and its status says why.
    auto removed = hub->call("host.remove", R"({"device":"laptop"})");
    ASSERT_TRUE(removed.ok()) << removed.code << ": " << removed.message;
    expect_refused(device.call("sync.now"), REMOVED, "removed device");
    EXPECT_EQ(device.call("status").field("sync_error"), REMOVED.message);
}

// Tickets expire after ten minutes; rather than give the program a way to shorten that, this
// hub is a hosting node of the test's own with a ticket lifetime of zero.
TEST(TwoCores, AnExpiredTicketIsRefused) {
    namespace hub = kestrin_core::hub;
    TempDir dir{"kestrin-two-cores"};
    hub::host::HostConfig config{
        .home = dir.path / "hub",
        .net = {hub::Net::Kind::Local, ""},
        .key = hub::SecretKey::generate(),
        .library_id = "library",
        .serve = [](const auto&) -> kestrin_core::Result<kestrin_core::store::syncing::Served> {
            return kestrin_core::Error(base::Code::Internal, "this hub serves no sync");
        },
        .change_seq = [] { return std::int64_t{0}; },
        .change_hook = {},
        .ticket_ttl = 0ms,
        .timings = {},
    };
    auto node = hub::host::Host::start(std::move(config));
    ASSERT_TRUE(node.ok()) << node.error().message;
    auto issued = (*node)->pair();
    ASSERT_TRUE(issued.ok()) << issued.error().message;

    fs::create_directories(dir.path / "device");
    DesktopProcess device_program(dir.path / "device");
    Line device(device_program.home());
    expect_refused(device.call("sync.login", login_params(issued->ticket)), EXPIRED, "expired ticket");
    EXPECT_EQ(device.call("status").result->find("signed_in")->as_bool(), false);
    EXPECT_TRUE((*node)->devices().empty());
}

} // namespace
