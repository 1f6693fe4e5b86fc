// The settings commands: on sample data, where every sharing call is refused; on a real
// hosted library with two more libraries pairing with it as phones, on this machine only;
// the two boolean preferences in a real preferences file; restarting into an update.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/state/app.hpp"
#include "app/state/settings.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/json/read.hpp"
#include "core/server/server.hpp"
#include "core/server/web.hpp"

namespace {

namespace fs = std::filesystem;
using base::test_support::TempDir;
using kestrin_core::client::Client;
using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::state::FrameRequests;
using kestrin_desktop::state::SettingsState;
using kestrin_desktop::state::UpdaterLink;

constexpr std::int64_t NOW = 1'773'144'000'000;

App lived_in(quarn::prefs::Prefs prefs = quarn::prefs::Prefs::at(std::nullopt)) {
    Fixture f = Fixture::lived_in(NOW);
    f.clock = [] { return NOW; };
    App app(CoreHandle::fixture(std::move(f)), std::move(prefs));
    app.load();
    return app;
}

TEST(Settings, OpeningClosesTheOtherScreensAndShowsSampleDataOff) {
    App app = lived_in();
    app.start_review(std::nullopt);
    app.open_history(app.cards.front().card.id);
    app.rollover_menu_open = true;
    app.now = 12.5;
    app.open_settings();
    ASSERT_TRUE(app.settings);
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.history);
    EXPECT_FALSE(app.editor);
    EXPECT_FALSE(app.rollover_menu_open);
    const SettingsState& s = *app.settings;
    EXPECT_EQ(s.web, kestrin_core::protocol::WebStatus{});
    EXPECT_EQ(s.host, kestrin_core::protocol::HostStatus{});
    EXPECT_FALSE(s.web_error || s.host_error || s.ticket || s.rollover_error);
    EXPECT_EQ(s.rollover_hour, 4);
    EXPECT_EQ(s.last_host_poll, 12.5);

    app.new_card();
    EXPECT_FALSE(app.settings) << "the editor closes the settings";
}

// Every sharing action on sample data is refused: the message shows under its own row, the
// shown status stays off, nothing goes to the app's error line and no ticket appears.
TEST(Settings, SampleDataRefusesEverySharingAction) {
    struct Case {
        const char* what;
        void (*act)(App&);
        std::optional<std::string> SettingsState::*row;
        const char* message;
    };
    const Case cases[] = {
        {"web", [](App& a) { a.toggle_web(); }, &SettingsState::web_error,
         "Web access isn\u2019t available on sample data"},
        {"hosting", [](App& a) { a.toggle_hosting(); }, &SettingsState::host_error,
         "Pairing a phone isn\u2019t available on sample data"},
        {"pairing", [](App& a) { a.pair_phone(); }, &SettingsState::host_error,
         "Pairing a phone isn\u2019t available on sample data"},
        {"removal", [](App& a) { a.remove_device("phone"); }, &SettingsState::host_error,
         "Pairing a phone isn\u2019t available on sample data"},
        {"hour", [](App& a) { a.set_rollover_hour(5); }, &SettingsState::rollover_error,
         "Settings aren\u2019t available on sample data"},
    };
    for (const Case& c : cases) {
        App app = lived_in();
        app.open_settings();
        c.act(app);
        c.act(app); // twice: still refused, still off
        ASSERT_TRUE(app.settings) << c.what;
        EXPECT_EQ((*app.settings).*c.row, c.message) << c.what;
        EXPECT_FALSE(app.settings->web.enabled) << c.what;
        EXPECT_FALSE(app.settings->host.enabled) << c.what;
        EXPECT_FALSE(app.settings->ticket) << c.what;
        EXPECT_EQ(app.settings->rollover_hour, 4) << c.what;
        EXPECT_FALSE(app.error) << c.what;
    }

    // Without the screen open the switches do nothing at all.
    App closed = lived_in();
    closed.toggle_web();
    closed.toggle_hosting();
    closed.pair_phone();
    closed.remove_device("phone");
    EXPECT_FALSE(closed.settings);
    EXPECT_FALSE(closed.error);
}

TEST(Settings, ThePreferenceSwitchesFlipTheirKeysInThePrefsFile) {
    TempDir dir;
    const fs::path file = dir.path / "prefs.json";
    App app = lived_in(quarn::prefs::Prefs::at(file));
    auto stored = [&](std::string_view key) { return quarn::prefs::Prefs::at(file).get_bool(key); };

    app.toggle_full_width();
    EXPECT_EQ(stored("review.full-width"), true);
    EXPECT_EQ(stored("experiment.separate-sides"), std::nullopt);
    app.toggle_separate_sides();
    app.toggle_full_width();
    EXPECT_EQ(stored("review.full-width"), false);
    EXPECT_EQ(stored("experiment.separate-sides"), true);

    // A value of another type counts as off.
    ASSERT_FALSE(app.prefs.set_string("review.full-width", "yes"));
    app.toggle_full_width();
    EXPECT_EQ(stored("review.full-width"), true);

    // A file that can't be written: the line on standard error, the value kept in memory.
    fs::create_directories(dir.path / "blocked");
    App unsaved = lived_in(quarn::prefs::Prefs::at(dir.path / "blocked"));
    testing::internal::CaptureStderr();
    unsaved.toggle_separate_sides();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("kestrin-desktop: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(unsaved.prefs.get_bool("experiment.separate-sides"), true);
}

struct FakeUpdater final : UpdaterLink {
    std::optional<std::string> refusal;
    bool asked = false;
    std::pair<bool, std::optional<std::string>> take_restart_request() override {
        return {std::exchange(asked, false), std::nullopt};
    }
    bool update_waiting() override { return false; }
    std::optional<std::string> request_restart() override {
        if (refusal)
            return refusal;
        asked = true;
        return std::nullopt;
    }
};

TEST(Settings, RestartToUpdateQuitsOnTheNextTickOrSaysWhyNot) {
    App none = lived_in();
    none.restart_to_update(); // no updater: nothing
    EXPECT_FALSE(none.error);

    App app = lived_in();
    auto updater = std::make_shared<FakeUpdater>();
    app.updater = updater;
    updater->refusal = "no update is ready";
    app.restart_to_update();
    EXPECT_EQ(app.error, "no update is ready");
    FrameRequests out;
    app.tick(1, out);
    EXPECT_FALSE(out.quit);

    updater->refusal.reset();
    app.restart_to_update();
    app.tick(2, out);
    EXPECT_TRUE(out.quit);
}

// ---- a real library ----

// A core serving `home` on its own thread, with web access allowed and devices hosted as
// the desktop program does; stopped when dropped.
struct Core {
    std::optional<kestrin_core::server::Hosted> hosted;

    explicit Core(const fs::path& home) {
        fs::create_directories(home);
        auto server = kestrin_core::server::Server::bind(home);
        EXPECT_TRUE(server.ok()) << server.error().message;
        server->serve_web(std::nullopt);
        server->host_devices();
        hosted.emplace(std::move(*server).spawn([] {}));
    }
    ~Core() {
        if (hosted) {
            EXPECT_TRUE(std::move(*hosted).stop().ok());
        }
    }
    Client client(const fs::path& home) {
        auto c = Client::connect(home);
        EXPECT_TRUE(c.ok()) << c.error().message;
        return std::move(*c);
    }
};

// A loopback port nobody listens on now.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Signs the library behind `device` in to the hub with `ticket` under `name`.
void sign_in(Client& device, const std::string& ticket, const std::string& name) {
    auto params = kestrin_core::json::parse(R"({"hub":")" + ticket + R"(","name":")" + name + R"("})");
    ASSERT_TRUE(params.ok());
    auto login = device.call("sync.login", *params);
    ASSERT_TRUE(login.ok()) << login.error().message;
}

class SettingsOnALibrary : public testing::Test {
  protected:
    void SetUp() override { ::setenv("KESTRIN_NET", "local", 1); }
    TempDir dir{"kestrin-settings"};
};

TEST_F(SettingsOnALibrary, WebAccessSwitchesOnAndOffAndAFailureShowsUnderItsRow) {
    const fs::path home = dir.path / "hub";
    fs::create_directories(home);
    // Web access on a port of its own, off until the switch turns it on.
    const std::uint16_t port = free_port();
    const std::string token = kestrin_core::server::web::new_token().value();
    ASSERT_TRUE(kestrin_core::server::web::save_config(home, {false, "127.0.0.1", port, token}).ok());
    Core core(home);
    App app(CoreHandle::client(core.client(home)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.open_settings();
    ASSERT_TRUE(app.settings);
    EXPECT_FALSE(app.settings->web.enabled);
    EXPECT_FALSE(app.settings->host.enabled);
    EXPECT_EQ(app.settings->rollover_hour, 4);

    app.toggle_web();
    const auto& web = app.settings->web;
    EXPECT_FALSE(app.settings->web_error);
    EXPECT_TRUE(web.enabled);
    EXPECT_TRUE(web.running);
    ASSERT_TRUE(web.link);
    EXPECT_NE(web.link->find(":" + std::to_string(port)), std::string::npos) << *web.link;
    EXPECT_EQ(web.token, token);
    app.toggle_web();
    EXPECT_FALSE(app.settings->web.enabled);
    EXPECT_FALSE(app.settings->web.running);
    EXPECT_FALSE(app.settings->web_error);

    // Someone else holds the port: the switch's failure goes under its row and the status
    // shows what the core now says (on, not running); the app's error line stays clear.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    app.toggle_web();
    ::close(taken);
    ASSERT_TRUE(app.settings->web_error);
    EXPECT_FALSE(app.settings->web.running);
    EXPECT_FALSE(app.error);

    // The review day's hour goes to the core.
    app.set_rollover_hour(5);
    EXPECT_EQ(app.settings->rollover_hour, 5);
    EXPECT_FALSE(app.settings->rollover_error);
    app.open_settings();
    EXPECT_EQ(app.settings->rollover_hour, 5);
}

TEST_F(SettingsOnALibrary, APhonePairingWithTheShownTicketIsNoticedByThePoll) {
    const fs::path hub_home = dir.path / "hub";
    Core hub(hub_home);
    Core phone_a(dir.path / "phone-a");
    Core phone_b(dir.path / "phone-b");
    App app(CoreHandle::client(hub.client(hub_home)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.open_settings();

    app.toggle_hosting();
    ASSERT_FALSE(app.settings->host_error) << *app.settings->host_error;
    EXPECT_TRUE(app.settings->host.enabled);
    EXPECT_TRUE(app.settings->host.running);

    // The first phone pairs; the poll 3 s after opening notices it.
    app.pair_phone();
    ASSERT_TRUE(app.settings->ticket);
    EXPECT_EQ(app.settings->ticket->ticket.rfind("zvtkt1", 0), 0u);
    EXPECT_EQ(app.settings->devices_at_ticket, 0u);
    Client a = phone_a.client(dir.path / "phone-a");
    sign_in(a, app.settings->ticket->ticket, "phone-a");
    FrameRequests out;
    app.tick(2.0, out);
    EXPECT_TRUE(app.settings->ticket) << "before 3 s nothing is read";
    ASSERT_TRUE(out.wake_after);
    EXPECT_DOUBLE_EQ(*out.wake_after, 1.0);
    out = {};
    EXPECT_TRUE(app.tick(3.0, out));
    EXPECT_EQ(out.wake_after, 3.0);
    EXPECT_FALSE(app.settings->ticket);
    EXPECT_EQ(app.notice, "Paired phone-a");
    ASSERT_EQ(app.settings->host.devices.size(), 1u);

    // The phone's own settings: signed in to the hub, "Sync now" brings "just now".
    App device(CoreHandle::client(phone_a.client(dir.path / "phone-a")),
               quarn::prefs::Prefs::at(std::nullopt));
    device.load();
    device.open_settings();
    ASSERT_TRUE(device.status.signed_in);
    device.wall_clock = [] { return kestrin_core::now_ms(); };
    device.status.last_sync.reset();
    device.sync_now();
    ASSERT_TRUE(device.status.last_sync);
    EXPECT_LE(kestrin_core::now_ms() - *device.status.last_sync, 5'000);
    EXPECT_FALSE(device.status.sync_error);

    // With one device paired, a new ticket waits for a second one.
    app.pair_phone();
    ASSERT_TRUE(app.settings->ticket);
    EXPECT_EQ(app.settings->devices_at_ticket, 1u);
    out = {};
    app.tick(6.0, out);
    EXPECT_TRUE(app.settings->ticket) << "the same device count keeps the ticket";
    Client b = phone_b.client(dir.path / "phone-b");
    sign_in(b, app.settings->ticket->ticket, "phone-b");
    out = {};
    EXPECT_TRUE(app.tick(9.0, out));
    EXPECT_FALSE(app.settings->ticket);
    EXPECT_EQ(app.notice, "Paired phone-b");
    ASSERT_EQ(app.settings->host.devices.size(), 2u);

    // Removing one lists the other alone.
    const std::string first = app.settings->host.devices[0].device.name == "phone-a"
                                  ? app.settings->host.devices[0].device.id
                                  : app.settings->host.devices[1].device.id;
    app.remove_device(first);
    EXPECT_FALSE(app.settings->host_error);
    ASSERT_EQ(app.settings->host.devices.size(), 1u);
    EXPECT_EQ(app.settings->host.devices[0].device.name, "phone-b");
    app.remove_device(first);
    EXPECT_TRUE(app.settings->host_error) << "removing it again fails under the row";

    // Turning hosting off drops a shown ticket; the poll stops.
    app.pair_phone();
    ASSERT_TRUE(app.settings->ticket);
    app.toggle_hosting();
    EXPECT_FALSE(app.settings->ticket);
    EXPECT_FALSE(app.settings->host.enabled);
    EXPECT_FALSE(app.settings->host_error);
    out = {};
    app.tick(20.0, out);
    EXPECT_FALSE(out.wake_after);
}

TEST(SettingsPoll, TheNewestDeviceIsTheLatestAddedAndTheLaterOnATie) {
    auto device = [](std::string name, std::int64_t added) {
        kestrin_core::protocol::DeviceInfo d;
        d.device.name = std::move(name);
        d.device.added_at = added;
        return d;
    };
    kestrin_core::protocol::HostStatus host;
    EXPECT_EQ(kestrin_desktop::state::settings::newest_device(host), nullptr);
    host.devices = {device("a", 5), device("b", 9), device("c", 9), device("d", 1)};
    EXPECT_EQ(kestrin_desktop::state::settings::newest_device(host)->device.name, "c");
}

} // namespace
