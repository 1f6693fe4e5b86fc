// The headless host driven as the tooling runner drives it: placement lines and the state
// JSON, requests served a bounded number of passes, pop-up menus dropped when a window goes
// away, hide-on-close, commands on a closed window, panels, and sizes on a scaled display.

#include <gtest/gtest.h>

#include "quarn/quarn/host/headless_host.hpp"
#include "quarn/quarn/host/tests/recording_platform.hpp"

namespace headless_host_test {

using namespace quarn;
using namespace quarn::app;
using namespace quarn::host;
using namespace quarn::host::fakes;
using V = window::Visibility::Kind;

// A headless host with its scripted runtime and what it printed. The host is declared last and so
// destroyed first, before the runtime, handle and desktop it was built with. The second display
// starts at x = 2880, the first one's width in pixels (1440 points × 2), not in points.
struct Driver {
    ScriptedRuntime rt;
    Handle shared;
    // 2880 × 1800 pixels at scale 2 (id 0), then 1920 × 1080 at scale 1 (id 1) to its right.
    tooling::VirtualDesktop desktop{std::vector<tooling::VirtualDisplay>{{0, 0, 1440, 900, 2, 0, true},
                                                                         {2880, 0, 1920, 1080, 1, 1, false}}};
    std::vector<std::string> printed, messages;
    std::unique_ptr<HeadlessHost> host;

    explicit Driver(HeadlessConfig c = {}) {
        // Both sinks are set here whatever the given configuration holds, and they keep this, so a
        // Driver must stay where it was built.
        c.print = [this](std::string_view l) { printed.emplace_back(l); };
        c.message = [this](std::string_view l) { messages.emplace_back(l); };
        host = std::make_unique<HeadlessHost>(std::move(c), rt, shared, desktop);
        host->open_on_desktop(desktop);
    }
};

window::Placement centred_on(std::uint32_t screen) {
    window::Placement p;
    p.screen = {window::ScreenChoice::Kind::Numbered, screen};
    p.anchor.kind = window::Anchor::Kind::Default;
    return p;
}

TEST(HeadlessHost, APlacementPrintsOneLineAndTheStateGainsPlacedAfterIt) {
    Driver d;
    // Opening the window is not a placement, so the state has no such entry yet.
    EXPECT_EQ(d.host->state_json().find("\"placed\""), std::string::npos);
    // The request only waits in the shared handle; the next turn carries it out and stamps the
    // line with its time, 1.5.
    d.shared->request_placement(centred_on(1));
    d.host->turn(1.5);
    ASSERT_EQ(d.printed.size(), 1u);
    const std::string& line = d.printed[0];
    // A result of 0 from this search means the line begins with the text.
    EXPECT_EQ(line.rfind("quarn-placed {\"display\":1,\"frame\":[", 0), 0u) << line;
    EXPECT_NE(line.find("],\"t\":1.5,\"window\":\"main\"}"), std::string::npos) << line;
    const std::string state = d.host->state_json();
    // The state repeats the printed JSON character for character, without the line's leading word.
    EXPECT_NE(state.find("\"placed\":" + line.substr(std::string("quarn-placed ").size())), std::string::npos)
        << state;
    // Centred on the second display, the 800-wide window has (1920 - 800) / 2 = 560 to its left,
    // so x is 3440.
    EXPECT_EQ(d.host->desktop_rect().x, 2880 + (1920 - 800) / 2.0f);
    EXPECT_EQ(d.rt.viewport->first, 800);
    d.host->turn(2);
    EXPECT_EQ(d.printed.size(), 1u) << "a placement is printed once";
}

TEST(HeadlessHost, PopUpCallbacksThatKeepAskingAreDroppedOnceWithTheCount) {
    Driver d;
    d.rt.popups = 3;
    // Every finished menu asks for another, so the host would never run out of them by finishing
    // alone. It gives up after POPUP_PASSES and drops what is left.
    d.rt.popups_ask_again = true;
    d.host->show({V::Hide});
    EXPECT_EQ(d.rt.popup_finishes, POPUP_PASSES);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0],
              "quarn: pop-up menu callbacks kept asking for menus while their window went away; "
              "dropping 3");
    EXPECT_EQ(d.rt.popups, 0u);
    // A menu whose callback asks for nothing more is finished without a message.
    Driver quiet;
    quiet.rt.popups = 2;
    quiet.host->show({V::Hide});
    EXPECT_TRUE(quiet.messages.empty());
    EXPECT_EQ(quiet.rt.popups, 0u);
}

TEST(HeadlessHost, RequestsAreServedEightPassesATurnAndAHiddenWindowFailsItsDialog) {
    Driver d;
    // A turn that served requests until none was left would never return here. The check after it
    // also shows that minimising does not tell the runtime it is hidden.
    d.rt.minimise_always = true; // the runtime always has another request
    d.host->turn(0);
    EXPECT_EQ(std::count(d.rt.visible_calls.begin(), d.rt.visible_calls.end(), false), 0);
    // Each pass takes one request.
    for (int i = 0; i < 20; ++i)
        d.rt.request_queue.push_back(RuntimeRequest::None);
    d.host->turn(0);
    // The requests beyond the bound stay queued instead of being lost.
    EXPECT_EQ(d.rt.request_queue.size(), 20u - REQUEST_PASSES);

    Driver hidden;
    hidden.host->show({V::Hide});
    // Asked for only after the window is hidden, so it is the turn that has to fail the dialog,
    // with the fixed message and exactly once.
    hidden.rt.dialog = true;
    hidden.host->turn(0);
    EXPECT_EQ(hidden.rt.failed_dialogs, std::vector<std::string>{HIDDEN_DIALOG});
}

TEST(HeadlessHost, ClosingAndShowing) {
    struct Case {
        const char* name;
        bool hide_on_close;
        bool shown_first;
        int hooks;
        bool closed;
    };
    const Case cases[] = {
        {"a shown window closes", false, true, 1, true},
        {"hide-on-close runs the hook and hides", true, true, 1, false},
        {"hide-on-close on a hidden window does nothing", true, false, 0, false},
    };
    for (const auto& c : cases) {
        HeadlessConfig cfg;
        cfg.hide_on_close = c.hide_on_close;
        Driver d(cfg);
        // Hides the window first, so the close request that follows meets one already out of
        // sight. With hide-on-close there is then nothing left to do, and the hook must not run.
        if (!c.shown_first)
            d.host->show({V::Hide});
        d.host->show({V::Close});
        EXPECT_EQ(d.rt.close_hooks, c.hooks) << c.name;
        EXPECT_EQ(d.host->closed(), c.closed) << c.name;
        EXPECT_FALSE(d.host->shown()) << c.name;
        // The shared handle must agree with the host, since it is what the program reads.
        EXPECT_FALSE(d.shared->visible.load()) << c.name;
    }
    Driver closed;
    closed.host->show({V::Close});
    // Closing is final: a later show reports false twice and does not bring the window back.
    EXPECT_EQ(closed.host->show({V::Show}), std::pair(false, false));
    EXPECT_FALSE(closed.host->shown());
}

TEST(HeadlessHost, PanelsNeverCountAsApplicationWindows) {
    HeadlessConfig c;
    c.panel = true;
    Driver panel(c);
    EXPECT_FALSE(panel.host->status().app_window);
    Driver plain;
    EXPECT_TRUE(plain.host->status().app_window);
}

TEST(HeadlessHost, ARequestedPixelSizeOpensInPointsOfItsDisplay) {
    HeadlessConfig c;
    // The size is in pixels. On the first display, at scale 2, 1600 × 1200 becomes 800 × 600
    // points.
    c.options.size = std::pair<std::uint32_t, std::uint32_t>{1600, 1200};
    Driver d(c);
    EXPECT_EQ(d.host->desktop_rect().width, 800);
    EXPECT_EQ(d.host->desktop_rect().height, 600);
    // The position falls on the second display, so its scale of 1 applies and the same 1600 pixels
    // stay 1600 points.
    c.options.position = std::pair<std::int32_t, std::int32_t>{2880 + 100, 50};
    Driver second(c);
    EXPECT_EQ(second.host->desktop_rect().width, 1600) << "the second display is at scale 1";
    EXPECT_EQ(second.host->desktop_rect().x, 2880 + 100);
}

} // namespace headless_host_test
