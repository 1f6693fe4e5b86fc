/*
 * Checks how the desktop's settings become a window's: first the pure conversions over tables,
 * then the whole path against a fake portal on a private session bus. In that last test a settings
 * file feeds the portal, and SIGUSR1 follows each rewrite so that the change travels over the bus
 * to the listeners. Listeners run on another thread, so the test counts their calls in atomics and
 * polls with a limit before it compares. The bus address must be in the environment before the
 * first listener starts.
 */
#include "quarn/quarn/preferences/preferences.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/portal/settings.hpp"
#include "quarn/quarn/testing/private_bus.hpp"

namespace quarn::preferences {
namespace {

using base::test_support::TempDir;
using base::test_support::write_file;

// A forced look counts only on an exact match. "Dark" with a light desktop gives light and "light
// " with a dark desktop gives dark, so both near misses fall through to the desktop's preference.
TEST(Preferences, TheWindowsLook) {
    struct Case {
        std::optional<std::string_view> forced;
        std::optional<bool> desktop;
        bool dark;
        bool unstated = true; // what the program takes when the desktop states nothing
    };
    const Case cases[] = {
        {"dark", false, true},
        {"light", true, false},
        {std::nullopt, false, false},
        {std::nullopt, true, true},
        {std::nullopt, std::nullopt, true}, // no preference: dark
        {"Dark", false, false},
        {"", std::nullopt, true},
        {"light ", true, true},
        // A program that opens light unless the desktop says dark.
        {std::nullopt, std::nullopt, false, false},
        {std::nullopt, true, true, false},
        {"dark", std::nullopt, true, false},
    };
    // The failure text prints the desktop's preference as 1, 0 or -1, the last for none.
    for (const Case& c : cases)
        EXPECT_EQ(window_dark(c.forced, c.desktop, c.unstated), c.dark)
            << (c.forced ? std::string(*c.forced) : "none") << " " << (c.desktop ? int(*c.desktop) : -1)
            << " unstated " << c.unstated;
}

// Each Appearance sets a single field, so the full comparison also shows that this field leaves
// the rest of Desktop at its defaults. `answered` stays false: the conversion alone doesn't claim
// that a portal spoke.
TEST(Preferences, ThePortalsSettingsInAWindowsTerms) {
    struct Case {
        const char* what;
        portal::Appearance a;
        Desktop expected;
    };
    portal::Appearance dark;
    dark.color_scheme = 1;
    portal::Appearance light;
    light.color_scheme = 2;
    portal::Appearance none;
    none.color_scheme = 0;
    portal::Appearance odd;
    odd.color_scheme = 7;
    // The sense flips on the way: animations disabled (false) becomes reduced_motion true.
    portal::Appearance still;
    still.enable_animations = false;
    portal::Appearance moving;
    moving.enable_animations = true;
    portal::Appearance high;
    high.contrast = 1;
    portal::Appearance teal;
    // The expected accent is built by from_srgb from the same three numbers, so the row doesn't
    // depend on how Accent stores them.
    teal.accent = std::array<double, 3>{0.0, 0.5, 0.5};
    const Case cases[] = {
        {"dark", dark, {true, {}, false, false, false}},
        {"light", light, {false, {}, false, false, false}},
        {"no preference", none, {std::nullopt, {}, false, false, false}},
        {"a scheme it doesn't know", odd, {std::nullopt, {}, false, false, false}},
        {"animations off", still, {std::nullopt, {}, true, false, false}},
        {"animations on", moving, {std::nullopt, {}, false, false, false}},
        {"higher contrast", high, {std::nullopt, {}, false, true, false}},
        {"an accent", teal, {std::nullopt, accent::from_srgb({0.0, 0.5, 0.5}), false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(from_portal(c.a), c.expected) << c.what;
}

// An unset setting keeps the maximising default, while a known setting that a window can't carry
// out must become Nothing and not fall back to that default.
TEST(Preferences, TheTitleBarsDoubleClickAsTheWindowManagerSays) {
    using T = TitleBarAction;
    const std::pair<std::optional<std::string>, TitleBarAction> cases[] = {
        {std::nullopt, T::ToggleMaximize},
        {"toggle-maximize", T::ToggleMaximize},
        {"toggle-maximize-vertically", T::ToggleMaximize},
        {"minimize", T::Minimize},
        {"lower", T::Lower},
        {"none", T::Nothing},
        {"menu", T::Nothing}, // the window manager's menu isn't a window's to show
        {"toggle-shade", T::Nothing},
    };
    for (const auto& [setting, action] : cases) {
        portal::Appearance a;
        a.titlebar_double_click = setting;
        EXPECT_EQ(from_portal(a).title_bar, action) << setting.value_or("unset");
    }
}

// The session bus is the test's while the value lives; the connection ends with it.
struct Session {
    explicit Session(const std::string& address) { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); }
    // The connection stops while the variable still names its bus. The variable is then removed,
    // not put back to an earlier value.
    ~Session() {
        portal::Bus::session().stop();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

TEST(Preferences, ListenersFollowTheDesktopWhileTheyListen) {
    TempDir dir("quarn-preferences");
    quarn::testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    const auto settings = dir.path / "settings";
    write_file(settings, "org.freedesktop.appearance color-scheme u 1\n"
                         "org.freedesktop.appearance accent-color (ddd) 0 0.5 0.5\n");
    ASSERT_TRUE(
        bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--settings", settings.string()},
                  dir.path / "ready"));
    // Declared after the bus, so it is destroyed first and the connection ends before the bus
    // does.
    const Session session(bus.address());

    // Declared before the listeners that capture them by reference, so the counters outlive both.
    std::atomic<int> first_heard{0}, second_heard{0};
    // Held in an optional so that this listener can be ended in the middle of the test.
    std::optional<Listening> first(listen([&] { ++first_heard; }));
    ASSERT_TRUE(wait_for_answer(std::chrono::seconds(10)));
    // Listeners are told on the reader's thread, after the answer is kept.
    for (int i = 0; i < 1000 && first_heard.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Desktop d = current();
    EXPECT_TRUE(d.answered);
    EXPECT_EQ(d.dark, true);
    EXPECT_EQ(d.accent, accent::from_srgb({0.0, 0.5, 0.5}));
    // The accent reaches every thread's readers.
    accent::Accent seen{};
    // A fresh thread reads the accent, which a value kept per thread would fail; the join makes
    // `seen` ready to compare.
    std::thread([&] { seen = accent::system_accent(); }).join();
    EXPECT_EQ(seen, accent::from_srgb({0.0, 0.5, 0.5}));
    EXPECT_EQ(first_heard.load(), 1);

    // A second listener joins the same reader; a change reaches both.
    Listening second = listen([&] { ++second_heard; });
    // Only the colour scheme differs from the first file, 1 to 2, so `dark` must go from true to
    // false.
    write_file(settings, "org.freedesktop.appearance color-scheme u 2\n"
                         "org.freedesktop.appearance accent-color (ddd) 0 0.5 0.5\n");
    bus.signal_programs(SIGUSR1);
    for (int i = 0; i < 1000 && (second_heard.load() == 0 || first_heard.load() < 2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The second listener joined after the first answer and has heard the change alone; the first
    // has heard the answer and the change.
    EXPECT_EQ(second_heard.load(), 1);
    EXPECT_EQ(first_heard.load(), 2);
    EXPECT_EQ(current().dark, false);

    // A listener that left hears nothing more.
    first.reset();
    write_file(settings, "org.freedesktop.appearance color-scheme u 0\n"
                         "org.freedesktop.appearance accent-color (ddd) 0 0.5 0.5\n");
    bus.signal_programs(SIGUSR1);
    // Only the remaining listener can show that the change arrived, so the wait is on its count,
    // for at most 1000 rounds of 10 ms.
    for (int i = 0; i < 1000 && second_heard.load() == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(second_heard.load(), 2);
    EXPECT_EQ(first_heard.load(), 2);
    // Scheme 0 must clear the earlier light preference to none, not leave it at false; window_dark
    // then falls back to its default, dark.
    EXPECT_EQ(current().dark, std::nullopt);
    EXPECT_TRUE(window_dark(std::nullopt, current().dark));
}

} // namespace
} // namespace quarn::preferences
