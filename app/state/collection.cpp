// The commands behind the deck sidebar and the cards screen.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "app/state/app.hpp"
#include "core/model/content.hpp"

namespace kestrin_desktop::state {

namespace {

// A plain scan that returns the first match. An absent id finds nothing, so callers can pass
// `selected` as it is.
std::optional<std::size_t> index_of(const std::vector<CardView>& cards,
                                    const std::optional<std::string>& id) {
    if (!id)
        return std::nullopt;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].card.id == *id)
            return i;
    return std::nullopt;
}

// Plurals just add an "s", so `word` must be a regular noun: 1 gives "1 card", 0 gives "0 cards".
std::string counted(std::uint64_t n, const char* word) {
    return n == 1 ? std::string("1 ") + word : std::to_string(n) + " " + word + "s";
}

} // namespace

// Leaves whatever screen was open and starts the deck with an empty search and no selection. It
// also clears `notice`, so a caller with something to report must set it afterwards.
void App::select_deck(std::optional<std::string> id) {
    deck = std::move(id);
    notice.reset();
    session.reset();
    put_editor_away();
    history.reset();
    settings.reset();
    view_menu_open = sort_menu_open = false;
    search = quarn::edit::TextEdit();
    query.clear();
    search_due.reset();
    selected.reset();
    detail_open = false;
    // `deck` must already hold the new id here, because the remembered view and sort are looked up
    // for the selected deck. The reload then reads `deck`, `query` and `sort`, so it comes last.
    view = view_pref();
    sort = sort_pref();
    reload_cards();
}

// On failure the old cards and selection stay on show beside the error.
void App::reload_cards() {
    auto list = core.cards(deck, query, sort);
    if (!list) {
        error = list.error().message;
        return;
    }
    error.reset();
    cards = std::move(*list);
    // A new query, order or deck can drop the selected card from the list; its open detail goes
    // with it.
    if (selected && !index_of(cards, selected)) {
        selected.reset();
        detail_open = false;
    }
}

// In Column view a click only selects; the detail and then the editor come through
// `open_selected`.
void App::select_card(const std::string& id) {
    selected = id;
    detail_open = false;
    if (view != CardsView::Column)
        open_editor(id);
}

std::int32_t App::grid_columns() const {
    if (grid_width <= 0)
        return 3;
    // A width of 996 gives 1008 / 252 = 4 columns, and 995 still gives 3. The clamp keeps the
    // result at 1 or more, which callers rely on when they divide by it.
    const auto c = static_cast<std::int32_t>(std::floor((grid_width + 12.0f) / 252.0f));
    return std::clamp(c, 1, 8);
}

std::optional<std::string> App::move_selection(std::int32_t dx, std::int32_t dy) {
    if (cards.empty())
        return std::nullopt;
    const auto n = static_cast<std::int64_t>(cards.size());
    std::int64_t next;
    // With no listed selection, Grid and List land on the first card whatever the step, so a step
    // of (0, 0) is a way to select it. Column counts from the first card instead, so down goes to
    // the second.
    if (auto at = index_of(cards, selected); !at && view != CardsView::Column) {
        next = 0;
    } else {
        const std::int64_t ref = at ? static_cast<std::int64_t>(*at) : 0;
        // List and Column are one line of cards: either axis moves along it, `dy` winning over
        // `dx`, and the ends hold.
        if (view != CardsView::Grid) {
            next = std::clamp<std::int64_t>(ref + (dy != 0 ? dy : dx), 0, n - 1);
        } else {
            // The grid's cell 0 is the "New card" tile, so card p (from 1) sits in cell p and
            // its row is p / columns.
            const std::int64_t columns = grid_columns();
            const std::int64_t p = ref + 1;
            std::int64_t target;
            if (dy != 0) {
                target = p + static_cast<std::int64_t>(dy) * columns;
                // Down past the end goes to the last card if that is in a lower row, else stays.
                // With 3 columns and 7 cards, cell 5 (row 1) aims at 8 and lands on 7 (row 2);
                // cell 6, already in row 2, stays.
                if (target > n)
                    target = p / columns < n / columns ? n : p;
            } else {
                target = p + dx;
            }
            // Cell 0 is no card, so a step onto it or above the grid leaves the selection where it
            // was.
            if (target < 1 || target > n)
                target = p;
            next = target - 1;
        }
    }
    selected = cards[static_cast<std::size_t>(next)].card.id;
    detail_open = false;
    return selected;
}

bool App::open_selected() {
    std::optional<std::size_t> at = index_of(cards, selected);
    if (!at) {
        if (view != CardsView::Column || cards.empty())
            return false;
        at = 0;
    }
    if (view == CardsView::Column && !detail_open) {
        selected = cards[*at].card.id;
        detail_open = true;
        return true;
    }
    open_editor(cards[*at].card.id);
    return true;
}

void App::set_view(CardsView v) {
    view_menu_open = false;
    detail_open = false;
    if (v == view)
        return;
    view = v;
    // Indexed by the enum's value, so the order must match `CardsView`.
    static constexpr const char* NAMES[] = {"grid", "list", "column"};
    save_pref(pref_key("view"), NAMES[static_cast<std::size_t>(v)]);
}

void App::set_sort(Sort s) {
    sort_menu_open = false;
    if (s == sort)
        return;
    sort = s;
    // The saved name holds the kind and direction only; the seed of a random order isn't written.
    std::string name(s.kind.name());
    if (s.descending)
        name += "-desc";
    save_pref(pref_key("sort"), name);
    reload_cards();
}

// The returned pointers point into `decks` and last only until that list changes. A deck whose
// parent isn't listed counts as a root.
std::vector<std::pair<const DeckSummary*, std::uint8_t>> App::deck_tree() const {
    std::unordered_map<std::string_view, std::vector<const DeckSummary*>> children;
    std::unordered_set<std::string_view> ids;
    for (const auto& d : decks)
        ids.insert(d.deck.id);
    for (const auto& d : decks)
        if (d.deck.parent_id && ids.contains(*d.deck.parent_id))
            children[*d.deck.parent_id].push_back(&d);

    std::vector<std::pair<const DeckSummary*, std::uint8_t>> out;
    out.reserve(decks.size());
    std::unordered_set<std::string_view> emitted;
    // Depth first without recursion, so a deep chain of decks can't exhaust the stack.
    std::vector<std::pair<const DeckSummary*, std::uint8_t>> stack;
    for (const auto& root : decks) {
        if (root.deck.parent_id && ids.contains(*root.deck.parent_id))
            continue;
        stack.push_back({&root, 0});
        while (!stack.empty()) {
            auto [d, depth] = stack.back();
            // An id already emitted is skipped, so a deck listed twice appears once.
            stack.pop_back();
            if (!emitted.insert(d->deck.id).second)
                continue;
            out.push_back({d, depth});
            auto it = children.find(d->deck.id);
            if (it == children.end())
                continue;
            // The depth stops at 255 instead of wrapping to 0.
            const std::uint8_t below = depth == 255 ? 255 : static_cast<std::uint8_t>(depth + 1);
            // Pushed in reverse because the stack pops the last one first: children A, B come out
            // as A, everything under A, then B.
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
                stack.push_back({*c, below});
        }
    }
    return out;
}

// Collects names from the deck upwards, then joins them from the root down. An unknown id gives an
// empty path.
std::string App::deck_path(std::string_view id) const {
    std::vector<std::string_view> names;
    const DeckSummary* at = nullptr;
    const auto find = [&](std::string_view want) -> const DeckSummary* {
        for (const auto& d : decks)
            if (d.deck.id == want)
                return &d;
        return nullptr;
    };
    // One name more than there are decks means the parents form a cycle.
    for (at = find(id); at && names.size() <= decks.size();
         at = at->deck.parent_id ? find(*at->deck.parent_id) : nullptr)
        names.push_back(at->deck.name);
    std::string out;
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
        if (!out.empty())
            out += " / ";
        out += *n;
    }
    return out;
}

void App::create_deck() {
    // Moving from an optional leaves it engaged, so the reset is what closes the field. It closes
    // even when the name is blank or the core refuses it.
    auto field = std::move(new_deck);
    new_deck.reset();
    if (!field || kestrin_core::model::trim_whitespace(field->text()).empty())
        return;
    auto made = core.create_deck(field->text());
    if (!made) {
        error = made.error().message;
        return;
    }
    error.reset();
    refresh();
    select_deck(made->id);
}

std::string import_report(const kestrin_core::protocol::Imported& imported) {
    std::string out = "Imported " + counted(imported.decks.size(), "deck") + " and " +
                      counted(imported.cards, "card") + " from Mochi.";
    if (imported.skipped != 0)
        out += " " + counted(imported.skipped, "card") + " in the trash or empty stayed behind.";
    if (imported.attachments != 0)
        out += " Images and audio aren\u2019t imported yet (" + counted(imported.attachments, "file") + ").";
    return out;
}

void App::import_mochi(const std::filesystem::path& path) {
    auto imported = core.import_mochi(path);
    if (!imported) {
        error = imported.error().message;
        return;
    }
    error.reset();
    refresh();
    const auto& list = imported->decks;
    for (const auto& d : list) {
        // Top means top within this import: the parent is absent or isn't among the imported
        // decks. The first such deck is selected.
        const bool top = !d.parent_id || std::none_of(list.begin(), list.end(), [&](const auto& other) {
            return other.id == *d.parent_id;
        });
        if (top) {
            select_deck(d.id);
            break;
        }
    }
    // Set after `select_deck`, which clears the notice.
    notice = import_report(*imported);
}

// The editor and settings are closed before the core is asked, so they stay closed when the
// history can't be read. `history` and `history_card_id` change together, only on success.
void App::open_history(const std::string& card_id) {
    put_editor_away();
    settings.reset();
    search.focused = false;
    auto h = core.history(card_id);
    if (!h) {
        error = h.error().message;
        return;
    }
    error.reset();
    history = std::move(*h);
    history_card_id = card_id;
}

} // namespace kestrin_desktop::state
