/*
 * Builds a table of named screens, each a function that puts an App into one state by running the
 * same commands a user's actions would. A scene first replaces the whole App, nearly always
 * through reset_with_core on a sample library, so whatever it sets must come after that step.
 * Small helpers for loading, picking a deck, reviewing and searching are chained to reach the
 * deeper screens. Several steps look for a card or an editor and quietly do nothing if it isn't
 * there, leaving the scene at the last state reached.
 */
#include "app/scenes.hpp"

#include <array>
#include <string>
#include <utility>

#include "app/bridge/fixture.hpp"
#include "core/base.hpp"

namespace kestrin_desktop {

namespace {

using bridge::CoreHandle;
using bridge::Fixture;
using state::App;

// The steps the scenes share.

void load_fresh(App& a) { a.reset_with_core(CoreHandle::fixture(Fixture::fresh())); }
// The clock is read on each load, so this sample library is built for the present moment, while
// the fresh one takes no time at all.
void load_lived_in(App& a) {
    a.reset_with_core(CoreHandle::fixture(Fixture::lived_in(kestrin_core::now_ms())));
}

// The first deck named exactly "Spanish"; no deck when there is none.
void spanish(App& a) {
    std::optional<std::string> id;
    for (const auto& d : a.decks)
        if (d.deck.name == "Spanish") {
            // Copied out of the list, so the id doesn't depend on a.decks while select_deck runs.
            id = d.deck.id;
            break;
        }
    a.select_deck(std::move(id));
}

void review(App& a) { a.start_review(a.deck); }

void reveal(App& a) { (void)a.reveal_next(); }

// The search box's text applied at once, as when its deadline passes.
void search(App& a, std::string_view text) {
    a.search.set_text(text);
    // With the deadline cleared, App::tick has no pending search left to wait for or apply.
    a.search_due.reset();
    // Same test as in App::tick: cards are reloaded only if the text differs from the query
    // already applied.
    if (a.search.text() != a.query) {
        a.query = std::string(a.search.text());
        a.reload_cards();
    }
}

void lived_in_spanish(App& a) {
    load_lived_in(a);
    spanish(a);
}

// The editor of a new card with a worked example in it, in the deck the new card would go to.
void editor_scene(App& a) {
    lived_in_spanish(a);
    a.new_card();
    if (!a.editor)
        return;
    // The id belongs to the editor that the next assignment replaces, so it is copied first and
    // then moved into the new one.
    std::string deck = a.editor->deck_id;
    a.editor =
        editor::CardEditor::from_card(std::nullopt,
                                      "# la merienda\n\n*noun, feminine* \u00b7 `la`\n---\nan **afternoon "
                                      "snack**, eaten around six\n- pan con chocolate\n  - con aceite\n- "
                                      "fruta\n---\n> Siempre meriendo pan con chocolate.",
                                      {"vocab", "food"}, std::move(deck));
    // Must follow the replacement, so that it works on the editor that stays open.
    a.load_tag_suggestions();
}

void cram_done(App& a) {
    lived_in_spanish(a);
    search(a, "hubiera");
    a.start_cram();
    // One miss comes first, so the finished session has a wrong answer in it as well as right
    // ones.
    a.answer(false);
    // Every "remembered" answer takes a card off the queue, so this ends; the bound only
    // guards against a session that stops taking answers.
    for (int i = 0; i < 1000 && a.session && !a.session->finished(); ++i)
        a.answer(true);
}

void history_new(App& a) {
    load_fresh(a);
    (void)a.move_selection(0, 0);
    // Points into a.cards and stays null until a card is chosen; the selected card wins, and in
    // the column view the first card stands in when none matches.
    const std::string* id = nullptr;
    for (const auto& c : a.cards)
        if (a.selected && c.card.id == *a.selected)
            id = &c.card.id;
    if (!id && a.view == state::CardsView::Column && !a.cards.empty())
        id = &a.cards.front().card.id;
    // A copy is passed, so the id stays good even if the call changes the card list.
    if (id)
        a.open_history(std::string(*id));
}

void tag_menu(App& a) {
    lived_in_spanish(a);
    a.new_card();
    if (!a.editor)
        return;
    // This reference holds only while a.editor isn't replaced, so the steps below all edit the
    // editor in place.
    editor::CardEditor& e = *a.editor;
    e.sides.front().edit.set_text("**la merienda**\n---\nan afternoon snack");
    // Focus leaves the side's text before the tag input takes it, so just one of the two has it.
    e.sides.front().edit.focused = false;
    e.split_at_rules();
    e.tag_input.focused = true;
    e.tag_input.set_text("vocab ");
    e.commit_tag_draft();
    // "e" stays typed, so the suggestions show.
    e.tag_input.set_text("e");
    e.commit_tag_draft();
}

void connecting(App& a) {
    // Replaces the App without calling load, so no library is read; the two fields below are set
    // afterwards because this assignment would overwrite them.
    a = App(CoreHandle::connecting(), quarn::prefs::Prefs::open("kestrin-desktop-dev"));
    a.startup.phase = state::Starting::Phase::Connecting;
    // Set directly, so the slow-opening screen shows without the 0.4 second wait that App::tick
    // would otherwise measure.
    a.opening_slow = true;
}

// Two entries in the table use this, and they differ only in name.
void grid(App& a) { lived_in_spanish(a); }

// The size is written out: one entry too many fails to compile, but one too few would leave an
// empty scene at the end, so change the number along with the list.
const std::array<quarn::app::Scene<App>, 30> SCENES{{
    {"first-run", load_fresh},
    {"review-front",
     [](App& a) {
         load_fresh(a);
         review(a);
     }},
    {"review-revealed",
     [](App& a) {
         load_fresh(a);
         review(a);
         reveal(a);
     }},
    {"review-graded",
     [](App& a) {
         lived_in_spanish(a);
         review(a);
         reveal(a);
         // Grades the first card; the reveal after it then acts on the session as the answer left
         // it.
         a.answer(true);
         reveal(a);
     }},
    {"review-full-width",
     [](App& a) {
         lived_in_spanish(a);
         // Has to come after loading, which replaces the App and would undo the toggle.
         a.toggle_full_width();
         review(a);
         reveal(a);
     }},
    {"review-editing",
     [](App& a) {
         lived_in_spanish(a);
         review(a);
         a.edit_current_card();
     }},
    {"review-delete",
     [](App& a) {
         lived_in_spanish(a);
         review(a);
         reveal(a);
         a.delete_current_card(); // the first press only arms the confirmation
     }},
    {"review-move",
     [](App& a) {
         lived_in_spanish(a);
         review(a);
         a.open_move_picker();
     }},
    {"cram",
     [](App& a) {
         lived_in_spanish(a);
         a.start_cram();
         a.answer(false);
         reveal(a);
     }},
    {"cram-done", cram_done},
    {"shortcuts",
     [](App& a) {
         lived_in_spanish(a);
         a.shortcuts_open = true;
     }},
    {"inbox",
     [](App& a) {
         load_lived_in(a);
         // An empty scope is passed here, where the other review scenes pass the selected deck.
         a.start_review(std::nullopt);
     }},
    {"inbox-revealed",
     [](App& a) {
         load_lived_in(a);
         a.start_review(std::nullopt);
         reveal(a);
     }},
    {"grid", grid},
    {"grid-selected",
     [](App& a) {
         lived_in_spanish(a);
         (void)a.move_selection(0, 1);
     }},
    {"grid-narrow", grid},
    {"list",
     [](App& a) {
         lived_in_spanish(a);
         a.set_view(state::CardsView::List);
     }},
    {"column",
     [](App& a) {
         lived_in_spanish(a);
         a.set_view(state::CardsView::Column);
         for (int i = 0; i < 4; ++i)
             (void)a.move_selection(0, 1);
     }},
    {"history",
     [](App& a) {
         lived_in_spanish(a);
         for (const auto& c : a.cards)
             if (c.card.content.find("el desayuno") != std::string::npos) {
                 a.open_history(std::string(c.card.id));
                 // Stops at the first match, and so never goes on looping over a.cards after
                 // open_history has run.
                 return;
             }
     }},
    {"history-new", history_new},
    {"view-menu",
     [](App& a) {
         lived_in_spanish(a);
         a.view_menu_open = true;
     }},
    {"sort-menu",
     [](App& a) {
         lived_in_spanish(a);
         // The direction is kept only if the sort was by name already: name descending stays
         // descending, while any other sort becomes name ascending.
         const bool by_name = a.sort.kind == kestrin_core::protocol::CardSort::Name;
         a.set_sort({kestrin_core::protocol::CardSort::Name, by_name && a.sort.descending, 0});
         a.sort_menu_open = true;
     }},
    {"search",
     [](App& a) {
         lived_in_spanish(a);
         search(a, "hubiera");
         a.search.focused = true;
     }},
    {"deck-menu",
     [](App& a) {
         lived_in_spanish(a);
         a.deck_menu_open = true;
     }},
    {"connecting", connecting},
    {"editor", editor_scene},
    {"editor-separate",
     [](App& a) {
         editor_scene(a);
         a.toggle_separate_sides();
     }},
    {"tag-menu", tag_menu},
    {"empty",
     [](App& a) {
         a.reset_with_core(CoreHandle::fixture(Fixture::caught_up(kestrin_core::now_ms())));
         review(a);
     }},
    {"settings",
     [](App& a) {
         load_lived_in(a);
         a.open_settings();
     }},
}};

} // namespace

// The span views a constant array of static lifetime, so callers may keep it.
std::span<const quarn::app::Scene<App>> scenes() { return SCENES; }

} // namespace kestrin_desktop
