/*
 * Checks the portal settings at two levels. A table drives `apply` alone, with no bus; the other
 * tests run a SettingsWatch on a private bus, with the fake portal or with none. Reports collects
 * what the watch says on the bus thread, and the test thread takes it out one at a time. A change
 * is made by rewriting the settings file and then sending SIGUSR1, in that order, since the fake
 * portal reads the file when the signal comes.
 */
#include "quarn/quarn/portal/settings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/testing/private_bus.hpp"

namespace quarn::portal {
namespace {

using base::test_support::TempDir;
using base::test_support::write_file;

TEST(PortalSettings, ApplyTakesTheLookAndIgnoresTheRest) {
    using RGB = std::array<double, 3>;
    // `expected` is the whole Appearance after one setting is applied to an empty one, so a value
    // landing in a wrong field fails too.
    struct Case {
        const char* what;
        const char* name_space;
        const char* key;
        SettingValue value;
        Appearance expected;
    };
    const char* A = "org.freedesktop.appearance";
    const char* I = "org.gnome.desktop.interface";
    Appearance dark;
    dark.color_scheme = 1;
    Appearance teal;
    teal.accent = RGB{0.0, 0.5, 0.5};
    Appearance high;
    high.contrast = 1;
    Appearance still;
    still.enable_animations = false;
    Appearance lower;
    lower.titlebar_double_click = "lower";
    const Case cases[] = {
        {"the colour scheme", A, "color-scheme", std::uint32_t{1}, dark},
        {"an accent", A, "accent-color", RGB{0.0, 0.5, 0.5}, teal},
        {"an accent out of range is no accent", A, "accent-color", RGB{-1.0, 0.5, 0.5}, {}},
        {"an accent above 1 is no accent", A, "accent-color", RGB{0.2, 1.5, 0.5}, {}},
        {"higher contrast", A, "contrast", std::uint32_t{1}, high},
        {"animations off", I, "enable-animations", false, still},
        {"the title bar's double click", "org.gnome.desktop.wm.preferences", "action-double-click-titlebar",
         std::string("lower"), lower},
        {"a double click of the wrong type",
         "org.gnome.desktop.wm.preferences",
         "action-double-click-titlebar",
         std::uint32_t{2},
         {}},
        {"a scheme of the wrong type", A, "color-scheme", true, {}},
        {"another namespace's key of that name", I, "color-scheme", std::uint32_t{1}, {}},
        {"an unknown key", A, "reduced-motion", std::uint32_t{1}, {}},
        {"a value that couldn't be read", A, "color-scheme", std::monostate{}, {}},
    };
    for (const Case& c : cases) {
        Appearance a;
        const bool changed = apply(a, c.name_space, c.key, c.value);
        EXPECT_EQ(a, c.expected) << c.what;
        // Each case starts from an empty Appearance, so `apply` has to report a change exactly
        // when something is expected to be set.
        EXPECT_EQ(changed, !(c.expected == Appearance{})) << c.what;
    }
    // The portal's way of taking an accent back.
    Appearance a = teal;
    EXPECT_TRUE(apply(a, A, "accent-color", RGB{-1, -1, -1}));
    EXPECT_FALSE(a.accent);
    // Clearing an accent that is already unset is no change, so the second call returns false.
    EXPECT_FALSE(apply(a, A, "accent-color", RGB{-1, -1, -1}));
}

// What the watch reported, in order, with a wait for the next.
struct Reports {
    // Guards `seen`, which the bus thread fills and the test thread empties.
    std::mutex mutex;
    std::condition_variable cv;
    // A queue rather than a single value, because two reports may arrive before the test looks and
    // both their number and order are checked.
    std::deque<Appearance> seen;

    // The returned function keeps a pointer to this object, so a Reports must outlive the watch it
    // is given to. The tests declare it before the watch, which is therefore destroyed first.
    std::function<void(const Appearance&)> sink() {
        return [this](const Appearance& a) {
            const std::lock_guard lock(mutex);
            seen.push_back(a);
            cv.notify_all();
        };
    }
    // Takes the oldest report, or gives nothing once `wait` has passed. The predicate also covers
    // a report that came before the call. The default of ten seconds is for reports that must
    // come; a check for silence passes a short wait, as it always lasts that long.
    std::optional<Appearance> next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, wait, [&] { return !seen.empty(); }))
            return std::nullopt;
        Appearance a = seen.front();
        seen.pop_front();
        return a;
    }
};

TEST(PortalSettings, ReadAtStartAndFollowedOnChange) {
    TempDir dir("quarn-portal");
    testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    const auto settings = dir.path / "settings";
    // The button-layout line is in a namespace the watch asks for but has a key that `apply`
    // doesn't take, so it must leave no trace in the first answer.
    write_file(settings, "org.freedesktop.appearance color-scheme u 1\n"
                         "org.freedesktop.appearance accent-color (ddd) 0.2 0.4 0.6\n"
                         "org.gnome.desktop.interface enable-animations b 0\n"
                         "org.gnome.desktop.wm.preferences button-layout s close\n"
                         "org.gnome.desktop.wm.preferences action-double-click-titlebar s minimize\n");
    ASSERT_TRUE(
        bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--settings", settings.string()},
                  dir.path / "ready"));

    Bus connection(bus.address());
    Reports reports;
    auto watch = SettingsWatch::start(connection, reports.sink());
    std::optional<Appearance> first = reports.next();
    ASSERT_TRUE(first);
    Appearance expected;
    // Part of the comparison: it tells a portal's answer from the empty report sent when there is
    // none.
    expected.answered = true;
    expected.color_scheme = 1;
    expected.accent = std::array<double, 3>{0.2, 0.4, 0.6};
    expected.enable_animations = false;
    expected.titlebar_double_click = "minimize";
    EXPECT_EQ(*first, expected);

    // Light, and the accent taken back; a setting the look doesn't read tells nobody.
    write_file(settings, "org.freedesktop.appearance color-scheme u 2\n"
                         "org.freedesktop.appearance accent-color (ddd) -1 -1 -1\n"
                         "org.gnome.desktop.interface enable-animations b 0\n"
                         "org.gnome.desktop.wm.preferences button-layout s menu\n"
                         "org.gnome.desktop.wm.preferences action-double-click-titlebar s minimize\n");
    bus.signal_programs(SIGUSR1);
    // One report a change, in the order the portal sent them (its keys' order).
    std::optional<Appearance> changed = reports.next();
    ASSERT_TRUE(changed);
    // accent-color sorts before color-scheme, so the first report has lost the accent while the
    // scheme is still 1. The second brings the scheme to 2.
    EXPECT_FALSE(changed->accent);
    EXPECT_EQ(changed->color_scheme, 1u);
    std::optional<Appearance> then = reports.next();
    ASSERT_TRUE(then);
    EXPECT_EQ(then->color_scheme, 2u);
    EXPECT_EQ(then->enable_animations, false);
    // button-layout went from close to menu, so the portal did signal it; `apply` returned false
    // and no report followed.
    EXPECT_FALSE(reports.next(std::chrono::milliseconds(300))) << "the window-manager setting told someone";

    // Once the watch is gone, changes reach nobody.
    watch.reset();
    // The scheme goes from 2 to 0, a change that would be reported if the watch were still there.
    // The lines left out send no signal.
    write_file(settings, "org.freedesktop.appearance color-scheme u 0\n");
    bus.signal_programs(SIGUSR1);
    EXPECT_FALSE(reports.next(std::chrono::milliseconds(300)));
}

TEST(PortalSettings, WithoutAPortalTheAnswerSaysNothing) {
    TempDir dir("quarn-portal");
    testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    // Both cases have to produce a first report, since a caller may be waiting for one before it
    // shows a window.
    struct Case {
        const char* what;
        std::string address;
    };
    const Case cases[] = {
        {"a bus without a portal", bus.address()},
        {"no bus at all", "unix:path=" + (dir.path / "nothing-here").string()},
    };
    for (const Case& c : cases) {
        Bus connection(c.address);
        Reports reports;
        auto watch = SettingsWatch::start(connection, reports.sink());
        std::optional<Appearance> first = reports.next();
        ASSERT_TRUE(first) << c.what;
        // An empty Appearance has `answered` false, so this also checks that no portal is claimed.
        EXPECT_EQ(*first, Appearance{}) << c.what;
    }
}

} // namespace
} // namespace quarn::portal
