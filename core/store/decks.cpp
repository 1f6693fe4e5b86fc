// Decks: create, rename and move, delete with everything below, and the list with counts.

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "core/model/content.hpp"
#include "core/model/ulid.hpp"
#include "core/store/card_index.hpp"
#include "core/store/internal.hpp"
#include "core/store/queue.hpp"

namespace kestrin_core::store {

Result<model::Deck> deck_from_row(const Statement& row) {
    model::Deck d;
    d.id = TRY(row.text(0));
    d.name = TRY(row.text(1));
    d.parent_id = TRY(row.opt_text(2));
    d.created_at = TRY(row.i64(3));
    d.updated_at = TRY(row.i64(4));
    d.deleted = TRY(row.boolean(5));
    return d;
}

Result<std::optional<model::Deck>> load_deck(Db db, std::string_view id) {
    auto stmt =
        TRY(Statement::prepare(db, "SELECT " + std::string(DECK_COLUMNS) + " FROM decks d WHERE d.id = ?1"));
    TRY(stmt.bind({id}));
    if (!TRY(stmt.step()))
        return std::optional<model::Deck>();
    return std::optional<model::Deck>(TRY(deck_from_row(stmt)));
}

Result<void> put_deck(Db db, const model::Deck& d, std::int64_t dirty) {
    TRY(execute(
        db,
        "INSERT INTO decks (id, name, parent_id, created_at, updated_at, deleted, dirty) VALUES (?1, ?2, ?3, "
        "?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET name = excluded.name, parent_id = "
        "excluded.parent_id, "
        "created_at = excluded.created_at, updated_at = excluded.updated_at, deleted = excluded.deleted, "
        "dirty = excluded.dirty",
        {d.id, d.name, d.parent_id, d.created_at, d.updated_at, d.deleted, dirty}));
    return {};
}

// A live deck, or `not_found` naming the id looked up; a deleted deck counts as missing.
Result<model::Deck> live_deck(Db db, std::string_view id) {
    auto deck = TRY(load_deck(db, id));
    if (!deck || deck->deleted)
        return Error::not_found("deck", id);
    return std::move(*deck);
}

namespace {

Result<std::string> trimmed_name(std::string_view name) {
    auto trimmed = model::trim_whitespace(name);
    if (trimmed.empty())
        return Error::invalid_params("deck name can't be empty");
    return std::string(trimmed);
}

// One write transaction around one deck upsert.
Result<void> write_deck(Db db, const model::Deck& deck) {
    auto tx = TRY(Transaction::begin(db));
    std::int64_t seq = TRY(bump_change_seq(db));
    TRY(put_deck(db, deck, seq));
    return tx.commit();
}

} // namespace

// The oldest live deck whose name equals `name` in ASCII letter case, as the tool matches
// names; none when there is none.
Result<std::optional<model::Deck>> deck_named(Db db, std::string_view name) {
    auto stmt = TRY(Statement::prepare(
        db, "SELECT d.id, d.name FROM decks d WHERE d.deleted = 0 ORDER BY d.created_at, d.id"));
    while (TRY(stmt.step())) {
        // Read as the name rules trim: all white space, which SQLite's trim does not.
        if (model::ascii_iequal(model::trim_whitespace(TRY(stmt.text(1))), name))
            return load_deck(db, TRY(stmt.text(0)));
    }
    return std::optional<model::Deck>();
}

namespace {

// Each deck's own counts reach every live ancestor; a missing or deleted parent ends the
// climb, and in a cycle of parents (possible after sync) every deck of the cycle counts every
// deck that climbs into it once. Children are summed before their parents, so the work is
// linear in the number of decks whatever their depth.
void roll_up(std::vector<model::DeckSummary>& list) {
    const std::size_t n = list.size(), none = n;
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        position.emplace(list[i].deck.id, i);
    std::vector<std::size_t> parent(n, none);
    std::vector<std::size_t> waiting(n, 0); // children not yet summed
    for (std::size_t i = 0; i < n; ++i)
        if (list[i].deck.parent_id)
            if (auto found = position.find(*list[i].deck.parent_id); found != position.end()) {
                parent[i] = found->second;
                ++waiting[found->second];
            }
    auto add = [](model::DeckSummary& to, const model::DeckSummary& from) {
        to.cards += from.cards;
        to.due += from.due;
        to.new_ += from.new_;
    };
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (waiting[i] == 0)
            ready.push_back(i);
    while (!ready.empty()) {
        std::size_t i = ready.back();
        ready.pop_back();
        if (std::size_t p = parent[i]; p != none) {
            add(list[p], list[i]);
            if (--waiting[p] == 0)
                ready.push_back(p);
        }
    }
    // What is left waiting lies on cycles, each deck already holding itself and what hangs
    // below it: every deck of a cycle gets the whole cycle's sum.
    for (std::size_t start = 0; start < n; ++start) {
        if (waiting[start] == 0)
            continue;
        std::vector<std::size_t> cycle;
        model::DeckSummary sum{};
        for (std::size_t i = start; waiting[i] != 0; i = parent[i]) {
            waiting[i] = 0;
            cycle.push_back(i);
            add(sum, list[i]);
        }
        for (std::size_t i : cycle) {
            list[i].cards = sum.cards;
            list[i].due = sum.due;
            list[i].new_ = sum.new_;
        }
    }
}

// Each deck's own counts as the day's statements give them.
Result<void> count_by_statements(Db db, queue::DayWindow day, std::vector<model::DeckSummary>& list) {
    struct Counts {
        std::uint64_t cards = 0, due = 0, new_ = 0;
    };
    std::map<std::string, Counts, std::less<>> own;
    auto collect = [&](Statement& stmt, std::uint64_t Counts::*field) -> Result<void> {
        while (TRY(stmt.step())) {
            std::int64_t n = TRY(stmt.i64(1));
            own[TRY(stmt.text(0))].*field = n < 0 ? 0 : static_cast<std::uint64_t>(n);
        }
        return {};
    };
    {
        auto stmt = TRY(
            Statement::prepare(db, "SELECT deck_id, COUNT(*) FROM cards WHERE deleted = 0 GROUP BY deck_id"));
        TRY(collect(stmt, &Counts::cards));
    }
    {
        auto stmt = TRY(Statement::prepare(db, "SELECT deck_id, COUNT(*) FROM (" +
                                                   std::string(queue::DUE_SQL) + ") GROUP BY deck_id"));
        TRY(stmt.bind_named({{":day_end", day.end}, {":scope", nullptr}}));
        TRY(collect(stmt, &Counts::due));
    }
    {
        auto stmt = TRY(Statement::prepare(db, "SELECT deck_id, COUNT(*) FROM (" +
                                                   std::string(queue::NEW_SQL) + ") GROUP BY deck_id"));
        TRY(stmt.bind_named({{":day", day.start}, {":scope", nullptr}, {":cap", queue::NEW_CARD_CAP}}));
        TRY(collect(stmt, &Counts::new_));
    }

    for (model::DeckSummary& s : list)
        if (auto it = own.find(s.deck.id); it != own.end()) {
            s.cards = it->second.cards;
            s.due = it->second.due;
            s.new_ = it->second.new_;
        }
    return {};
}

} // namespace

Result<model::Deck> Store::create_deck(const protocol::NewDeck& input) {
    std::string name = TRY(trimmed_name(input.name));
    if (input.or_existing.value_or(false))
        if (auto existing = TRY(deck_named(db(), name)))
            return std::move(*existing);
    if (input.parent_id)
        TRY(live_deck(db(), *input.parent_id));
    std::int64_t at = now();
    model::Deck deck{model::ulid(), std::move(name), input.parent_id, at, at, false};
    TRY(write_deck(db(), deck));
    return deck;
}

Result<model::Deck> Store::update_deck(const protocol::DeckUpdate& update) {
    model::Deck deck = TRY(live_deck(db(), update.id));
    if (update.name)
        deck.name = TRY(trimmed_name(*update.name));
    if (update.parent_id) {
        const std::optional<std::string>& parent = *update.parent_id;
        if (parent) {
            TRY(live_deck(db(), *parent));
            auto subtree = TRY(queue::deck_subtree(db(), deck.id));
            if (std::find(subtree.begin(), subtree.end(), *parent) != subtree.end())
                return Error::invalid_params("a deck can't be moved inside itself");
        }
        deck.parent_id = parent;
    }
    deck.updated_at = std::max(now(), saturating_add(deck.updated_at, 1));
    TRY(write_deck(db(), deck));
    return deck;
}

Result<void> Store::delete_deck(std::string_view id) {
    model::Deck deck = TRY(live_deck(db(), id));
    std::int64_t at = now();
    std::string ids = encode_string_array(TRY(queue::deck_subtree(db(), deck.id)));
    auto tx = TRY(Transaction::begin(db()));
    std::int64_t seq = TRY(bump_change_seq(db()));
    // A synced row may carry the largest time there is; SQLite would turn its + 1 into a real
    // number, which no reader accepts, so the time stops at the top instead.
    for (auto [table, column] : {std::pair{"decks", "id"}, std::pair{"cards", "deck_id"}})
        TRY(execute(db(),
                    std::string("UPDATE ") + table +
                        " SET deleted = 1, updated_at = MAX(?1, MIN(updated_at, 9223372036854775806) + 1), "
                        "dirty = ?2 "
                        "WHERE deleted = 0 AND " +
                        column + " IN (SELECT value FROM json_each(?3))",
                    {at, seq, ids}));
    return tx.commit();
}

Result<std::optional<std::vector<std::string>>>
Store::scope_decks(const std::optional<std::string>& deck_id) {
    if (!deck_id)
        return std::optional<std::vector<std::string>>();
    TRY(live_deck(db(), *deck_id));
    return std::optional<std::vector<std::string>>(TRY(queue::deck_subtree(db(), *deck_id)));
}

Result<std::optional<std::string>> Store::deck_scope(const std::optional<std::string>& deck_id) {
    auto ids = TRY(scope_decks(deck_id));
    if (!ids)
        return std::optional<std::string>();
    return std::optional<std::string>(encode_string_array(*ids));
}

Result<std::vector<model::DeckSummary>> Store::decks() {
    Db db = this->db();
    std::int64_t at = now();
    std::vector<model::DeckSummary> list;
    {
        auto stmt = TRY(Statement::prepare(
            db, "SELECT " + std::string(DECK_COLUMNS) +
                    " FROM decks d WHERE d.deleted = 0 ORDER BY d.name COLLATE NOCASE, d.id"));
        while (TRY(stmt.step()))
            list.push_back({TRY(deck_from_row(stmt)), 0, 0, 0});
    }
    int hour = TRY(rollover_hour(db));
    queue::DayWindow day = TRY(queue::day_window(db, at, hour));

    if (use_card_index_ && TRY(conn_.card_index().refresh(db))) {
        auto sets = conn_.card_index().day_sets(nullptr, day, queue::NEW_CARD_CAP);
        for (model::DeckSummary& s : list)
            if (auto it = sets.by_deck.find(s.deck.id); it != sets.by_deck.end()) {
                s.cards = it->second.cards;
                s.due = it->second.due;
                s.new_ = it->second.new_;
            }
    } else {
        TRY(count_by_statements(db, day, list));
    }
    roll_up(list);
    return list;
}

} // namespace kestrin_core::store
