/*
 * Builds the whole window from the app state. root_view chooses one page, sets it beside the
 * sidebar in a split view and passes the result to kit_root together with the overlays. Screens,
 * menus and dialogs push their layers into one shared vector, so the order of the calls is the
 * order of the layers. App is read-only while building; the handlers attached here change it
 * later. Until startup is ready there is only a placeholder page and an empty sidebar, and the
 * dialogs stay away.
 */
#include "app/view/root.hpp"

#include <algorithm>
#include <set>

#include "app/keys/dialog.hpp"
#include "app/keys/table.hpp"
#include "app/ui/time.hpp"
#include "app/view/builders.hpp"
#include "app/view/cards/cards.hpp"
#include "app/view/editor.hpp"
#include "app/view/history.hpp"
#include "app/view/icons.hpp"
#include "app/view/review.hpp"
#include "app/view/settings.hpp"
#include "core/home.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/dialog/dialog.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/kit/shell/sidebar.hpp"
#include "quarn/kit/shell/split.hpp"
#include "quarn/kit/shell/toolbar.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view {

using namespace quarn::el::names;
using state::App;
using Rect = quarn::runtime::layout_read::Rect;
using Phase = state::Starting::Phase;

namespace {

template <class Body>
quarn::el::HandlerFn<ClickSig> on_app(Body body) {
    return make_handler<App, ClickSig>(std::move(body));
}

// A plain function so that its address can be given to the split view, which then reaches the live
// pane state through the App.
quarn_kit::shell::pane::PaneState& sidebar_pane(App& app) { return app.sidebar; }

// A cram or a session scoped to a deck doesn't count. The sidebar uses this to light the "Review"
// row and to keep the deck rows unlit.
bool all_deck_review(const App& app) { return app.session && !app.session->cram && !app.session->scope; }

El count_text(const Kit& kit, std::uint64_t n, const char* key, quarn::color::Color c) {
    return quarn::el::text(std::to_string(n)).key(key).font(kit.caption_strong).color(c);
}

// The field that names a new deck: bound to the state's draft, Return makes the deck, Escape
// drops the draft.
El new_deck_field(const quarn::edit::TextEdit& draft, const Kit& kit) {
    // The field is drawn from the draft passed in, while typing goes to the live draft through the
    // binding below.
    El field = quarn::el::text_input(draft, kit.label)
                   .key("new-deck-field")
                   .single_line()
                   .color(kit.palette.text_base)
                   .placeholder("New deck", kit.palette.text_faint)
                   .selection_color(kit.selection())
                   .width(Dimension::percent(1));
    // The lookup returns null once the draft has been dropped, so input that arrives after Return
    // or Escape has nothing to edit.
    field = std::move(field).bind_input_state(make_handler<App, quarn::el::EditSig>(
        [](App& a) -> quarn::edit::TextEdit* { return a.new_deck ? &*a.new_deck : nullptr; }));
    field = quarn::el::on_submit<App>(std::move(field), [](App& a, Tx&) { a.create_deck(); });
    return quarn::el::on_input_key<App>(std::move(field),
                                        [](App& a, const quarn::keys::KeyEvent& event, Tx&) {
                                            // Only Escape is reported as handled. Returning false
                                            // for other keys leaves them to the field, so typing
                                            // still works.
                                            if (event.key.kind() != quarn::keys::KeyKind::Escape)
                                                return false;
                                            a.new_deck.reset();
                                            return true;
                                        });
}

// A sidebar row keyed `key`: a click runs `click`, then closes the pane when the window is
// narrow (the pane covers the page there).
template <class Body>
quarn_kit::Modifier nav_click(std::string key, bool narrow, Body body) {
    // `narrow` is the value from the frame that built the row. The closure isn't mutable, so
    // `body` is called as a const object and must not change its own captures.
    return [key = std::move(key), click = on_app([narrow, body = std::move(body)](App& a, Tx& tx) {
                                      body(a, tx);
                                      if (narrow)
                                          a.sidebar.set_open(false);
                                  })](El e) { return std::move(e).key(key).on_click(click); };
}

// The deck rows, the "Add decks" menu and the new-deck field; the menu's layers go to `overlays`.
quarn_kit::shell::sidebar::SidebarSection decks_section(const App& app, const Kit& kit, bool narrow,
                                                        std::vector<El>& overlays) {
    using quarn_kit::shell::sidebar::SidebarRow;
    // The section is filled in three steps: the header with its menu, one row for each deck in
    // tree order, and last the field for a new deck while there is a draft.
    quarn_kit::shell::sidebar::SidebarSection section;
    section.header.title = "Decks";
    section.header.disclosure = quarn_kit::shell::sidebar::Disclosure::None;
    section.key = "decks";

    // The button shows just an icon, so the label and the help text are what name it.
    El add = quarn_kit::actions::IconButton(icons::PLUS)
                 .label("Add decks")
                 .help("Add decks")
                 .map_element([](El e) { return std::move(e).key("deck-menu-button"); })
                 .build(kit);
    using quarn_kit::menu::MenuItem;
    // Whether the menu is open is kept in the App, and the trigger, the dismissal and both items
    // change it there. Each item has to close the menu itself.
    quarn_kit::menu::Menu menu("deck");
    menu.open = app.deck_menu_open;
    menu.min_width = 184;
    section.header.action =
        std::move(menu)
            .trigger(std::move(add))
            .toggle_trigger(on_app([](App& a, Tx&) { a.deck_menu_open = !a.deck_menu_open; }))
            .on_dismiss(on_app([](App& a, Tx&) { a.deck_menu_open = false; }))
            .item(MenuItem("New deck").icon(icons::DECK).on_select(on_app([](App& a, Tx& tx) {
                // The sidebar is opened because the field lives in it. emplace starts a fresh
                // draft, replacing one that was being typed, and the focus flag lets the user type
                // at once.
                a.deck_menu_open = false;
                a.sidebar.set_open(true);
                a.new_deck.emplace();
                a.new_deck->focused = true;
                // Below a long deck list the field would take the name out of sight.
                tx.reveal("deck-adding");
            })))
            .item(MenuItem("Import from Mochi…").icon(icons::IMPORT).on_select(on_app([](App& a, Tx& tx) {
                // The menu is closed before the import is asked for, so it isn't left open behind
                // it.
                a.deck_menu_open = false;
                cards::ask_import(tx);
            })))
            .build(kit, overlays);

    // Settings and a review of every deck each have a row of their own to light, so both are
    // worked out once here and turn off the selection of the deck rows.
    const bool settings_open = app.settings.has_value();
    const bool everything = all_deck_review(app);
    for (auto [d, depth] : app.deck_tree()) {
        SidebarRow r(d->deck.name);
        r.depth = depth;
        r.keep_focus = true;
        // A count of zero is left out, so a deck with nothing due and nothing new has an empty
        // trailing row.
        El counts = row().key("counts").gap(6).align_items(AlignItems::Center);
        if (d->due != 0)
            counts = std::move(counts).child(count_text(kit, d->due, "due", kit.palette.text_accent));
        if (d->new_ != 0)
            counts = std::move(counts).child(count_text(kit, d->new_, "new", kit.palette.text_muted));
        r.trailing_ = std::move(counts);
        // app.deck may still name a deck while settings or the review of every deck is showing.
        // The two extra conditions stop a second row from being lit.
        r.selected = app.deck == d->deck.id && !settings_open && !everything;
        // The id is copied into the handler because `d` points to the app's deck data, which may
        // have changed by the time of the click.
        r.modifiers.push_back(
            nav_click("deck-" + d->deck.id, narrow, [id = d->deck.id](App& a, Tx&) { a.select_deck(id); }));
        section.rows.push_back(std::move(r).build(kit));
    }
    // This row comes after the decks, and its key is the one the "New deck" item asks to reveal;
    // renaming one means renaming the other.
    if (app.new_deck)
        section.rows.push_back(row()
                                   .key("deck-adding")
                                   .width(Dimension::percent(1))
                                   .height(quarn_kit::shell::sidebar::ROW_HEIGHT)
                                   .padding(8, 8, 0, 0)
                                   .align_items(AlignItems::Center)
                                   .child(new_deck_field(*app.new_deck, kit)));
    return section;
}

// Shows one message for the updater's current state, with buttons only when an update can be
// installed or downloaded.
void update_dialog(const App& app, const Kit& kit, std::vector<El>& overlays) {
    // Shared by both "Later" buttons and the dialog's own close, so each way out does the same
    // thing.
    const auto close = on_app([](App& a, Tx&) { a.update_dialog_open = false; });
    // Without an updater a default-made status chooses the text. The status is taken once, so the
    // kind, version and address used below belong together.
    const state::UpdateStatus status = app.updater ? app.updater->status() : state::UpdateStatus{};
    using Kind = state::UpdateStatus::Kind;
    El body = col().key("body").width(Dimension::percent(1)).gap(16).padding(20, 20, 0, 20);
    // Adding a child consumes the element and returns it, so `body` is moved out and assigned
    // again. The helpers capture it by reference for that reason, and their calls fix the order of
    // the lines.
    auto line = [&](std::string text, const char* key, quarn::color::Color c) {
        body =
            std::move(body).child(quarn::el::text(std::move(text)).key(key).font(kit.label).color(c).wrap());
    };
    auto button = [&](const char* key, const char* label, bool primary,
                      quarn::el::HandlerFn<ClickSig> press) {
        using quarn_kit::actions::ButtonVariant;
        return quarn_kit::actions::Button(label)
            .with_variant(primary ? ButtonVariant::Contrast : ButtonVariant::Neutral)
            .map_element(
                [key = std::string(key), press](El e) { return std::move(e).key(key).on_click(press); })
            .build(kit);
    };
    auto actions = [&](El first, El second) {
        body = std::move(body).child(
            row().key("actions").padding(0, 0, 4, 0).gap(8).child(std::move(first)).child(std::move(second)));
    };
    const std::string name = APP_NAME;
    // There is no default case, so a kind added later would show an empty body until it gets a
    // branch here.
    switch (status.kind) {
    case Kind::Off:
        line("This copy of the app doesn’t update itself. New releases are on the releases page.", "off",
             kit.palette.text_muted);
        break;
    case Kind::Checking:
        line("Checking for updates…", "checking", kit.palette.text_muted);
        break;
    case Kind::UpToDate:
        line(name + " " + APP_VERSION + " is up to date.", "current", kit.palette.text_muted);
        break;
    case Kind::Failed:
        line("Couldn’t check for updates.", "failed", kit.palette.danger.fg);
        line("Try again from the menu later.", "failed-later", kit.palette.text_muted);
        break;
    case Kind::Downloading:
        line("Downloading the update…", "downloading", kit.palette.text_muted);
        break;
    case Kind::Ready:
        line(name + " " + status.version + " is ready to install.", "ready", kit.palette.text_base);
        // Ready means the update can be applied from here, so the main button restarts the app.
        actions(
            button("restart", "Restart to Update", true, on_app([](App& a, Tx&) { a.restart_to_update(); })),
            button("later", "Later", false, close));
        break;
    case Kind::Available:
        line(name + " " + status.version + " is available.", "available", kit.palette.text_base);
        // Available only opens the download address through Tx. The address is copied into the
        // handler because `status` is local to this function. The dialog stays open afterwards.
        actions(button("download", "Download", true,
                       on_app([url = status.url](App&, Tx& tx) { (void)tx.open_url(url); })),
                button("later", "Later", false, close));
        break;
    }
    // The dialog is always built open, since root_view calls this only while update_dialog_open is
    // set.
    quarn_kit::dialog::Dialog("update", "Update")
        .max_width(420)
        .fit(true)
        .open(true)
        .child(std::move(body))
        .on_close(close)
        .build(kit, overlays);
}

} // namespace

std::uint64_t review_total(const App& app) {
    // The views point at the ids inside app.decks, which is fine as the set doesn't outlive this
    // call and the list isn't changed during it.
    std::set<std::string_view> ids;
    for (const auto& d : app.decks)
        ids.insert(d.deck.id);
    std::uint64_t total = 0;
    // Only top-level decks are added, which relies on a deck's counts already covering its
    // sub-decks; adding those too would count cards twice. A deck whose parent isn't in the list
    // is treated as top-level. With A at 3 due and 2 new, its child B at 1 due, and C at 4 due
    // with an unknown parent, the total is 5 + 4 = 9.
    for (const auto& d : app.decks)
        if (!d.deck.parent_id || !ids.contains(*d.deck.parent_id))
            total += d.due + d.new_;
    return total;
}

// Returns the sidebar row's label and the smaller text under it.
std::pair<std::string, std::string> sync_texts(const kestrin_core::protocol::Status& status,
                                               std::int64_t now_ms) {
    if (status.signed_in) {
        // The error is tested before the last sync time, so a failure is shown even when an
        // earlier sync went through.
        if (status.sync_error)
            return {"Sync", "Sync failed"};
        if (status.last_sync)
            return {"Sync", ui::time::ago(*status.last_sync, now_ms)};
        return {"Sync", "Not synced yet"};
    }
    // Hosting is looked at only when nobody is signed in; a signed-in account takes precedence.
    if (status.hosting)
        return {"Sync", "Your phone"};
    return {"Sync off", "Sign in"};
}

El root_view(const App& app, quarn::runtime::cx::Cx& cx) {
    const Kit kit = app_kit(cx.dark);
    const bool ready = app.startup.phase == Phase::Ready;

    // The window is narrow when the page would keep less than NARROW_MAIN beside the sidebar.
    // Only the answer counts: a width change that keeps it builds nothing again.
    const bool narrow = cx.read_rect_with("shell", app.sidebar.width, [](float beside, const Rect& shell) {
                              return shell.width - beside < NARROW_MAIN;
                          }).value_or(false);
    const float target = app.sidebar.open ? 1.0f : 0.0f;
    // With reduced motion the pane jumps to its end state. Otherwise the spring's value is
    // clamped, because a spring can overshoot and the scrim and the split view need a share
    // between 0 and 1.
    const float shown = cx.reduced_motion ? target : std::clamp(app.sidebar_reveal, 0.0f, 1.0f);

    std::vector<El> overlays;
    std::optional<quarn_kit::shell::toolbar::Toolbar> toolbar;
    // Settings and the card history take the page when they come; a ready page shows the
    // review screen during a session, else the cards screen.
    El page = ready
                  ? col().key("cards").width(Dimension::percent(1)).height(Dimension::percent(1))
                  : col()
                        .key("connecting")
                        .width(Dimension::percent(1))
                        .height(Dimension::percent(1))
                        .align_items(AlignItems::Center)
                        .justify(JustifyContent::Center)
                        .child_opt(app.opening_slow ? std::optional<El>(quarn::el::text("Opening your decks…")
                                                                            .key("opening")
                                                                            .font(kit.label)
                                                                            .color(kit.palette.text_muted))
                                                    : std::nullopt);
    // The order of the tests is the order of precedence: settings, history, a running session,
    // then the cards. Opening settings during a review only hides the session, which is still
    // there when settings close.
    if (ready && app.settings) {
        auto screen = settings::settings_screen(app, *app.settings, kit, overlays);
        page = std::move(screen.page);
        toolbar = std::move(screen.toolbar);
    } else if (ready && app.history) {
        auto screen = history::history_screen(app, *app.history, kit);
        page = std::move(screen.page);
        toolbar = std::move(screen.toolbar);
    } else if (ready && !app.settings && app.session) {
        // The Cx goes along because the flying card reads laid-out rects, which the other screens
        // don't need.
        auto screen = review::review_screen(app, *app.session, kit, overlays, cx);
        page = std::move(screen.page);
        toolbar = std::move(screen.toolbar);
    } else if (ready && !app.settings && !app.history) {
        auto screen = cards::cards_screen(app, kit);
        page = std::move(screen.content);
        toolbar = std::move(screen.toolbar);
        // The cards screen returns its own overlays, so they are moved over here, ahead of the
        // menu and dialog layers added further down.
        for (auto& o : screen.overlays)
            overlays.push_back(std::move(o));
    }

    // Besides the page this holds "sidebar-target", an element with no height that is 1 point wide
    // while the sidebar is open and 0 while it is closed. Toggling the pane changes its size,
    // which fires on_resize and wakes the app, so the reveal starts moving without each toggle
    // having to ask for a frame.
    El main = col()
                  .key("main")
                  .width(Dimension::percent(1))
                  .height(Dimension::percent(1))
                  // The selected card's ring shows the accent only while the pointer is here.
                  .on_hover<App>([](App& a, bool over, Tx&) { a.main_hovered = over; })
                  .child(col()
                             .key("page")
                             .width(Dimension::percent(1))
                             .flex(1, 1, Dimension::points(0))
                             .min_height(Dimension::points(0))
                             .child(std::move(page)))
                  .child(quarn::el::el()
                             .key("sidebar-target")
                             .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                             .width(app.sidebar.open ? 1.0f : 0.0f)
                             .height(0)
                             .on_resize<App>([](App& a, quarn::el::RectF, quarn::el_tx::Tx&) {
                                 // The tick runs the spring; this frame only has to come.
                                 if (a.wake && a.sidebar_reveal != (a.sidebar.open ? 1.0f : 0.0f))
                                     a.wake();
                             }));
    // The scrim darkens with the pane, so a half-open pane gives an alpha of 0.09. Its top is
    // pinned above the page by the toolbar's height so that it covers the toolbar too. A click on
    // it closes the pane.
    if (narrow && shown > 0)
        main = std::move(main).child(quarn::el::el()
                                         .key("scrim")
                                         .pin(0.0f, -quarn_kit::shell::toolbar::HEIGHT, 0.0f, 0.0f)
                                         .fill(kit.dark_a(shown * 0.18f))
                                         .on_click(on_app([](App& a, Tx&) { a.sidebar.set_open(false); })));

    using quarn_kit::shell::sidebar::SidebarRow;
    // This bare sidebar is what shows until startup is ready; it is replaced below.
    quarn_kit::shell::sidebar::Sidebar bar = quarn_kit::shell::sidebar::Sidebar{}.title("Decks");
    if (ready) {
        SidebarRow inbox("Review");
        inbox.icon = &icons::INBOX;
        // The window's keys act on the page: a row pressed leaves focus where it was, and
        // no row takes focus on its own.
        inbox.keep_focus = true;
        // Unlike the deck rows, this one shows its count at zero as well, in the muted colour.
        const std::uint64_t total = review_total(app);
        inbox.trailing_ =
            count_text(kit, total, "count", total ? kit.palette.text_accent : kit.palette.text_muted);
        inbox.selected = !app.settings && all_deck_review(app);
        // No scope is passed, which makes it the review of every deck that all_deck_review looks
        // for.
        inbox.modifiers.push_back(
            nav_click("inbox", narrow, [](App& a, Tx&) { a.start_review(std::nullopt); }));
        // Built after the page, so the deck menu's layers lie above those of the screen.
        auto decks = decks_section(app, kit, narrow, overlays);
        auto [label, detail] = sync_texts(app.status, kestrin_core::now_ms());
        SidebarRow sync(std::move(label));
        sync.icon = &icons::CLOUD;
        sync.keep_focus = true;
        sync.subtitle = std::move(detail);
        // The row opens settings, so it is lit whenever settings are open.
        sync.selected = app.settings.has_value();
        sync.modifiers.push_back(nav_click("sync", narrow, [](App& a, Tx&) { a.open_settings(); }));
        bar = quarn_kit::shell::sidebar::Sidebar{}
                  .title("Decks")
                  .child(std::move(inbox).build(kit))
                  .section(std::move(decks))
                  .footer(std::move(sync).build(kit));

        // The dialogs come last and therefore lie above the page's layers and the deck menu.
        if (app.shortcuts_open)
            keys::shortcuts_dialog(kit, on_app([](App& a, Tx&) { a.shortcuts_open = false; }), overlays);
        if (app.update_dialog_open)
            update_dialog(app, kit, overlays);
        // An editor opened in place is drawn by the review screen inside the card. Only the other
        // kind gets a view of its own here, otherwise the same editor would appear twice.
        if (app.editor && !app.editor->in_place)
            editor::editor_view(app, kit, overlays);
    }

    quarn_kit::shell::split::SplitView split =
        quarn_kit::shell::split::SplitView(std::move(main)).window_settings();
    split.sidebar_header = quarn::el::text("Decks")
                               .key("sidebar-title")
                               .font(kit.label_strong)
                               .color(kit.palette.text_base)
                               .truncate();
    split.show_toggle = !app.first_run;
    // In a narrow window the page keeps the full width and the sidebar slides over it, which is
    // why the scrim and the closing in nav_click exist.
    split.main_full_width = narrow;
    split.reduced_motion = cx.reduced_motion;
    // Negative insets are raised to 0, so they can't pull the header's content out of the window.
    split.lights_inset = std::max(cx.chrome_inset, 0.0f);
    split.lights_trailing = std::max(cx.chrome_trailing_inset, 0.0f);
    // The pane is passed both as an accessor, for handlers that run later, and as its present
    // state, for this build. A page that set no toolbar gets an empty one.
    El shell_el = std::move(split)
                      .sidebar(&sidebar_pane, app.sidebar, std::move(bar).build(kit))
                      .toolbar(std::move(toolbar).value_or(quarn_kit::shell::toolbar::Toolbar{}))
                      .sidebar_shown(shown)
                      .build(kit);
    return kit_root(std::move(shell_el), std::move(overlays));
}

} // namespace kestrin_desktop::view
