// The settings screen's rows for each state of sync, hosting and web access, the hour menu,
// the sample-data notes, and the QR codes read back by a real decoder.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/state/settings.hpp"
#include "app/view/builders.hpp"
#include "app/view/settings.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/kit/switch/switch.hpp"

namespace {

namespace fs = std::filesystem;
using base::test_support::TempDir;
using kestrin_core::protocol::DeviceInfo;
using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::state::SettingsState;
using quarn::el::El;
namespace view = kestrin_desktop::view;
namespace settings_view = kestrin_desktop::view::settings;

// Milliseconds, like MINUTE below: tests write times as offsets from NOW, so NOW - 5 * MINUTE
// reads "5 min ago" on the page.
constexpr std::int64_t NOW = 1'773'144'000'000;
constexpr std::int64_t MINUTE = 60'000;

// The first element keyed `key` under `e` (itself included), depth first; null when none.
const El* find(const El& e, std::string_view key) {
    // An element without a key matches nothing. The element is tested before its children, so an
    // outer match wins over one nested in it or standing later in the tree.
    if (e.key_ == key)
        return &e;
    for (const El& c : e.children_)
        if (const El* f = find(c, key))
            return f;
    return nullptr;
}

// Follows a path of keys, each found somewhere under the one before.
const El* at(const El& root, std::initializer_list<std::string_view> path) {
    // Each step takes the first match and doesn't go back: if the first "a" holds no "b", the
    // result is null even when a later "a" holds one. Keys such as "error" occur in several
    // sections, so a path should start from the section.
    const El* e = &root;
    for (auto key : path)
        if (!(e = find(*e, key)))
            return nullptr;
    return e;
}

std::string text_at(const El& root, std::initializer_list<std::string_view> path) {
    const El* e = at(root, path);
    if (!e)
        return "<none>";
    if (e->text)
        return std::string(e->text->content.view());
    // A button: its label's text.
    for (const El& c : e->children_)
        if (c.text)
            return std::string(c.text->content.view());
    return "<no text>";
}

// The keys of the direct children in their order, so comparing the list checks which rows are
// shown, their order and that nothing else is among them. A child without a key shows as "?".
std::vector<std::string> child_keys(const El& e) {
    std::vector<std::string> keys;
    for (const El& c : e.children_)
        keys.push_back(c.key_.value_or("?"));
    return keys;
}

// A switch shows on by its thumb's colour.
bool switch_on(const El& root, std::string_view key) {
    // The colour is compared with the palette of app_kit(false), the kit Screen builds its page
    // with; a page built with another kit could not be read this way. A missing thumb fails the
    // test and counts as off.
    const El* thumb = at(root, {key, "thumb"});
    EXPECT_NE(thumb, nullptr) << key;
    return thumb && thumb->fill_ == view::app_kit(false).palette.grey_300;
}

// The id ends up in the row's key: "d1" is found on the page as "device-d1".
DeviceInfo device(std::string id, std::string name, bool connected, std::optional<std::int64_t> last_sync) {
    DeviceInfo d;
    d.device.id = std::move(id);
    d.device.name = std::move(name);
    d.connected = connected;
    d.last_sync = last_sync;
    return d;
}

// An App in a chosen state with the settings page built from it once. `page` and `overlays` are
// snapshots: a press changes `app` and leaves them as they were, so a test that wants to see the
// result must build the screen again.
struct Screen {
    App app;
    std::vector<El> overlays;
    El page;

    explicit Screen(std::function<void(App&)> set_up, CoreHandle core = fixture())
        : app(std::move(core), quarn::prefs::Prefs::at(std::nullopt)) {
        // The clock must be fixed before the page is built, or texts such as "5 min ago" would
        // depend on when the test runs.
        app.wall_clock = [] { return NOW; };
        // The set-ups write through a.settings, so it has to hold a value before set_up runs; the
        // page is built last so that it sees their changes.
        app.settings.emplace();
        set_up(app);
        page = settings_view::settings_screen(app, *app.settings, view::app_kit(false), overlays).page;
    }
    // Static because it is the constructor's default argument, evaluated before there is a Screen.
    static CoreHandle fixture() { return CoreHandle::fixture(Fixture::fresh()); }

    // Presses the element at `path` as a click would.
    quarn::el_tx::Tx press(std::initializer_list<std::string_view> path) {
        // The handler gets `app` as its state and leaves effects such as a clipboard text in `tx`,
        // which is returned for the test to look at. ASSERT can't be used in a function that
        // returns a value, hence the second check: a missing handler is a failure and an empty Tx,
        // not a crash.
        quarn::el_tx::Tx tx;
        const El* e = at(page, path);
        EXPECT_TRUE(e && e->handlers && e->handlers->on_click);
        if (e && e->handlers && e->handlers->on_click)
            e->handlers->on_click->call(quarn::el::HandlerState::of(app), tx);
        return tx;
    }
};

// A set-up for Screen on its own, and a first step inside other set-ups, which then change or
// clear single fields.
void signed_in(App& a) {
    a.status.signed_in = true;
    a.status.server = "hub:0f3c";
    a.status.last_sync = NOW - 5 * MINUTE;
}

TEST(SettingsScreen, SyncAndPhoneRowsFollowSignInAndHosting) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*set_up)(App&);
        std::vector<std::string> sync; // the sync section's children
        std::vector<std::string> phones;
        std::string pair_button; // "<none>" when absent
    };
    // The phones section offers pairing unless the library is signed in without hosting; then
    // "elsewhere" takes the place of "pair". A failed sync adds an "error" child at the end of the
    // sync section and leaves the phones section alone.
    const Case cases[] = {
        {"not signed in, hosting off",
         [](App&) {},
         {"title", "lede"},
         {"title", "host-row", "pair"},
         "Pair a phone"},
        {"signed in elsewhere, hosting off",
         signed_in,
         {"title", "server", "last", "actions"},
         {"title", "host-row", "elsewhere"},
         "<none>"},
        {"signed in and hosting",
         [](App& a) {
             signed_in(a);
             a.settings->host.enabled = a.settings->host.running = true;
         },
         {"title", "server", "last", "actions"},
         {"title", "host-row", "pair"},
         "Pair a phone"},
        {"a failed sync",
         [](App& a) {
             signed_in(a);
             a.status.last_sync.reset();
             a.status.sync_error = "the hub is unreachable";
         },
         {"title", "server", "last", "actions", "error"},
         {"title", "host-row", "elsewhere"},
         "<none>"},
    };
    for (const Case& c : cases) {
        Screen s(c.set_up);
        EXPECT_EQ(child_keys(*at(s.page, {"sync"})), c.sync) << c.what;
        EXPECT_EQ(child_keys(*at(s.page, {"phones"})), c.phones) << c.what;
        EXPECT_EQ(text_at(s.page, {"phones", "pair-phone"}), c.pair_button) << c.what;
        // The hosting switch goes away together with pairing: it is expected exactly when the last
        // child of the phones section isn't "elsewhere".
        const bool has_switch = at(s.page, {"phones", "host-switch"}) != nullptr;
        EXPECT_EQ(has_switch, c.phones.back() != "elsewhere") << c.what;
        if (has_switch) {
            EXPECT_EQ(switch_on(s.page, "host-switch"), s.app.settings->host.enabled) << c.what;
        }
    }

    Screen elsewhere(signed_in);
    EXPECT_EQ(text_at(elsewhere.page, {"sync", "server"}), "Syncing with hub:0f3c");
    EXPECT_EQ(text_at(elsewhere.page, {"sync", "last"}), "Last synced 5 min ago");
    EXPECT_EQ(text_at(elsewhere.page, {"phones", "elsewhere"}),
              "This library syncs with hub:0f3c. Sign your phone in there instead.");
    Screen never([](App& a) {
        signed_in(a);
        a.status.last_sync.reset();
        a.status.sync_error = "the hub is unreachable";
    });
    EXPECT_EQ(text_at(never.page, {"sync", "last"}), "Not synced yet");
    EXPECT_EQ(text_at(never.page, {"sync", "error"}), "The last sync failed: the hub is unreachable");
}

TEST(SettingsScreen, DeviceRowsAndTheirStates) {
    struct Case {
        bool running, connected;
        std::optional<std::int64_t> last_sync;
        const char* state;
    };
    // A device's connected flag counts only while hosting runs: the second case is connected but
    // not running, so it shows its last sync, 2 * 60 minutes back, as "2 h ago". With neither a
    // live connection nor a last sync the text is "Not connected".
    const Case cases[] = {
        {true, true, NOW - MINUTE, "Connected"},
        {false, true, NOW - 2 * 60 * MINUTE, "Synced 2 h ago"},
        {true, false, NOW - 3 * MINUTE, "Synced 3 min ago"},
        {true, false, std::nullopt, "Not connected"},
    };
    for (const Case& c : cases) {
        // Capturing the case by reference works because Screen calls the set-up inside its
        // constructor and doesn't keep it.
        Screen s([&](App& a) {
            a.settings->host.enabled = true;
            a.settings->host.running = c.running;
            a.settings->host.devices = {device("d1", "Pixel", c.connected, c.last_sync)};
        });
        EXPECT_EQ(text_at(s.page, {"phones", "pair-phone"}), "Pair another phone") << c.state;
        EXPECT_EQ(text_at(s.page, {"device-d1", "name"}), "Pixel") << c.state;
        EXPECT_EQ(text_at(s.page, {"device-d1", "state"}), c.state) << c.state;
    }
}

TEST(SettingsScreen, ErrorsUnderTheirRowsTheActionsOverTheCores) {
    struct Case {
        std::optional<std::string> action, core;
        std::string shown; // "<none>" when no error line
    };
    // The four combinations of the two errors. When both are set the action's is shown and the
    // core's is not.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "<none>"},
        {std::nullopt, "the core says no", "the core says no"},
        {"the switch failed", "the core says no", "the switch failed"},
        {"the switch failed", std::nullopt, "the switch failed"},
    };
    for (const Case& c : cases) {
        Screen s([&](App& a) {
            a.settings->host_error = c.action;
            a.settings->host.error = c.core;
            a.settings->web_error = c.action;
            a.settings->web.error = c.core;
            a.settings->rollover_error = c.action;
        });
        EXPECT_EQ(text_at(s.page, {"phones", "error"}), c.shown);
        EXPECT_EQ(text_at(s.page, {"web", "error"}), c.shown);
        // The review section is given only an action error here, so a case with just a core error
        // expects no line in it.
        EXPECT_EQ(text_at(s.page, {"review", "error"}), c.action.value_or("<none>"));
        // The sync section reads its error from the app's status, which these set-ups leave alone,
        // so errors of the other sections must not turn up there.
        EXPECT_EQ(text_at(s.page, {"sync", "error"}), "<none>");
    }
    // The window's own error (an import started from the sidebar over the settings) shows
    // above the sections, whole.
    const std::string import_failed = "data.json isn't JSON: EOF while parsing a string at line 1 column 113";
    Screen s([&](App& a) { a.error = import_failed; });
    // The search takes the first "error" under the body. The set-up leaves the sections' own
    // errors unset, so the match can only be the window's.
    EXPECT_EQ(text_at(s.page, {"settings-body", "error"}), import_failed);
}

TEST(SettingsScreen, WebAccessShowsItsCodeOnlyWhenRunningWithALinkAndAToken) {
    const std::string token = "kstQ4M2ZJ7T3R5XK8WPA6C9YD2FH3NG4BVLE";
    // Makes a set-up from four flags. The inner lambda copies what it uses, since the flags are
    // gone once `web` returns and the set-up runs later. The URLs are set in each case, so they
    // alone must not bring up the access block.
    auto web = [&](bool enabled, bool running, bool link, bool has_token) {
        return [=](App& a) {
            a.settings->web.enabled = enabled;
            a.settings->web.running = running;
            a.settings->web.urls = {"http://192.168.1.20:8787", "http://kestrin.tail5e.ts.net:8787"};
            if (link)
                a.settings->web.link = "http://192.168.1.20:8787/#token=" + token;
            if (has_token)
                a.settings->web.token = token;
        };
    };
    struct Case {
        const char* what;
        std::function<void(App&)> set_up;
        bool code;
    };
    // The three middle cases each lack one condition, running, link or token, with the others met,
    // so dropping any one of the checks makes a case fail.
    const Case cases[] = {
        {"off", web(false, false, false, false), false},
        {"enabled, not running", web(true, false, true, true), false},
        {"running without a link", web(true, true, false, true), false},
        {"running without a token", web(true, true, true, false), false},
        {"running", web(true, true, true, true), true},
    };
    for (const Case& c : cases) {
        Screen s(c.set_up);
        const std::vector<std::string> want = c.code
                                                  ? std::vector<std::string>{"title", "web-row", "web-access"}
                                                  : std::vector<std::string>{"title", "web-row"};
        EXPECT_EQ(child_keys(*at(s.page, {"web"})), want) << c.what;
        // The switch follows `enabled`, not `running`: in the "enabled, not running" case it is on
        // while the access block is absent.
        EXPECT_EQ(switch_on(s.page, "web-switch"), s.app.settings->web.enabled) << c.what;
    }

    Screen s(web(true, true, true, true));
    EXPECT_EQ(text_at(s.page, {"web-access", "url-0"}), "http://192.168.1.20:8787");
    // The first address stands out in the base text colour and the second is faint.
    EXPECT_EQ(at(s.page, {"url-0"})->text->color, view::app_kit(false).palette.text_base);
    EXPECT_EQ(at(s.page, {"url-1"})->text->color, view::app_kit(false).palette.text_faint);
    // The masked token keeps its first three characters; the dots are fewer than the 33 characters
    // they hide.
    EXPECT_EQ(
        text_at(s.page, {"web-access", "token"}),
        "Token kst\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
        "\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(text_at(s.page, {"web-actions", "show-token"}), "Show token");

    // "Show token" flips the state; the next build shows it whole, and "Copy link" copies the link.
    s.press({"web-actions", "show-token"});
    EXPECT_TRUE(s.app.settings->show_token);
    // Built by hand because s.page still shows the masked token after the press.
    std::vector<El> overlays;
    const El shown =
        settings_view::settings_screen(s.app, *s.app.settings, view::app_kit(false), overlays).page;
    EXPECT_EQ(text_at(shown, {"web-access", "token"}), "Token " + token);
    EXPECT_EQ(text_at(shown, {"web-actions", "show-token"}), "Hide token");
    const auto tx = s.press({"web-actions", "copy-link"});
    // Stops the test here when nothing was copied, since the next line reads through the optional.
    ASSERT_TRUE(tx.clipboard);
    EXPECT_EQ(tx.clipboard->text.view(), *s.app.settings->web.link);
}

// ---- QR codes, read back by zbarimg from a picture of the modules ----

// The modules of a `qr_code` element as a PGM picture, a pixel a point, with its margin.
std::string picture(const El& qr) {
    // The tree is "rows", then one element per row of modules, then one per run of equal modules,
    // as wide as the whole run.
    const El* rows = find(qr, "rows");
    if (!rows)
        return {};
    // 16 pixels are four modules of 4, the quiet zone a QR code needs around it for a reader to
    // find it.
    const int pad = 16;
    int width = 0;
    for (const El& run : rows->children_.front().children_)
        width += static_cast<int>(run.style.size.width.value);
    // Each row is one module, drawn 4 pixels high. A code of 21 modules a side is 84 by 84 pixels,
    // and 116 by 116 with the margin.
    const int height = static_cast<int>(rows->children_.size()) * 4;
    // The picture starts all white, so only the dark runs need painting and the margin comes for
    // free.
    std::vector<unsigned char> px(static_cast<std::size_t>((width + 2 * pad) * (height + 2 * pad)), 255);
    int y = pad;
    for (const El& r : rows->children_) {
        int x = pad;
        for (const El& run : r.children_) {
            const int w = static_cast<int>(run.style.size.width.value);
            // A run with a visible fill is dark; a fully transparent one is light and just moves x
            // on.
            if (run.fill_.a > 0)
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < w; ++dx)
                        px[static_cast<std::size_t>((y + dy) * (width + 2 * pad) + x + dx)] = 0;
            x += w;
        }
        EXPECT_EQ(x, width + pad) << "every row as wide as the first";
        y += 4;
    }
    // The binary PGM header: the magic number, width and height, and the largest grey value; then
    // one byte a pixel, row by row.
    std::string out =
        "P5\n" + std::to_string(width + 2 * pad) + " " + std::to_string(height + 2 * pad) + "\n255\n";
    out.append(px.begin(), px.end());
    return out;
}

// What zbarimg reads from the element's picture. It comes back empty when nothing decodes and also
// when the tool can't be run, so a machine without zbarimg fails the comparisons instead of
// passing them.
std::string decoded(const El& qr) {
    TempDir dir;
    const fs::path file = dir.path / "qr.pgm";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before zbarimg opens it.
    std::ofstream(file, std::ios::binary) << picture(qr);
    const std::string cmd = "zbarimg --quiet --raw -Sbinary '" + file.string() + "' 2>/dev/null";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    // `c` is an int so that the byte 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(p)) != EOF;)
        out += static_cast<char>(c);
    ::pclose(p);
    // Drops the newline that zbarimg prints after the data. One is removed at most, and none of
    // the texts compared here ends in a newline.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(SettingsScreen, QrCodesDecodeToTheirTexts) {
    const std::string ticket = "zvtkt1qfy3wzb5lxa7hkj2d0u9m4ptrcg8e6nsv3bawk0xq9yzl2hdm5fjr7uc4pt8sg6ne3v";
    const std::string link = "http://192.168.1.20:8787/#token=kstQ4M2ZJ7T3R5XK8WPA6C9YD2FH3NG4BVLE";
    const std::string pair = settings_view::pair_link(ticket);
    // rfind from position 0 is a prefix test. The ticket is issued in lower case and the link
    // carries it in upper case.
    EXPECT_EQ(pair.rfind("kestrin://pair/ZVTKT1QFY3", 0), 0u) << pair;
    for (const std::string& text : {pair, link, std::string("a")}) {
        const El qr = settings_view::qr_code(text);
        EXPECT_EQ(qr.key_, "qr");
        EXPECT_EQ(decoded(qr), text);
        // Runs merge: no two neighbours in a row share a colour.
        for (const El& r : find(qr, "rows")->children_)
            for (std::size_t i = 1; i < r.children_.size(); ++i)
                EXPECT_NE(r.children_[i].fill_.a > 0, r.children_[i - 1].fill_.a > 0);
    }
    // Level M holds at most 2,331 bytes: one more gives the empty element.
    EXPECT_FALSE(settings_view::qr_code(std::string(2331, 'x')).children_.empty());
    // The element keeps its key when the text doesn't fit, so a lookup still finds it and must
    // look at the children to tell.
    const El too_long = settings_view::qr_code(std::string(2332, 'x'));
    EXPECT_EQ(too_long.key_, "qr");
    EXPECT_TRUE(too_long.children_.empty());

    // The shown ticket: the QR code of the upper-cased link, "Copy code" copies it as issued.
    Screen s([&](App& a) {
        a.settings->host.enabled = a.settings->host.running = true;
        a.settings->ticket = kestrin_core::protocol::PairTicket{ticket, NOW + 10 * MINUTE};
    });
    // A ticket in hand replaces the "pair" child with "ticket".
    EXPECT_EQ(child_keys(*at(s.page, {"phones"})), (std::vector<std::string>{"title", "host-row", "ticket"}));
    EXPECT_EQ(decoded(*at(s.page, {"ticket", "qr"})), pair);
    const auto tx = s.press({"ticket-actions", "copy-ticket"});
    ASSERT_TRUE(tx.clipboard);
    EXPECT_EQ(tx.clipboard->text.view(), ticket);
    // Hiding drops the ticket from the state, not just from view.
    s.press({"ticket-actions", "hide-ticket"});
    EXPECT_FALSE(s.app.settings->ticket);
}

TEST(SettingsScreen, TheHourMenu) {
    for (auto [hour, button] : {std::pair{0, "00:00"}, {4, "04:00"}, {23, "23:00"}}) {
        Screen s([h = hour](App& a) { a.settings->rollover_hour = static_cast<std::uint8_t>(h); });
        EXPECT_EQ(text_at(s.page, {"rollover-menu", "rollover-button"}), button);
        // A closed menu adds nothing to the overlays; they are filled only when the open flag is
        // set, as below.
        EXPECT_TRUE(s.overlays.empty()) << "closed";
    }
    Screen open([](App& a) { a.rollover_menu_open = true; });
    ASSERT_FALSE(open.overlays.empty());
    // The menu may be any of the overlays or lie inside one, so they are searched in order until
    // it turns up.
    const El* menu = nullptr;
    for (const El& o : open.overlays)
        if (!menu)
            menu = find(o, "rollover-hour-menu");
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> labels;
    // A std::function because the lambda calls itself by name. It visits parents before children
    // and siblings in order, so the labels come out in the order of the menu; texts without ":00"
    // are passed over.
    std::function<void(const El&)> walk = [&](const El& e) {
        if (e.text && e.text->content.view().find(":00") != std::string_view::npos)
            labels.emplace_back(e.text->content.view());
        for (const El& c : e.children_)
            walk(c);
    };
    walk(*menu);
    // Must hold before the lines below index up to 23.
    ASSERT_EQ(labels.size(), 24u);
    EXPECT_EQ(labels[0], "00:00");
    EXPECT_EQ(labels[3], "03:00");
    EXPECT_EQ(labels[4], "04:00 (default)");
    EXPECT_EQ(labels[5], "05:00");
    EXPECT_EQ(labels[23], "23:00");
}

TEST(SettingsScreen, SampleDataNotesAndTheAboutLine) {
    Screen fixtures([](App& a) {
        a.status.version = "0.4.1";
        a.status.home = "/home/ana/.kestrin";
    });
    EXPECT_EQ(text_at(fixtures.page, {"settings-body", "fixtures"}),
              "Running on sample data: changes last until the app quits.");
    // The whole list is compared, so the sample-data note is the only thing beside the column.
    EXPECT_EQ(child_keys(*at(fixtures.page, {"settings-body"})),
              (std::vector<std::string>{"column", "fixtures"}));
    EXPECT_EQ(text_at(fixtures.page, {"about", "core"}), "Kestrin Dev core 0.4.1 \u00b7 /home/ana/.kestrin");

    Screen fallback([](App& a) { a.fallback_note = "the home is locked"; });
    EXPECT_EQ(text_at(fallback.page, {"settings-body", "offline"}),
              "Couldn\u2019t start the Kestrin core, so this is sample data. the home is locked");
    // The fallback note takes the place of the plain sample-data note; the two aren't shown
    // together.
    EXPECT_EQ(text_at(fallback.page, {"settings-body", "fixtures"}), "<none>");

    // A core that is still connecting isn't sample data, so the body holds the column with neither
    // note.
    Screen connecting([](App&) {}, CoreHandle::connecting());
    EXPECT_EQ(child_keys(*at(connecting.page, {"settings-body"})), (std::vector<std::string>{"column"}));
}

TEST(SettingsScreen, ThePreferenceSwitchesShowTheirPrefs) {
    for (bool on : {false, true}) {
        // The two preferences get opposite values, so a switch wired to the other one's preference
        // would show.
        Screen s([on](App& a) {
            (void)a.prefs.set_bool("review.full-width", on);
            (void)a.prefs.set_bool("experiment.separate-sides", !on);
        });
        EXPECT_EQ(switch_on(s.page, "full-width"), on);
        EXPECT_EQ(switch_on(s.page, "separate-sides"), !on);
        // The press writes the preference, and the check reads it back from there because the page
        // isn't rebuilt. Both starting values are tried, so this covers turning it on and off.
        s.press({"full-width"});
        EXPECT_EQ(s.app.prefs.get_bool("review.full-width"), !on);
    }
}

} // namespace
