#include "app/state/cards.hpp"

#include <time.h>

#include <algorithm>

#include "app/keys/table.hpp"

namespace kestrin_desktop::state::cards {

using keys::matches;

namespace {

std::optional<std::size_t> index_of(const App& app, std::string_view id) {
    for (std::size_t i = 0; i < app.cards.size(); ++i)
        if (app.cards[i].card.id == id)
            return i;
    return std::nullopt;
}

bool selection_listed(const App& app) { return app.selected && index_of(app, *app.selected); }

// After a change of view or order: the selected card stays in view; in Column view, where the
// first card stands in for a missing selection, that one.
void reveal_current(App& app, Tx& tx) {
    if (selection_listed(app))
        tx.reveal(row_key(app, *app.selected));
    else if (app.view == CardsView::Column && !app.cards.empty())
        tx.reveal(row_key(app, app.cards.front().card.id));
}

// A new pick of `kind` starts newest first for the two "last" orders, else ascending.
bool starts_descending(CardSort kind) { return kind == CardSort::Updated || kind == CardSort::Reviewed; }

} // namespace

std::uint32_t clock_seed() {
    struct timespec ts {};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0)
        return 0;
    const std::uint64_t t =
        static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
    return static_cast<std::uint32_t>(t ^ (t >> 32));
}

void search_edited(App& app, Tx& tx) {
    app.search_due = app.now + SEARCH_DELAY;
    tx.wake_after(0, static_cast<std::uint32_t>(SEARCH_DELAY * 1e9));
}

void clear_search(App& app) {
    app.search.clear();
    app.search_due.reset();
    if (!app.query.empty()) {
        app.query.clear();
        app.reload_cards();
    }
}

bool search_box_event(App& app, const KeyEvent& event, Tx& tx) {
    if (matches(event, keys::DECK_OPEN)) {
        app.search_due.reset();
        if (app.search.text() != app.query) {
            app.query = std::string(app.search.text());
            app.reload_cards();
        }
        // Something must be there to open: outside Column view the first card when no listed
        // one is selected (Column view opens its first card by itself).
        if (app.view != CardsView::Column && !selection_listed(app))
            reveal_selection_step(app, 0, 0, tx);
        return app.open_selected();
    }
    if (matches(event, keys::SELECT_DOWN)) {
        reveal_selection_step(app, 0, 1, tx);
        return true;
    }
    if (matches(event, keys::SELECT_UP)) {
        reveal_selection_step(app, 0, -1, tx);
        return true;
    }
    if (matches(event, keys::CLOSE)) {
        if (app.search.text().empty()) {
            app.search.focused = false;
            tx.blur = true;
        } else {
            clear_search(app);
        }
        return true;
    }
    return false;
}

void switch_view(App& app, CardsView view, Tx& tx) {
    app.set_view(view);
    reveal_current(app, tx);
}

void pick_sort(App& app, Tx& tx, CardSort kind) {
    Sort s;
    s.kind = kind;
    s.descending = kind == app.sort.kind ? app.sort.descending : starts_descending(kind);
    s.seed = kind == CardSort::Random ? clock_seed() : 0;
    app.set_sort(s);
    reveal_current(app, tx);
}

void toggle_sort_direction(App& app, Tx& tx) {
    Sort s = app.sort;
    if (s.kind == CardSort::Random)
        s.seed = clock_seed();
    else
        s.descending = !s.descending;
    app.set_sort(s);
    reveal_current(app, tx);
}

std::string row_key(const App& app, std::string_view card_id) {
    if (app.view == CardsView::Grid) {
        const std::int32_t columns = app.grid_columns();
        const auto at = index_of(app, card_id);
        // Cell 0 is the "New card" tile, so card i sits in cell i + 1.
        const std::size_t cell = at ? *at + 1 : 1;
        return "grid-" + std::to_string(columns) + "-" +
               std::to_string(cell / static_cast<std::size_t>(columns));
    }
    return (app.view == CardsView::List ? "list-" : "column-") + std::string(card_id);
}

std::optional<std::string> reveal_selection_step(App& app, std::int32_t dx, std::int32_t dy, Tx& tx) {
    auto id = app.move_selection(dx, dy);
    if (id)
        tx.reveal(row_key(app, *id));
    return id;
}

bool deck_keys(App& app, const KeyEvent& event, Tx& tx) {
    if (app.search.focused) {
        if (search_box_event(app, event, tx))
            return true;
        // Return that opened nothing is not used.
        if (matches(event, keys::DECK_OPEN))
            return false;
        // The box has the state's focus but not the window's ("/" asked for it, or keys come
        // straight to the state): every other key but the view keys edits the box here; an
        // edit starts the search's wait.
        const bool view_key = matches(event, keys::GRID_VIEW) || matches(event, keys::LIST_VIEW) ||
                              matches(event, keys::COLUMN_VIEW);
        if (!view_key) {
            const std::string before(app.search.text());
            const auto out = app.search.key(event);
            if (out.copied)
                tx.copy(out.copied->view());
            if (app.search.text() != before)
                search_edited(app, tx);
            return true;
        }
    }
    if (app.first_run) {
        if (!matches(event, keys::DECK_CRAM) && !matches(event, keys::DECK_OPEN))
            return false;
        const auto d = std::find_if(app.decks.begin(), app.decks.end(),
                                    [&](const DeckSummary& s) { return app.deck == s.deck.id; });
        if (d == app.decks.end() || (d->due == 0 && d->new_ == 0))
            return false;
        app.start_review(app.deck);
        return true;
    }
    static constexpr std::uint8_t VIEW_KEYS[] = {keys::GRID_VIEW, keys::LIST_VIEW, keys::COLUMN_VIEW};
    for (const CardsView v : CARDS_VIEWS) {
        if (matches(event, VIEW_KEYS[static_cast<std::size_t>(v)])) {
            switch_view(app, v, tx);
            return true;
        }
    }
    if (app.view_menu_open || app.sort_menu_open) {
        // Escape dismisses an open menu as its backdrop does.
        if (!matches(event, keys::CLOSE))
            return false;
        app.view_menu_open = app.sort_menu_open = false;
        return true;
    }
    if (matches(event, keys::DECK_NEW_CARD)) {
        app.new_card();
        return true;
    }
    if (matches(event, keys::DECK_SEARCH)) {
        app.search.focused = true;
        app.search.set_selection(0, app.search.text().size());
        return true;
    }
    if (matches(event, keys::DECK_CRAM) && !app.cards.empty()) {
        app.start_cram();
        return true;
    }
    static constexpr struct {
        std::uint8_t id;
        std::int32_t dx, dy;
    } STEPS[] = {{keys::SELECT_UP, 0, -1},
                 {keys::SELECT_DOWN, 0, 1},
                 {keys::SELECT_LEFT, -1, 0},
                 {keys::SELECT_RIGHT, 1, 0}};
    for (const auto& s : STEPS) {
        if (matches(event, s.id)) {
            reveal_selection_step(app, s.dx, s.dy, tx);
            return true;
        }
    }
    if (matches(event, keys::DECK_OPEN)) {
        if (app.open_selected())
            return true;
        if (app.cards.empty())
            return false;
        app.start_cram();
        return true;
    }
    if (matches(event, keys::DECK_CLEAR_SELECTION)) {
        if (app.detail_open) {
            app.detail_open = false;
            return true;
        }
        if (app.selected) {
            app.selected.reset();
            return true;
        }
        return false;
    }
    return false;
}

} // namespace kestrin_desktop::state::cards
