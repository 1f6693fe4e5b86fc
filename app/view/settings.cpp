/*
 * Turns the application state into the settings screen: a scrolling page of titled sections plus a
 * toolbar holding the screen's title. settings_screen makes one Look from the kit and hands it to
 * each section builder, which reads App or SettingsState and returns an element tree. The builders
 * change no application state themselves. Clicks go through handlers that receive the App later
 * and change it or call its methods, and the next build shows the result. The rollover hour menu
 * also takes the caller's overlay list, which is passed down from settings_screen. The string and
 * QR helpers at the end turn tickets, tokens, hours and links into what the sections display.
 */
#include "app/view/settings.hpp"

#include <qrencode.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "app/state/settings.hpp"
#include "app/ui/time.hpp"
#include "app/view/builders.hpp"
#include "app/view/icons.hpp"
#include "app/view/root.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/kit/switch/switch.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view::settings {

using kestrin_core::protocol::HostStatus;
using kestrin_core::protocol::Status;
using kestrin_core::protocol::WebStatus;
using namespace quarn::el::names;
using quarn_kit::actions::Button;
using quarn_kit::actions::ButtonVariant;
using state::App;
using state::SettingsState;

namespace {

// Fixes the state type to App and the event to a click, so callers pass only a lambda taking App&
// and Tx&. The body runs after the build that created it, so it must own what it captures; the
// callers here capture an id or an hour by value.
template <class Body>
quarn::el::HandlerFn<ClickSig> on_app(Body body) {
    return make_handler<App, ClickSig>(std::move(body));
}

// The screen's five text styles and three text colours.
struct Look {
    // Held by reference, so a Look must not outlive the kit it was made from. The fonts and
    // colours below are copies.
    const Kit& kit;
    Font title, label, body, small, code;
    Color primary, secondary, tertiary;

    explicit Look(const Kit& k)
        : kit(k), title(k.large_strong), label(k.label_strong), body(k.label), small(k.caption), code(k.mono),
          primary(k.palette.text_base), secondary(k.palette.text_muted), tertiary(k.palette.text_faint) {
        // Changes only this copy of the caption font; the kit's own caption keeps its line height.
        small.line_height = 16;
    }

    El text(std::string s, const char* key, const Font& f, Color c) const {
        return quarn::el::text(std::move(s)).key(key).font(f).color(c);
    }
    El title_text(const char* s) const { return text(s, "title", title, primary); }
};

El section(const char* key, float gap = 10) { return col().key(key).width(Dimension::percent(1)).gap(gap); }

// A label over its wrapping description, taking the row's free width.
El text_column(const Look& look, const char* key, std::string label, std::string description) {
    // A zero basis and a zero minimum width let the column shrink below its text's natural width,
    // so a long description wraps instead of pushing the control beside it out of the row.
    return col()
        .key(key)
        .flex(1, 1, Dimension::points(0))
        .min_width(Dimension::points(0))
        .gap(2)
        .child(look.text(std::move(label), "label", look.label, look.primary))
        .child(look.text(std::move(description), "description", look.body, look.secondary).wrap());
}

El setting_row(const char* key) {
    return row().key(key).width(Dimension::percent(1)).gap(16).align_items(AlignItems::Center);
}

// A switch named by its row's label, which it doesn't show itself.
El switch_for(const Look& look, const char* key, const char* label, bool on,
              quarn::el::HandlerFn<ClickSig> flip) {
    // The label is still given to the switch although it is hidden, so the control has a name of
    // its own. The key and the click handler are attached through the modify hook, because the kit
    // creates the element itself.
    return quarn_kit::switch_::Switch(on)
        .label(label)
        .hide_label()
        .modify([key = std::string(key), flip = std::move(flip)](El e) {
            return std::move(e).key(key).on_click(flip);
        })
        .build(look.kit);
}

El button(const Look& look, const char* key, std::string label, quarn::el::HandlerFn<ClickSig> press,
          ButtonVariant variant = ButtonVariant::Neutral) {
    // As with the switch, the kit owns the element, so the key and handler go in through a hook.
    // The lambda isn't mutable, so it hands on a copy of the handler and keeps its own.
    return Button(label)
        .with_variant(variant)
        .map_element([key = std::string(key), press = std::move(press)](El e) {
            return std::move(e).key(key).on_click(press);
        })
        .build(look.kit);
}

El actions_row(const char* key) { return row().key(key).gap(8).padding(0, 0, 4, 0); }

// Has two forms: signed out, a paragraph explaining the choices and nothing else; signed in, the
// server, the time of the last sync, a button to sync now and any error.
El sync_section(const App& app, const Look& look) {
    El s = section("sync").child(look.title_text("Sync"));
    const Status& status = app.status;
    if (!status.signed_in) {
        return std::move(s).child(
            look.text(
                    "Your decks live on this computer. Phones pair with it below, keeping their own copy and "
                    "syncing over QUIC; to sync with a `kestrin-hub` on your own NAS, Pi or VPS instead, run "
                    "`kestrin sync login --hub <ticket>` in a terminal.",
                    "lede", look.body, look.secondary)
                .wrap());
    }
    // The time is optional, so it is dereferenced only when present; signed in without a sync yet
    // reads "Not synced yet".
    const std::string last = status.last_sync
                                 ? "Last synced " + ui::time::ago(*status.last_sync, app.wall_clock())
                                 : std::string("Not synced yet");
    s = std::move(s)
            .child(
                look.text("Syncing with " + status.server.value_or(""), "server", look.body, look.secondary))
            .child(look.text(last, "last", look.body, look.tertiary))
            .child(actions_row("actions").child(
                button(look, "sync-now", "Sync now", on_app([](App& a, Tx&) { a.sync_now(); }))));
    // Added after the button, so the last sync time and the way to retry stay visible next to the
    // failure.
    if (status.sync_error)
        s = std::move(s).child(error_text(look.kit, "The last sync failed: " + *status.sync_error));
    return s;
}

// The state line takes the first that applies: connected, time of last sync, not connected. The
// device's connected flag counts only while the host is running, so with the host stopped a device
// still flagged as connected shows its last sync instead.
El device_row(const App& app, const Look& look, const kestrin_core::protocol::DeviceInfo& d, bool running) {
    std::string state;
    if (running && d.connected)
        state = "Connected";
    else if (d.last_sync)
        state = "Synced " + ui::time::ago(*d.last_sync, app.wall_clock());
    else
        state = "Not connected";
    // The device id in the key tells the rows apart even when two devices share a name. The remove
    // handler copies the id, since the device reference belongs to this build's state and the
    // click comes later.
    return setting_row(("device-" + d.device.id).c_str())
        .child(col()
                   .key("text")
                   .flex(1, 1, Dimension::points(0))
                   .min_width(Dimension::points(0))
                   .gap(2)
                   .child(look.text(d.device.name, "name", look.label, look.primary))
                   .child(look.text(std::move(state), "state", look.body, look.tertiary)))
        .child(button(look, "remove", "Remove",
                      on_app([id = d.device.id](App& a, Tx&) { a.remove_device(id); })));
}

// Shows the hosting switch, then either a pairing button or the current ticket with its QR code,
// then one row per paired device. A library synced elsewhere gets a short note instead.
El phones_section(const App& app, const SettingsState& s, const Look& look) {
    constexpr const char* LABEL = "Sync with your phone";
    El sec = section("phones").child(look.title_text("Your phone"));
    El text =
        text_column(look, "text", LABEL,
                    "Your phone keeps its own copy of your decks, so you can review and add cards anywhere, "
                    "even offline. It syncs with this computer whenever both are online, on any network.");
    const HostStatus& host = s.host;
    // Returns before the switch, errors, ticket and devices are added. The test also needs hosting
    // to be off: if it is on while signed in, the full section appears, so it can still be
    // switched off.
    if (app.status.signed_in && !host.enabled) {
        return std::move(sec)
            .child(setting_row("host-row").child(std::move(text)))
            .child(look.text("This library syncs with " + app.status.server.value_or("") +
                                 ". Sign your phone in there instead.",
                             "elsewhere", look.body, look.tertiary)
                       .wrap());
    }
    sec = std::move(sec).child(setting_row("host-row")
                                   .child(std::move(text))
                                   .child(switch_for(look, "host-switch", LABEL, host.enabled,
                                                     on_app([](App& a, Tx&) { a.toggle_hosting(); }))));
    // One message at most: the screen's own error wins over the one reported in the host's status.
    if (s.host_error || host.error)
        sec = std::move(sec).child(error_text(look.kit, s.host_error ? *s.host_error : *host.error));
    // The presence of a ticket in the settings state chooses between the two forms, so clearing it
    // brings the pairing button back.
    if (!s.ticket) {
        sec = std::move(sec).child(actions_row("pair").child(
            button(look, "pair-phone", host.devices.empty() ? "Pair a phone" : "Pair another phone",
                   on_app([](App& a, Tx&) { a.pair_phone(); }), ButtonVariant::Contrast)));
    } else {
        El details =
            col()
                .key("details")
                .flex(1, 1, Dimension::points(0))
                .min_width(Dimension::points(0))
                .gap(8)
                .child(look.text("Scan this with Kestrin on your phone", "scan", look.label, look.primary))
                .child(look.text("In Kestrin\u2019s Settings on the phone, choose Pair with your computer. "
                                 "The code "
                                 "works once, for 10 minutes.",
                                 "how", look.body, look.secondary)
                           .wrap())
                .child(actions_row("ticket-actions")
                           .child(button(look, "copy-ticket", "Copy code",
                                         on_app([](App& a, Tx& tx) { state::settings::copy_ticket(a, tx); })))
                           .child(button(look, "hide-ticket", "Done", on_app([](App& a, Tx&) {
                                             // The handler looks the settings up again in the App
                                             // it is given and checks them, because they may be
                                             // gone by the time of the click.
                                             if (a.settings)
                                                 a.settings->ticket.reset();
                                         }))));
        // The QR code carries the full link from pair_link, not the bare ticket.
        sec = std::move(sec).child(row()
                                       .key("ticket")
                                       .width(Dimension::percent(1))
                                       .gap(20)
                                       .child(qr_code(pair_link(s.ticket->ticket)))
                                       .child(std::move(details)));
    }
    // Listed whether or not a ticket is showing; the running flag goes along because a device's
    // own connected flag isn't enough to call it connected.
    for (const auto& d : host.devices)
        sec = std::move(sec).child(device_row(app, look, d, host.running));
    return sec;
}

// The switch and its error are shown in every case; the QR code, addresses and token follow only
// once the server can be reached with them.
El web_section(const SettingsState& s, const Look& look) {
    constexpr const char* LABEL = "Use this library from your phone";
    const WebStatus& web = s.web;
    El sec =
        section("web")
            .child(look.title_text("Web access"))
            .child(
                setting_row("web-row")
                    .child(text_column(look, "text", LABEL,
                                       "Serves your decks to browsers on your network and Tailscale, no hub "
                                       "of your own needed. Scan the code or open the link on your phone."))
                    .child(switch_for(look, "web-switch", LABEL, web.enabled,
                                      on_app([](App& a, Tx&) { a.toggle_web(); }))));
    // Same precedence as for the phones: the screen's own error hides the one in the web status.
    if (s.web_error || web.error)
        sec = std::move(sec).child(error_text(look.kit, s.web_error ? *s.web_error : *web.error));
    // The link and token are optional and are dereferenced below without another check, so this
    // return must stay ahead of them. Being enabled isn't enough; the server must also be running.
    if (!web.enabled || !web.running || !web.link || !web.token)
        return sec;
    El details = col().key("details").flex(1, 1, Dimension::points(0)).min_width(Dimension::points(0)).gap(8);
    // Keys come from the position in the list. The first address has the primary colour and the
    // others are fainter; all can be selected for copying.
    for (std::size_t i = 0; i < web.urls.size(); ++i)
        details = std::move(details).child(quarn::el::text(web.urls[i])
                                               .key("url-" + std::to_string(i))
                                               .font(look.body)
                                               .color(i == 0 ? look.primary : look.tertiary)
                                               .selectable(true));
    // The token is masked unless show_token is set, while the QR code beside it holds the link in
    // either case.
    details = std::move(details)
                  .child(look.text(token_text(*web.token, s.show_token), "token", look.code, look.secondary))
                  .child(actions_row("web-actions")
                             .child(button(look, "copy-link", "Copy link",
                                           on_app([](App& a, Tx& tx) { state::settings::copy_link(a, tx); })))
                             .child(button(look, "show-token", s.show_token ? "Hide token" : "Show token",
                                           on_app([](App& a, Tx&) {
                                               // Flips only what is displayed; the token itself is
                                               // untouched.
                                               if (a.settings)
                                                   a.settings->show_token = !a.settings->show_token;
                                           }))));
    return std::move(sec).child(row()
                                    .key("web-access")
                                    .width(Dimension::percent(1))
                                    .gap(20)
                                    .child(qr_code(*web.link))
                                    .child(std::move(details)));
}

// Shows the current hour on a button that opens a list of the 24 full hours. The button uses the
// short label, the list the one that marks the default.
El hour_menu(const App& app, const SettingsState& s, const Look& look, std::vector<El>& overlays) {
    El trigger = Button(hour_label(s.rollover_hour, false))
                     .with_icon(icons::CLOCK)
                     .map_element([](El e) { return std::move(e).key("rollover-button"); })
                     .build(look.kit);
    quarn_kit::menu::Menu menu("rollover-hour");
    // Whether the menu is open lives in App, because the menu object is rebuilt each time. The
    // trigger, dismiss and item handlers all write that same flag.
    menu.open = app.rollover_menu_open;
    menu.min_width = 184;
    menu = std::move(menu)
               .trigger(std::move(trigger))
               .toggle_trigger(on_app([](App& a, Tx&) { a.rollover_menu_open = !a.rollover_menu_open; }))
               .on_dismiss(on_app([](App& a, Tx&) { a.rollover_menu_open = false; }));
    // Runs from 0 to 23, and each item captures its own hour by value.
    for (std::uint8_t h = 0; h < 24; ++h)
        menu = std::move(menu).item(
            quarn_kit::menu::MenuItem(hour_label(h, true)).on_select(on_app([h](App& a, Tx&) {
                a.set_rollover_hour(h);
                // The kit's menu leaves closing to its owner.
                a.rollover_menu_open = false;
            })));
    El picker = std::move(menu).build(look.kit, overlays);
    return quarn::el::el().key("rollover-menu").child(std::move(picker));
}

// Holds the card width switch and the hour at which a new day starts. A full-width preference that
// was never set reads as off.
El review_section(const App& app, const SettingsState& s, const Look& look, std::vector<El>& overlays) {
    constexpr const char* FULL_WIDTH = "Full-width cards";
    El sec =
        section("review")
            .child(look.title_text("Review"))
            .child(
                setting_row("full-width-row")
                    .child(text_column(look, "text", FULL_WIDTH,
                                       "Cards under review fill the window, instead of a fixed column down "
                                       "the middle."))
                    .child(switch_for(look, "full-width", FULL_WIDTH,
                                      app.prefs.get_bool("review.full-width").value_or(false),
                                      on_app([](App& a, Tx&) { a.toggle_full_width(); }))))
            .child(
                setting_row("rollover-row")
                    .child(text_column(look, "day-text", "Next day starts at",
                                       "The day\u2019s due cards are all there from the hour you pick, and "
                                       "reviews before it count as the day before, so studying past "
                                       "midnight stays yesterday\u2019s."))
                    .child(hour_menu(app, s, look, overlays)));
    // Comes after both rows, directly below the hour picker it concerns.
    if (s.rollover_error)
        sec = std::move(sec).child(error_text(look.kit, *s.rollover_error));
    return sec;
}

// The switch shows the stored preference, with an unset one read as off, and the click leaves the
// change to App.
El experiments_section(const App& app, const Look& look) {
    constexpr const char* LABEL = "A field for each side";
    return section("experiments")
        .child(look.title_text("Experiments"))
        .child(setting_row("separate-sides-row")
                   .child(text_column(
                       look, "text", LABEL,
                       "The card editor puts each side in a box of its own, instead of one box with "
                       "rules between."))
                   .child(switch_for(look, "separate-sides", LABEL,
                                     app.prefs.get_bool("experiment.separate-sides").value_or(false),
                                     on_app([](App& a, Tx&) { a.toggle_separate_sides(); }))));
}

// One small line joining the application name, the core's version and its home path, the last two
// taken from the core's status.
El about_section(const App& app, const Look& look) {
    return col()
        .key("about")
        .gap(4)
        .child(look.title_text("About"))
        .child(look.text(std::string(APP_NAME) + " core " + app.status.version + " \u00b7 " + app.status.home,
                         "core", look.small, look.tertiary));
}

// Returns nothing when no note is due, and child_opt then adds no element. A fallback note is
// tested first, so its reason is shown even if the core is also of the fixture kind.
std::optional<El> sample_note(const App& app, const Look& look) {
    if (app.fallback_note)
        return look
            .text("Couldn\u2019t start the Kestrin core, so this is sample data. " + *app.fallback_note,
                  "offline", look.small, look.tertiary)
            .wrap()
            .max_width(Dimension::points(420));
    if (app.core.kind() == bridge::CoreHandle::Kind::Fixture)
        return look.text("Running on sample data: changes last until the app quits.", "fixtures", look.small,
                         look.tertiary);
    return std::nullopt;
}

// Lets unique_ptr release the code through the library's own function, which also frees the module
// data that a plain delete would miss.
struct QrFree {
    void operator()(QRcode* c) const { QRcode_free(c); }
};

} // namespace

std::string pair_link(std::string_view ticket) {
    std::string out = "kestrin://pair/";
    // The cast to unsigned char is required, since toupper is undefined for negative values other
    // than EOF and char may be signed.
    for (char c : ticket)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Shown, "abcdef" gives "Token abcdef"; hidden, it gives "Token abc" and twenty bullets. The
// number of bullets is fixed, so the masked text doesn't reveal the token's length.
std::string token_text(std::string_view token, bool shown) {
    std::string out = "Token ";
    if (shown) {
        out += token;
        return out;
    }
    // substr stops at the end of the text, so a token shorter than three characters doesn't throw.
    out += token.substr(0, 3);
    // The bullet takes several bytes in UTF-8, so it is appended as a string rather than as a
    // repeated char.
    for (int i = 0; i < 20; ++i)
        out += "\u2022";
    return out;
}

// Hour 4 gives "04:00" on the button and "04:00 (default)" in the menu; the other hours read the
// same in both.
std::string hour_label(std::uint8_t hour, bool in_menu) {
    // Large enough for any uint8_t: even 255 needs three digits, ":00" and the terminator, seven
    // bytes in all.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u:00", static_cast<unsigned>(hour));
    std::string out = buf;
    if (in_menu && hour == 4)
        out += " (default)";
    return out;
}

// Draws the code as rows of plain rectangles, four units per module. A 21-module code is 84 units
// wide, or 116 with the padding on both sides.
El qr_code(std::string_view text) {
    // Encoded as bytes, so case and any byte survive; the library picks the smallest version.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(
        static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    // The encoder returns null on failure, for instance when the text is too long for a code. That
    // and empty text give an empty element under the same key, so callers need no check.
    if (!code || text.empty())
        return quarn::el::el().key("qr");
    const int width = code->width;
    // The library stores the modules row by row, one byte each, with the lowest bit set for dark;
    // the other bits describe the module's role and must be masked off. With width 21, x 3 and y 2
    // the index is 45.
    const auto dark = [&](int x, int y) { return (code->data[y * width + x] & 1) != 0; };
    El rows = col().key("rows");
    for (int y = 0; y < width; ++y) {
        El r = row().key("r" + std::to_string(y)).height(4);
        // Neighbouring modules of the same shade become one element, which keeps the tree small.
        // The top row of a code starts with seven dark modules, so x 0 and end 7 give a single
        // element 28 wide, and the next run starts at 7.
        for (int x = 0; x < width;) {
            int end = x + 1;
            // The bound is tested first, so dark is never asked about a column past the row's end.
            while (end < width && dark(end, y) == dark(x, y))
                ++end;
            El run = quarn::el::el()
                         .key("c" + std::to_string(x))
                         .width(4.0f * static_cast<float>(end - x))
                         .height(4);
            // Light runs get no fill but still take up their width, which keeps the later dark
            // runs in place; the white panel shows through them.
            if (dark(x, y))
                run = std::move(run).fill(Color{0, 0, 0, 1});
            r = std::move(r).child(std::move(run));
            // The loop header has no step of its own, so this is what moves it on. end is at least
            // x + 1, so it always advances.
            x = end;
        }
        rows = std::move(rows).child(std::move(r));
    }
    // Black on white is fixed instead of taken from the palette, so the code keeps its contrast
    // under any theme. The padding of 16 equals four modules, the quiet margin the QR standard
    // asks for around a code.
    return col().key("qr").padding(16).fill(Color{1, 1, 1, 1}).radius(8).child(std::move(rows));
}

// Returns the page and its toolbar together. The overlays list belongs to the caller and is used
// by the hour menu while the sections are being built.
Screen settings_screen(const App& app, const SettingsState& s, const Kit& kit, std::vector<El>& overlays) {
    const Look look(kit);
    // The sections fill the available width up to 520 units, then stay at that width.
    El column = col()
                    .key("column")
                    .width(Dimension::percent(1))
                    .max_width(Dimension::points(520))
                    .gap(28)
                    .child(sync_section(app, look))
                    .child(phones_section(app, s, look))
                    .child(web_section(s, look))
                    .child(review_section(app, s, look, overlays))
                    .child(experiments_section(app, look))
                    .child(about_section(app, look));
    // What failed last (an import started from the sidebar, a refresh) shows here too, above
    // the sections.
    El body = col()
                  .key("settings-body")
                  .width(Dimension::percent(1))
                  .padding(24, 24, 8, 24)
                  .gap(28)
                  .child_opt(app.error ? std::optional<El>(error_text(kit, *app.error)) : std::nullopt)
                  .child(std::move(column))
                  .child_opt(sample_note(app, look));
    // A zero minimum height lets the page be shorter than its content, so the content scrolls
    // vertically inside it instead of stretching the window's layout; sideways overflow is cut
    // off.
    El page = col()
                  .key("settings")
                  .width(Dimension::percent(1))
                  .flex(1, 1, Dimension::points(0))
                  .min_height(Dimension::points(0))
                  .overflow(quarn::layout::Overflow::Hidden, quarn::layout::Overflow::Scroll)
                  .scroll_y(false)
                  .scroll_edge(16)
                  .child(std::move(body));
    auto toolbar = quarn_kit::shell::toolbar::Toolbar{}.leading(
        quarn::el::text("Settings").key("title").font(kit.label_strong).color(kit.palette.text_base));
    return {std::move(page), std::move(toolbar)};
}

} // namespace kestrin_desktop::view::settings
