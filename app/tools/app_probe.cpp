// app-probe: the desktop program's state driven by JSON lines, without a window. Each line on
// standard input is one object naming one command; after each, one line of JSON on standard
// output shows the state (decks, cards, selection, view, sort, error, notice).
//
//   {"fixture":"lived-in","now":1773144000000}   sample data ("fresh", "lived-in", "caught-up"),
//                                                its clock fixed when "now" is given; with
//                                                "prefs":"/path/prefs.json" the preferences
//                                                live in that file
//   {"home":"/path"}                             host the core of that home, or join its core
//   {"select_deck":"Spanish"}                    by name or id; null selects no deck
//   {"select_card":"ID"}  {"move_selection":[0,1]}  {"open_selected":true}  {"grid_width":700}
//   {"set_view":"list"}  {"set_sort":"due-desc"}  {"search":"text"}  {"new_deck":"Griego"}
//   {"type":"text"}       the search box's text edited at the current frame time (applied by a
//                         later tick); the cards screen's own commands:
//   {"switch_view":"column"}  {"pick_sort":"updated"}  {"toggle_sort_direction":true}
//   {"import":"/path/export.mochi"}  {"history":"ID"}  {"refresh":true}  {"end_review":true}
//   {"start_review":"Spanish"}  {"start_review":null}  {"start_cram":true}
//   {"answer":"remembered"}  {"click_answer":"forgot"} (as the answer buttons: refused in flight)
//   {"delete_card":true}  {"keep_card":true}  {"open_move_picker":true}  {"move_card":"Rust"}
//   {"add_card":"front\n---\nback"} (to the selected deck)  {"forget_decks":true}
//   {"edit_card":true}  {"monotonic":2.5}                the fake monotonic clock, in seconds
//                                                from the probe's start
//   {"new_card":true}  {"open_editor":"ID"} or {"open_editor":0} (a listed card's index)
//   {"save_editor":true}  {"delete_editor_card":true}  {"close_editor":true}
//   {"editor_focus":{"side":1,"caret":0}}  {"editor_type":{"side":0,"text":"hola"}}
//                                                a side (or "side":"tags", the tag field) takes
//                                                focus, at its end without a caret, and the
//                                                text is typed there as the field does
//   {"editor_deck":"Rust"}                       the deck picked in the editor's deck menu
//   {"set_pref":{"experiment.separate-sides":true}}  boolean preferences
//   {"set":{"shortcuts_open":true,…}}             interface flags (see `set_flags`)
//   {"updater":{"kind":"ready","version":"1.2"}}  an updater that reports this status
//   {"status":{"signed_in":true,"last_sync":MS}}  the core status the sidebar footer shows
//   {"settings":{"web":WebStatus,"host":HostStatus,"ticket":"zvtkt1…","show_token":true}}
//                                                the settings screen, opened when it isn't, over
//                                                the statuses given (the core's JSON forms)
//   {"startup":"connecting"}  {"tick":SECONDS}
//   {"key":"cmd+shift+b"}                        a key press ("?", "esc", "return", "space", "up",
//                                                "shift+space", "cmd+y", "ctrl+m"); the state
//                                                line says whether it was used
// After a command that takes a handler context, "reveals" lists the row keys it asked to show
// and "wake" the earliest wake-up it asked for (seconds).
//   {"layout":{"width":1040,"height":680}}       prints {"nodes": the root view laid out by the
//                                                window's runtime}; the state goes to the
//                                                runtime, so this is the last command
//   {"png":{"path":"/tmp/x.png","width":1040,"height":680,"dark":false}}  the root view's settled
//                                                frame drawn headless on the GPU into a PNG;
//                                                the last command, as with "layout"
//   {"tree":{"width":700,"dark":false}}          prints {"tree": the root view's elements}
//                                                instead of the state; "width" is the
//                                                window's last laid-out width, "seen" maps
//                                                keys to the last layout's [x, y, w, h]
//
// A line that can't be read, or names no command, prints {"probe_error": ...} and goes on.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/bridge/host.hpp"
#include "app/state/app.hpp"
#include "app/state/cards.hpp"
#include "app/view/root.hpp"
#include "app/view/tree_json.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "core/protocol_json.hpp"
#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"

namespace {

using base::json::Value;
using base::json::Writer;
using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;

// Indexed in print_state by the numeric value of app.view, so the order of the words must follow
// the order of the enum. A view added to the enum without a word here would read past the end of
// the array.
constexpr const char* VIEWS[] = {"grid", "list", "column"};

// Names the screen by testing the app's state from the front backwards: settings wins over
// history, history over an editor, an editor over a session. With settings opened during a review
// the answer is "settings", though the session is still there. An editor opened in place doesn't
// count as a screen of its own, so it reports "review" while a session runs and "cards" otherwise.
std::string screen(const App& app) {
    if (app.settings)
        return "settings";
    if (app.history)
        return "history";
    if (app.editor && !app.editor->in_place)
        return "editor";
    if (app.session)
        return "review";
    return "cards";
}

// The running session, or null: its card, counts and the one-bit states the screen reads.
void write_session(Writer& w, const App& app) {
    // Writes a null value rather than nothing, because the caller has already written the key
    // "session" and the object would be malformed without a value after it. write_editor keeps to
    // the same rule.
    if (!app.session) {
        w.null();
        return;
    }
    const auto& s = *app.session;
    w.begin_object();
    w.member("mode", std::string(s.cram ? "cram" : "review"));
    w.member("scope", s.scope);
    // A session may have no current card. The pointer is tested at both uses, so such a session
    // prints a null card and 0 sides instead of reading through null.
    const auto* card = s.current();
    w.key("card");
    if (card)
        w.string(card->card.id);
    else
        w.null();
    w.member("sides", static_cast<std::uint64_t>(card ? card->sides.size() : 0));
    w.member("revealed", s.revealed);
    w.member("reveal_changed", s.reveal_changed);
    w.member("answered", static_cast<std::int64_t>(s.answered));
    w.member("remembered", static_cast<std::int64_t>(s.remembered));
    w.key("forgotten");
    w.begin_array();
    for (const auto& id : s.forgotten)
        w.string(id);
    w.end_array();
    w.member("due", s.next.remaining.due);
    w.member("new", s.next.remaining.new_);
    // Counts the cram queue alone, so an ordinary review reports 0 here; what remains of a review
    // is in "due" and "new" above.
    w.member("left", static_cast<std::uint64_t>(s.cram ? s.cram->queue().size() : 0));
    w.key("leaving");
    // The card being left is held by the session apart from the current one, so both can show up
    // in the same state line. "started" and "revealed" are written as they were stored with it.
    if (s.leaving) {
        w.begin_object();
        w.member("card", s.leaving->card.card.id);
        w.member("remembered", s.leaving->remembered);
        w.member("started", s.leaving->started);
        w.member("revealed", s.leaving->revealed);
        w.end_object();
    } else {
        w.null();
    }
    w.member("delete_armed", s.delete_armed);
    w.member("move_picker_open", s.move_picker.open);
    w.member("move_picker_focused", s.move_picker.query.focused);
    w.member("move_picker_query", std::string(s.move_picker.query.text()));
    {
        // The decks the picker keeps, by path, and the active one.
        const auto choices = app.move_choices();
        // Two levels of index are at work: kept holds positions in options, and active holds a
        // position in kept. With kept = {2, 5} and active = 1, the active deck is options[5], not
        // options[1]. Using active directly on options would name the wrong deck as soon as the
        // query filters something out.
        w.key("move_kept");
        w.begin_array();
        for (std::size_t i : choices.kept)
            w.string(choices.options[i].label);
        w.end_array();
        w.key("move_active");
        if (choices.active)
            w.string(choices.options[choices.kept[*choices.active]].label);
        else
            w.null();
    }
    w.member("finished", s.finished());
    w.end_object();
}

// The open editor: its sides, which field has focus and where, tags, deck and messages.
void write_editor(Writer& w, const App& app) {
    // Null stands for no open editor. An editor that is open on no saved card still prints an
    // object, with a null card_id, so the two cases can be told apart.
    if (!app.editor) {
        w.null();
        return;
    }
    const auto& e = *app.editor;
    w.begin_object();
    w.key("sides");
    w.begin_array();
    for (const auto& s : e.sides)
        w.string(s.edit.text());
    w.end_array();
    // The array has three forms: [side, offset] when a side has focus, ["tags"] for the tag field,
    // ["none"] otherwise. A caret at offset 4 in the second side prints [1,4]. The tag field is
    // looked at after the sides, so a focused side hides it.
    w.key("focus");
    w.begin_array();
    bool any = false;
    for (std::size_t i = 0; i < e.sides.size(); ++i) {
        if (e.sides[i].edit.focused) {
            w.number(static_cast<std::int64_t>(i));
            w.number(static_cast<std::int64_t>(e.sides[i].edit.focus));
            any = true;
        }
    }
    if (!any)
        w.string(e.tag_input.focused ? "tags" : "none");
    w.end_array();
    w.key("tags");
    w.begin_array();
    for (const auto& t : e.tags)
        w.string(t);
    w.end_array();
    w.member("tag_input", std::string(e.tag_input.text()));
    w.key("suggestions");
    w.begin_array();
    for (auto t : e.tag_draft())
        w.string(std::string(t));
    w.end_array();
    // A number is the position of the chosen suggestion, and null means none is chosen. The
    // distinction matters because 0 is a valid choice, the first one.
    w.key("tag_choice");
    if (e.tag_choice)
        w.number(static_cast<std::int64_t>(*e.tag_choice));
    else
        w.null();
    w.member("deck_id", e.deck_id);
    w.member("card_id", e.card_id);
    w.member("error", e.error);
    w.member("delete_armed", e.delete_armed);
    w.member("in_place", e.in_place);
    w.member("markdown", e.markdown());
    w.end_object();
}

// Prints the whole state as one line and flushes it, so that a program driving the probe through a
// pipe can send a command and wait for its answer. key_used is passed by the "key" command, and tx
// by commands that ran with a handler context; without them their members are left out rather than
// written as null.
void print_state(const App& app, std::optional<bool> key_used = std::nullopt,
                 const quarn::el_tx::Tx* tx = nullptr) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("decks");
    w.begin_array();
    // The decks come in the order deck_tree gives them, with the nesting flattened into "depth". A
    // reader rebuilds the tree from the order and depth together, so neither may be changed alone.
    for (auto [d, depth] : app.deck_tree()) {
        w.begin_object();
        w.member("id", d->deck.id);
        w.member("name", d->deck.name);
        w.member("depth", static_cast<std::int64_t>(depth));
        w.member("cards", d->cards);
        w.member("due", d->due);
        w.member("new", d->new_);
        w.end_object();
    }
    w.end_array();
    w.member("deck", app.deck);
    w.key("deck_path");
    if (app.deck)
        w.string(app.deck_path(*app.deck));
    else
        w.null();
    w.key("cards");
    w.begin_array();
    for (const auto& c : app.cards)
        w.string(c.card.id);
    w.end_array();
    w.member("selected", app.selected);
    w.member("detail_open", app.detail_open);
    w.member("view", std::string(VIEWS[static_cast<std::size_t>(app.view)]));
    // Builds the same spelling that set_sort reads through sort_named: the kind "due" in
    // descending order becomes "due-desc". What is printed here can therefore be sent back as a
    // command.
    std::string sort(app.sort.kind.name());
    if (app.sort.descending)
        sort += "-desc";
    w.member("sort", sort);
    w.member("seed", static_cast<std::int64_t>(app.sort.seed));
    w.member("query", app.query);
    w.member("search", std::string(app.search.text()));
    w.member("search_focused", app.search.focused);
    w.key("search_due");
    if (app.search_due)
        w.number(*app.search_due);
    else
        w.null();
    w.member("view_menu_open", app.view_menu_open);
    w.member("sort_menu_open", app.sort_menu_open);
    // Preferences are kept per deck under the deck's id, and under "all" when no deck is selected,
    // so the keys read here are like "view.all" and "sort.all". These are the stored values, which
    // can be compared with the view and sort in effect above.
    const std::string deck_word = app.deck ? *app.deck : std::string("all");
    w.member("view_pref", app.prefs.get_string("view." + deck_word));
    w.member("sort_pref", app.prefs.get_string("sort." + deck_word));
    w.member("screen", screen(app));
    // Null both when no editor is open and when the open editor has no card id. The "editor"
    // member below settles which of the two it is.
    w.member("editor_card", app.editor ? app.editor->card_id : std::nullopt);
    w.key("editor");
    write_editor(w, app);
    w.member("first_run", app.first_run);
    w.member("sidebar_open", app.sidebar.open);
    w.member("fallback_note", app.fallback_note);
    w.member("error", app.error);
    w.member("notice", app.notice);
    w.key("session");
    write_session(w, app);
    w.key("history");
    if (app.history) {
        w.begin_object();
        w.member("card", app.history->card.card.id);
        w.key("reviews");
        w.begin_array();
        for (const auto& r : app.history->reviews) {
            w.begin_object();
            w.member("rating", static_cast<std::int64_t>(r.review.rating));
            w.member("duration_ms", r.review.duration_ms);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    } else {
        w.null();
    }
    w.member("editor_in_place", app.editor && app.editor->in_place);
    w.member("shortcuts_open", app.shortcuts_open);
    w.member("update_dialog_open", app.update_dialog_open);
    if (key_used)
        w.member("key_used", *key_used);
    if (tx) {
        w.key("reveals");
        w.begin_array();
        for (const auto& r : tx->reveals)
            w.string(r);
        w.end_array();
        w.key("wake");
        // An empty timer list has no minimum, so it is written as null. Starting the search from
        // 1e300 and printing that would look like a real wake-up time.
        if (tx->timers.empty()) {
            w.null();
        } else {
            double least = 1e300;
            // A timer's time is split into whole seconds and nanoseconds. Timers of 2 s and of 0 s
            // with 150000000 ns give 2.0 and 0.15, and 0.15 is printed.
            for (const auto& t : tx->timers)
                least = std::min(least, static_cast<double>(t.secs) + t.nanos / 1e9);
            w.number(least);
        }
    }
    w.end_object();
    std::cout << out << '\n' << std::flush;
}

// Takes the place of the state line for a command that failed, so callers must go on to the next
// input line without calling print_state too. Otherwise one command would give two lines and a
// reader pairing commands with answers would fall out of step.
void print_error(std::string_view message) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.member("probe_error", message);
    w.end_object();
    std::cout << out << '\n' << std::flush;
}

// Compares the exact text, case included, with both name and id, and returns the first match in
// the order of app.decks. When two decks share a name the earlier one wins, so a test with such
// decks should pass the id. It knows just the decks the app has loaded.
std::optional<std::string> deck_named(const App& app, std::string_view name) {
    for (const auto& d : app.decks)
        if (d.deck.name == name || d.deck.id == name)
            return d.deck.id;
    return std::nullopt;
}

std::optional<kestrin_core::protocol::CardSort> sort_named(std::string_view name, bool& desc) {
    // The length test leaves a bare "-desc" whole, so it goes to the parser as it is instead of as
    // an empty name. For "due-desc", of 8 characters, the last 5 are cut off, "due" is parsed and
    // desc is true. desc is set even when the parse fails, so look at the result first.
    desc = name.size() > 5 && name.ends_with("-desc");
    if (desc)
        name.remove_suffix(5);
    return kestrin_core::protocol::CardSort::parse(name);
}

// An updater that always reports one status.
struct FixedUpdater final : kestrin_desktop::state::UpdaterLink {
    // Set once before the updater is handed to the app and then returned unchanged by status(). To
    // show another status, the "updater" command builds a new object.
    kestrin_desktop::state::UpdateStatus fixed;
    std::pair<bool, std::optional<std::string>> take_restart_request() override {
        // Reports that no restart was asked for, so showing the "ready" state can't lead the probe
        // into one.
        return {false, std::nullopt};
    }
    bool update_waiting() override {
        using Kind = kestrin_desktop::state::UpdateStatus::Kind;
        return fixed.kind == Kind::Ready || fixed.kind == Kind::Available;
    }
    kestrin_desktop::state::UpdateStatus status() override { return fixed; }
};

// A missing key and a value of another type both give the fallback. The string "true" or the
// number 1 therefore counts as not given, with no error.
bool flag(const Value& o, std::string_view key, bool fallback) {
    const Value* v = o.find(key);
    return v && v->as_bool() ? *v->as_bool() : fallback;
}

// Interface flags a test sets directly, as the handlers would.
std::optional<std::string> set_flags(App& app, const Value& o) {
    // Returns the problem as text, or nothing on success. The flags are applied one after another
    // and the first bad one ends the loop, so those before it stay set even though the caller then
    // prints an error and no state.
    if (!o.as_object())
        return "set takes an object";
    for (const auto& m : *o.as_object()) {
        const Value& v = m.value;
        // This flag and sidebar_reveal are handled before the test for a boolean because they take
        // other types. Null closes the new-deck field, a string opens it with that text, and
        // another value opens it empty.
        if (m.key == "new_deck") {
            if (v.is_null())
                app.new_deck.reset();
            else
                app.new_deck.emplace(v.as_string() ? *v.as_string() : std::string());
            continue;
        }
        if (m.key == "sidebar_reveal") {
            // A value that isn't a number counts as 1.
            app.sidebar_reveal = static_cast<float>(v.as_f64().value_or(1));
            continue;
        }
        if (!v.as_bool())
            return "set " + m.key + " takes true or false";
        const bool on = *v.as_bool();
        if (m.key == "shortcuts_open")
            app.shortcuts_open = on;
        else if (m.key == "update_dialog_open")
            app.update_dialog_open = on;
        else if (m.key == "deck_menu_open")
            app.deck_menu_open = on;
        else if (m.key == "sidebar_open")
            app.sidebar.set_open(on);
        else if (m.key == "opening_slow")
            app.opening_slow = on;
        else if (m.key == "first_run")
            app.first_run = on;
        else if (m.key == "full_width")
            (void)app.prefs.set_bool("review.full-width", on);
        else if (m.key == "view_menu_open")
            app.view_menu_open = on;
        else if (m.key == "sort_menu_open")
            app.sort_menu_open = on;
        else if (m.key == "detail_open")
            app.detail_open = on;
        else if (m.key == "search_focused")
            app.search.focused = on;
        else
            return "no flag named " + m.key;
    }
    return std::nullopt;
}

kestrin_desktop::state::UpdateStatus update_status(const Value& o) {
    using Kind = kestrin_desktop::state::UpdateStatus::Kind;
    // A missing or unknown kind ends up as Off, without an error, so a misspelt kind shows as an
    // updater that is off. The version and url are copied whatever the kind is.
    const Value* k = o.find("kind");
    const std::string kind = k && k->as_string() ? *k->as_string() : "off";
    kestrin_desktop::state::UpdateStatus s;
    s.kind = kind == "checking"      ? Kind::Checking
             : kind == "up_to_date"  ? Kind::UpToDate
             : kind == "failed"      ? Kind::Failed
             : kind == "downloading" ? Kind::Downloading
             : kind == "ready"       ? Kind::Ready
             : kind == "available"   ? Kind::Available
                                     : Kind::Off;
    if (const Value* v = o.find("version"); v && v->as_string())
        s.version = *v->as_string();
    if (const Value* u = o.find("url"); u && u->as_string())
        s.url = *u->as_string();
    return s;
}

// "cmd+shift+b", "?", "esc", "cmd+\\": modifiers, then one character or a named key. A
// Command chord comes as the platform sends it, its character lowered.
std::optional<quarn::keys::KeyEvent> key_event(std::string_view chord) {
    using quarn::keys::Key;
    using quarn::keys::KeyKind;
    using quarn::keys::Modifier;
    quarn::keys::Modifiers m;
    // Peels modifiers off the front until no separator is left. The search starts at index 1 so
    // that a plus sign can itself be the key: "cmd++" gives the modifier "cmd", leaves "+", and
    // the next search finds nothing. An unknown modifier makes the whole chord invalid.
    while (true) {
        const auto plus = chord.find('+', 1);
        if (plus == std::string_view::npos)
            break;
        const auto mod = chord.substr(0, plus);
        if (mod == "cmd")
            m |= Modifier::Command | Modifier::Logo;
        else if (mod == "shift")
            m.set(Modifier::Shift);
        else if (mod == "ctrl")
            m.set(Modifier::Control);
        else if (mod == "alt")
            m.set(Modifier::Alt);
        else
            return std::nullopt;
        chord.remove_prefix(plus + 1);
    }
    if (chord == "esc")
        return quarn::keys::KeyEvent(Key::named(KeyKind::Escape), m);
    if (chord == "return")
        return quarn::keys::KeyEvent(Key::named(KeyKind::Enter), m);
    // Turned into the character itself so that it passes the one-character test below and is sent
    // as text, unlike escape and return, which are sent as named keys.
    if (chord == "space")
        chord = " ";
    static constexpr std::pair<std::string_view, KeyKind> NAMED[] = {{"up", KeyKind::Up},
                                                                     {"down", KeyKind::Down},
                                                                     {"left", KeyKind::Left},
                                                                     {"right", KeyKind::Right},
                                                                     {"backspace", KeyKind::Backspace}};
    for (auto [word, kind] : NAMED)
        if (chord == word)
            return quarn::keys::KeyEvent(Key::named(kind), m);
    // The size is in bytes, so this accepts single-byte characters. A letter such as é takes two
    // bytes in UTF-8 and is refused, as is a key word missing from the table above.
    if (chord.size() != 1)
        return std::nullopt;
    if (m.command())
        return quarn::keys::KeyEvent(Key::command(static_cast<char32_t>(std::tolower(chord[0]))), m);
    return quarn::keys::KeyEvent(Key::text(chord), m);
}

void print_tree(const App& app, const Value& o) {
    quarn::runtime::cx::Cx cx;
    cx.dark = flag(o, "dark", false);
    cx.reduced_motion = flag(o, "reduced_motion", false);
    // Stands in for a laid-out window by planting the rectangle a view would find from the
    // previous frame. Without "width" no such entry is made, and the view is built as if nothing
    // had been laid out under that key yet.
    if (const Value* w = o.find("width"); w && w->as_f64())
        cx.seen["shell"] = quarn::runtime::layout_read::Rect{0, 0, static_cast<float>(*w->as_f64()), 680};
    // Rects the last layout left, by key: [x, y, width, height].
    if (const Value* seen = o.find("seen"); seen && seen->as_object()) {
        // Applied after "width", so an entry for "shell" here replaces the rectangle made from it.
        // Entries that aren't arrays of exactly four are skipped silently, and a coordinate that
        // isn't a number becomes 0.
        for (const auto& m : *seen->as_object()) {
            const auto* r = m.value.as_array();
            if (!r || r->size() != 4)
                continue;
            auto at = [&](std::size_t i) { return static_cast<float>((*r)[i].as_f64().value_or(0)); };
            cx.seen[m.key] = quarn::runtime::layout_read::Rect{at(0), at(1), at(2), at(3)};
        }
    }
    const auto root = kestrin_desktop::view::root_view(app, cx);
    std::cout << "{\"tree\":" << kestrin_desktop::view::tree_json(root) << "}\n" << std::flush;
}

// The root view's frame, once its entering elements have settled, drawn headless on the
// default adapter into a PNG; the problem when it can't be.
std::optional<std::string> write_png(quarn::runtime::Runtime<App>& rt, const std::string& path) {
    // Steps the animations in simulated time, a sixtieth of a second per frame, until frame()
    // returns false. The limit of 600 frames, ten simulated seconds, keeps a view that asks for
    // frames without end from hanging the probe.
    for (int i = 0; i < 600 && rt.frame(1.0 / 60); ++i) {
    }
    auto opened = quarn::render::Gpu::try_for(quarn::render::Gpu::instance(), nullptr, 0, false);
    if (!opened)
        return opened.error().message;
    // Asked before a renderer is made, so that a frame that can't be drawn is reported with its
    // reason and no image is written for it.
    if (auto why = quarn::runtime::draw::undrawable(rt.core()))
        return *why;
    quarn::render::Renderer renderer(opened->device, quarn::gpu::Format::Rgba8Srgb);
    const auto c = quarn::runtime::root_clear_color(rt.core(), false, true);
    if (auto written = quarn::runtime::draw::write_frame_png(rt.core(), renderer, opened->device, path,
                                                             {c[0], c[1], c[2], c[3]});
        !written)
        return written.error().message;
    return std::nullopt;
}

} // namespace

int main() {
    std::unique_ptr<App> app;
    // The monotonic clock stands still until a {"monotonic":…} line moves it.
    const auto monotonic_start = std::chrono::steady_clock::now();
    // Shared, because the function below is copied into the app: its copies hold the same pointer,
    // so one change to the offset moves the clock for all of them. It also outlives a change of
    // app, so a new fixture starts at the offset last set, not at zero.
    auto monotonic_offset = std::make_shared<std::chrono::steady_clock::duration>();
    const auto fake_monotonic = [monotonic_start, monotonic_offset] {
        return monotonic_start + *monotonic_offset;
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        // A blank line is skipped without printing anything. Other lines are answered with one
        // line of output.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        auto parsed = base::json::parse(line);
        // The test for an empty object must come before the command is read below, since begin()
        // on an empty object has no member to refer to.
        if (!parsed || !parsed->as_object() || parsed->as_object()->size() == 0) {
            print_error(parsed ? "each line is one object naming a command" : parsed.error().message);
            continue;
        }
        const auto& cmd = *parsed->as_object();
        // The first key names the command and its value is the argument, so the order of keys
        // matters. The other keys are looked up by the fixture command alone.
        const std::string name = cmd.begin()->key;
        const Value& arg = cmd.begin()->value;
        // Gives an empty string for an argument that isn't text, so branches that accept null or
        // numbers have to look at arg themselves.
        const auto text = [&]() -> std::string { return arg.as_string() ? *arg.as_string() : std::string(); };

        // Both names are accepted because either may be the first key:
        // {"now":5,"fixture":"lived-in"} means the same as the other order. With "now" alone the
        // sample set is "fresh".
        if (name == "fixture" || name == "now") {
            const Value* now_v = cmd.find("now");
            const Value* set_v = cmd.find("fixture");
            const std::int64_t now = now_v && now_v->as_i64() ? *now_v->as_i64() : kestrin_core::now_ms();
            const std::string set = set_v && set_v->as_string() ? *set_v->as_string() : "fresh";
            Fixture f = set == "lived-in"    ? Fixture::lived_in(now)
                        : set == "caught-up" ? Fixture::caught_up(now)
                                             : Fixture::fresh();
            // The time is pinned in two places, here for the fixture core and below for the app.
            // Pinning just one would let the two disagree about what is due. Without "now" both
            // keep their own clocks, and the sample data is made around the current time.
            if (now_v)
                f.clock = [now] { return now; };
            std::optional<std::filesystem::path> prefs_path;
            if (const Value* p = cmd.find("prefs"); p && p->as_string())
                prefs_path = *p->as_string();
            app =
                std::make_unique<App>(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(prefs_path));
            app->monotonic = fake_monotonic;
            if (now_v)
                app->wall_clock = [now] { return now; };
            // Comes last, so that the first load already runs with the clocks and preferences put
            // in place above.
            app->load();
        } else if (name == "home") {
            // The core is hosted or joined right here, and the outcome is then given to an app
            // that begins in its connecting state. This takes the app through the same step as a
            // real start, but without waiting in between. The two callbacks do nothing.
            auto outcome = kestrin_desktop::bridge::host_core(text(), {[] {}, [] {}});
            app = std::make_unique<App>(CoreHandle::connecting(), quarn::prefs::Prefs::at(std::nullopt));
            app->monotonic = fake_monotonic;
            // Receives the frames the app asks for. There is no window to draw them, so the
            // requests are dropped; time moves when a command says so.
            kestrin_desktop::state::FrameRequests ignored;
            app->apply_hosting_outcome(std::move(outcome), ignored);
        } else if (!app) {
            // This branch stands after the two commands that create an app and before those that
            // use one, which is why the later branches can use the pointer without a test. It is
            // also reached after "layout" or "png", since both give the app away; a new "fixture"
            // or "home" line starts over.
            print_error("start with {\"fixture\":…} or {\"home\":…}");
            continue;
        } else if (name == "select_deck") {
            // Null is tested first because text() would turn it into an empty name. An unknown
            // name prints an error and leaves the selection as it was.
            if (arg.is_null()) {
                app->select_deck(std::nullopt);
            } else if (auto id = deck_named(*app, text())) {
                app->select_deck(*id);
            } else {
                print_error("no deck named " + text());
                continue;
            }
        } else if (name == "select_card") {
            app->select_card(text());
        } else if (name == "move_selection") {
            const auto* a = arg.as_array();
            // The shape is checked in full before the values are read below, because reading an
            // integer from a member that isn't one would go through an empty optional.
            if (!a || a->size() != 2 || !(*a)[0].as_i64() || !(*a)[1].as_i64()) {
                print_error("move_selection takes [dx, dy]");
                continue;
            }
            app->move_selection(static_cast<std::int32_t>(*(*a)[0].as_i64()),
                                static_cast<std::int32_t>(*(*a)[1].as_i64()));
        } else if (name == "open_selected") {
            app->open_selected();
        } else if (name == "grid_width") {
            app->grid_width = static_cast<float>(arg.as_f64().value_or(0));
        } else if (name == "set_view") {
            const std::string v = text();
            // A word other than "column" or "list" selects the grid, with no error for a misspelt
            // one.
            app->set_view(v == "column" ? kestrin_desktop::state::CardsView::Column
                          : v == "list" ? kestrin_desktop::state::CardsView::List
                                        : kestrin_desktop::state::CardsView::Grid);
        } else if (name == "set_sort") {
            bool desc = false;
            auto kind = sort_named(text(), desc);
            if (!kind) {
                print_error("no card order named " + text());
                continue;
            }
            // The present seed is passed along, so changing the order or direction by this command
            // doesn't change the seed shown in the state.
            app->set_sort({*kind, desc, app->sort.seed});
        } else if (name == "search") {
            app->search.set_text(text());
            // Making the search due at the current time and ticking at that same time applies it
            // at once, with no delay to wait out. The "type" command below leaves this to a later
            // tick, which is the way to test the delay itself.
            app->search_due = app->now;
            kestrin_desktop::state::FrameRequests ignored;
            app->tick(app->now, ignored);
        } else if (name == "type") {
            app->search.set_text(text());
            quarn::el_tx::Tx tx;
            kestrin_desktop::state::cards::search_edited(*app, tx);
            print_state(*app, std::nullopt, &tx);
            continue;
        } else if (name == "switch_view" || name == "pick_sort" || name == "toggle_sort_direction") {
            namespace cards = kestrin_desktop::state::cards;
            quarn::el_tx::Tx tx;
            if (name == "switch_view") {
                const std::string v = text();
                cards::switch_view(*app,
                                   v == "column" ? kestrin_desktop::state::CardsView::Column
                                   : v == "list" ? kestrin_desktop::state::CardsView::List
                                                 : kestrin_desktop::state::CardsView::Grid,
                                   tx);
            } else if (name == "pick_sort") {
                // Parsed without sort_named, so the "-desc" ending isn't taken off here. The
                // direction is changed by toggle_sort_direction instead.
                auto kind = kestrin_core::protocol::CardSort::parse(text());
                if (!kind) {
                    print_error("no card order named " + text());
                    continue;
                }
                cards::pick_sort(*app, tx, *kind);
            } else {
                cards::toggle_sort_direction(*app, tx);
            }
            print_state(*app, std::nullopt, &tx);
            continue;
        } else if (name == "new_deck") {
            // create_deck takes no name, so the text has to be in the new-deck field before the
            // call, as if it had been typed there.
            app->new_deck.emplace(text());
            app->create_deck();
        } else if (name == "import") {
            app->import_mochi(text());
        } else if (name == "history") {
            app->open_history(text());
        } else if (name == "refresh") {
            app->refresh();
        } else if (name == "end_review") {
            app->end_review();
        } else if (name == "start_review") {
            if (arg.is_null()) {
                app->start_review(std::nullopt);
            } else if (auto id = deck_named(*app, text())) {
                app->start_review(*id);
            } else {
                print_error("no deck named " + text());
                continue;
            }
        } else if (name == "start_cram") {
            app->start_cram();
        } else if (name == "answer" || name == "click_answer") {
            const bool remembered = text() == "remembered";
            // A misspelt answer must be refused here, as it would otherwise be recorded as
            // "forgot".
            if (!remembered && text() != "forgot") {
                print_error("answer takes \"remembered\" or \"forgot\"");
                continue;
            }
            // The two commands differ in the guard: "answer" calls the app directly, while
            // "click_answer" goes through the check the buttons use, so a test can show that a
            // click is turned down.
            if (name == "answer")
                app->answer(remembered);
            else
                app->answer_if_allowed(remembered);
        } else if (name == "delete_card") {
            app->delete_current_card();
        } else if (name == "keep_card") {
            // Takes back an armed deletion and changes nothing else. Without a session the command
            // does nothing and still prints the state.
            if (app->session)
                app->session->delete_armed = false;
        } else if (name == "open_move_picker") {
            app->open_move_picker();
        } else if (name == "move_card") {
            auto id = deck_named(*app, text());
            if (!id) {
                print_error("no deck named " + text());
                continue;
            }
            app->move_current_card(*id);
        } else if (name == "add_card") {
            kestrin_core::protocol::NewCard card;
            card.deck_id = app->deck.value_or("");
            card.content = text();
            // The card is made through the core, past the app's own lists, so the refresh below is
            // needed before it can show up in the printed state. On failure the refresh is
            // skipped.
            if (auto made = app->core.create_card(card); !made) {
                print_error(made.error().message);
                continue;
            }
            app->refresh();
        } else if (name == "forget_decks") {
            // Commands that find a deck by name search this list, so they fail with "no deck
            // named" until the decks are loaded again.
            app->decks.clear(); // as if every deck went away since the last refresh
        } else if (name == "edit_card") {
            app->edit_current_card();
        } else if (name == "new_card") {
            app->new_card();
        } else if (name == "open_editor") {
            // A card id, or the index of a listed card.
            std::string id = text();
            // An index is checked against both ends before use: with 3 cards listed, 0 to 2 are
            // accepted, while 3 and -1 are not looked up. It refers to the order of "cards" in the
            // last state line.
            if (auto i = arg.as_i64(); i && *i >= 0 && static_cast<std::size_t>(*i) < app->cards.size())
                id = app->cards[static_cast<std::size_t>(*i)].card.id;
            app->open_editor(id);
        } else if (name == "save_editor") {
            app->save_editor();
        } else if (name == "delete_editor_card") {
            app->delete_editor_card();
        } else if (name == "close_editor") {
            app->close_editor();
        } else if (name == "editor_focus" || name == "editor_type") {
            // {"side":i,"caret":n} focuses a side ("tags" the tag field); editor_type then
            // types {"text":…} there as the field does: the text, then its change.
            if (!app->editor) {
                print_error("no editor");
                continue;
            }
            auto& e = *app->editor;
            const Value* side = arg.find("side");
            const bool tags = side && side->as_string() && *side->as_string() == "tags";
            if (tags) {
                // Focus is a flag on each field, so the sides have to be cleared by hand. If one
                // kept its flag, the state line would report that side instead of the tag field.
                for (auto& sd : e.sides)
                    sd.edit.focused = false;
                e.tag_input.focused = true;
            } else {
                // A missing side means the first. A negative number turns into a very large one in
                // the conversion, so the single test below refuses it along with those past the
                // end.
                const std::size_t i = side && side->as_i64() ? static_cast<std::size_t>(*side->as_i64()) : 0;
                if (i >= e.sides.size()) {
                    print_error("no side " + std::to_string(i));
                    continue;
                }
                const Value* caret = arg.find("caret");
                // Without a caret, the size of the side's text is passed, which puts the caret at
                // its end.
                e.focus_side(e.sides[i].id, caret && caret->as_i64()
                                                ? static_cast<std::uint64_t>(*caret->as_i64())
                                                : e.sides[i].edit.text().size());
            }
            if (name == "editor_type") {
                const Value* t = arg.find("text");
                const std::string typed = t && t->as_string() ? *t->as_string() : std::string();
                if (tags) {
                    e.tag_input.insert(typed);
                    // Runs after the insert, since it works on the draft that now holds the typed
                    // text. split_at_rules below has the same place for the sides: first the text,
                    // then what the field does about its change.
                    e.commit_tag_draft();
                } else {
                    for (auto& sd : e.sides)
                        if (sd.edit.focused)
                            sd.edit.insert(typed);
                    e.split_at_rules();
                }
            }
        } else if (name == "set_pref") {
            // Values that aren't booleans are passed over without an error, and so is an argument
            // that isn't an object. The state is printed all the same.
            if (const auto* prefs = arg.as_object())
                for (const auto& m : *prefs)
                    if (auto b = m.value.as_bool())
                        (void)app->prefs.set_bool(m.key, *b);
        } else if (name == "editor_deck") {
            if (!app->editor) {
                print_error("no editor");
                continue;
            }
            auto id = deck_named(*app, text());
            if (!id) {
                print_error("no deck named " + text());
                continue;
            }
            app->editor->deck_id = *id;
            // Called after the deck is set, as it takes no deck and has to find the new one in the
            // editor.
            app->load_tag_suggestions();
        } else if (name == "monotonic") {
            *monotonic_offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(arg.as_f64().value_or(0)));
        } else if (name == "set") {
            if (auto problem = set_flags(*app, arg)) {
                print_error(*problem);
                continue;
            }
        } else if (name == "updater") {
            auto u = std::make_shared<FixedUpdater>();
            u->fixed = update_status(arg);
            app->updater = std::move(u);
        } else if (name == "status") {
            // Unlike "settings", this command replaces the four fields together: what the line
            // leaves out is reset. {"status":{"signed_in":true}} thus also turns hosting off and
            // clears the last sync and the sync error.
            app->status.signed_in = flag(arg, "signed_in", false);
            app->status.hosting = flag(arg, "hosting", false);
            app->status.last_sync.reset();
            if (const Value* v = arg.find("last_sync"); v && v->as_i64())
                app->status.last_sync = *v->as_i64();
            app->status.sync_error.reset();
            if (const Value* v = arg.find("sync_error"); v && v->as_string())
                app->status.sync_error = *v->as_string();
        } else if (name == "settings") {
            // Opened just once, so several lines can build up the same screen; a line that gives
            // "host" alone keeps the "web" status set before.
            if (!app->settings)
                app->open_settings();
            auto& s = *app->settings;
            std::optional<std::string> problem;
            if (const Value* w = arg.find("web")) {
                if (auto v = kestrin_core::json::from_value<kestrin_core::protocol::WebStatus>(*w))
                    s.web = std::move(*v);
                else
                    problem = v.error().message;
            }
            if (const Value* h = arg.find("host")) {
                if (auto v = kestrin_core::json::from_value<kestrin_core::protocol::HostStatus>(*h))
                    s.host = std::move(*v);
                else
                    problem = v.error().message;
            }
            // A status that could be read is already stored by now, even if the other one failed.
            // When both fail, the message is that of "host", which is read last.
            if (problem) {
                print_error(*problem);
                continue;
            }
            if (const Value* t = arg.find("ticket"); t && t->as_string())
                s.ticket = kestrin_core::protocol::PairTicket{*t->as_string(), 0};
            // The present value is the fallback, so a line without "show_token" leaves it as it
            // is.
            s.show_token = flag(arg, "show_token", s.show_token);
        } else if (name == "startup") {
            using Phase = kestrin_desktop::state::Starting::Phase;
            const std::string p = text();
            app->startup.phase = p == "connecting" ? Phase::Connecting
                                 : p == "waiting"  ? Phase::Waiting
                                                   : Phase::Ready;
        } else if (name == "tick") {
            kestrin_desktop::state::FrameRequests ignored;
            // The argument is the frame time itself, not a step forward: {"tick":2} followed by
            // {"tick":3} moves the app by one second. It is apart from the "monotonic" clock,
            // which a tick here doesn't move.
            app->tick(arg.as_f64().value_or(0), ignored);
        } else if (name == "key") {
            auto event = key_event(text());
            if (!event) {
                print_error("no key named " + text());
                continue;
            }
            quarn::el_tx::Tx tx;
            // Prints its own state line, because the one at the end of the loop can't tell whether
            // the key was used or what the handler asked for.
            const bool used = app->on_key(*event, tx);
            print_state(*app, used, &tx);
            continue;
        } else if (name == "layout") {
            const double w = arg.find("width") ? arg.find("width")->as_f64().value_or(1040) : 1040;
            const double h = arg.find("height") ? arg.find("height")->as_f64().value_or(680) : 680;
            // The runtime takes the app over by move, which leaves an emptied object behind the
            // pointer. The reset below drops it, so that a later command meets the "start with"
            // error instead of working on that remainder.
            auto rt = quarn::runtime::Runtime<App>::make(std::move(*app), &kestrin_desktop::view::root_view,
                                                         static_cast<float>(w), static_cast<float>(h), 1.0f);
            app.reset();
            // The second frame sees the first one's layout (the narrow test reads it).
            rt->frame(0);
            rt->frame(1.0 / 60);
            std::cout << "{\"nodes\":" << kestrin_desktop::view::nodes_json(rt->core()) << "}\n"
                      << std::flush;
            continue;
        } else if (name == "png") {
            const Value* path = arg.find("path");
            if (!path || !path->as_string()) {
                print_error("png takes a path");
                continue;
            }
            const double w = arg.find("width") ? arg.find("width")->as_f64().value_or(1040) : 1040;
            const double h = arg.find("height") ? arg.find("height")->as_f64().value_or(680) : 680;
            auto rt = quarn::runtime::Runtime<App>::make(std::move(*app), &kestrin_desktop::view::root_view,
                                                         static_cast<float>(w), static_cast<float>(h), 1.0f);
            app.reset();
            // By this point the app has been given away, so after a failed drawing too a new app
            // is needed before the next command.
            if (auto problem = write_png(*rt, *path->as_string())) {
                print_error(*problem);
                continue;
            }
            std::string out = "{\"png\":";
            // Written through the JSON writer so that quotes and backslashes in the path are
            // escaped and the line stays readable as JSON.
            base::json::append_string(out, *path->as_string());
            std::cout << out << "}\n" << std::flush;
            continue;
        } else if (name == "tree") {
            // Reads the app without taking it over, so commands can go on after a tree, unlike
            // after "layout" and "png".
            print_tree(*app, arg);
            continue;
        } else {
            print_error("no command named " + name);
            continue;
        }
        // Reached by the commands that changed the app and have not printed yet. Branches that
        // printed a line of their own, or an error, have gone on to the next input line before
        // this.
        print_state(*app);
    }
    // The app goes before the core is stopped, so it no longer holds its handle when a hosted core
    // shuts down.
    app.reset();
    // A core this probe hosted stops with it.
    std::optional<kestrin_core::server::Hosted> hosted;
    {
        auto& slot = kestrin_desktop::bridge::hosted_slot();
        std::lock_guard lock(slot.mutex);
        // The core is swapped out under the lock and stopped after the lock is released, so the
        // shutdown doesn't run while the slot's mutex is held. If the slot is empty, nothing is
        // stopped.
        hosted.swap(slot.hosted);
    }
    if (hosted)
        (void)std::move(*hosted).stop();
    return 0;
}
