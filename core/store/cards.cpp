// Cards and tags: create (one or a batch), update, delete, fetch, the filtered and sorted list,
// and the tag summary.

#include <algorithm>

#include "core/model/content.hpp"
#include "core/model/ulid.hpp"
#include "core/sort.hpp"
#include "core/store/internal.hpp"
#include "core/store/queue.hpp"

namespace kestrin_core::store {

// Columns are read by position: id, deck_id, content, tags, created_at, updated_at, deleted.
// `view_from_row` hands its own row to this function, so CARD_VIEW_SELECT has to begin with these
// seven in this order.
Result<model::Card> card_from_row(const Statement& row) {
    model::Card c;
    c.id = TRY(row.text(0));
    c.deck_id = TRY(row.text(1));
    c.content = TRY(row.text(2));
    // A damaged tags value costs the card its tags, not its place in a listing.
    if (auto tags = TRY(row.opt_text(3)))
        c.tags = decode_string_array(*tags).value_or(std::vector<std::string>{});
    c.created_at = TRY(row.i64(4));
    c.updated_at = TRY(row.i64(5));
    c.deleted = TRY(row.boolean(6));
    return c;
}

// The schedule's columns follow the card's seven, from 7 to 13. A state text that doesn't parse
// reads as New, while a column that can't be read at all fails the row.
Result<model::CardView> view_from_row(const Statement& row) {
    model::Card card = TRY(card_from_row(row));
    model::Schedule s;
    s.state = model::State::parse(TRY(row.text(7))).value_or(model::State::New);
    s.due = TRY(row.i64(8));
    s.stability = TRY(row.f64(9));
    s.difficulty = TRY(row.f64(10));
    s.reps = TRY(row.bounded(11, UINT32_MAX));
    s.lapses = TRY(row.bounded(12, UINT32_MAX));
    s.last_review = TRY(row.opt_i64(13));
    return model::CardView::make(std::move(card), s);
}

// An id already stored has every other column overwritten, created_at and deleted included, so
// pass a whole card and not just the changed fields. It opens no transaction itself; the callers
// here hold one.
Result<void> put_card(Db db, const model::Card& c, std::int64_t dirty) {
    TRY(execute(
        db,
        "INSERT INTO cards (id, deck_id, content, tags, created_at, updated_at, deleted, dirty) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (id) DO UPDATE SET deck_id = excluded.deck_id, content = "
        "excluded.content, tags = excluded.tags, created_at = excluded.created_at, updated_at = "
        "excluded.updated_at, deleted = excluded.deleted, dirty = excluded.dirty",
        {c.id, c.deck_id, c.content, encode_string_array(c.tags), c.created_at, c.updated_at, c.deleted,
         dirty}));
    return {};
}

namespace {

// A damaged tags value must not fail a whole listing: it reads as no tags, as the card does.
constexpr std::string_view TAGS_ARRAY = "CASE WHEN json_valid(c.tags) THEN CASE json_type(c.tags) WHEN "
                                        "'array' THEN c.tags ELSE '[]' END ELSE '[]' END";

// One write transaction around one card upsert.
Result<void> write_card(Db db, const model::Card& card) {
    // Begun before the sequence is bumped, so the new number and the row carrying it in `dirty`
    // are committed together or not at all.
    auto tx = TRY(Transaction::begin(db));
    std::int64_t seq = TRY(bump_change_seq(db));
    TRY(put_card(db, card, seq));
    return tx.commit();
}

} // namespace

Result<model::CardView> Store::card(std::string_view id) {
    auto stmt = TRY(Statement::prepare(db(), std::string(CARD_VIEW_SELECT) + " WHERE c.id = ?1"));
    TRY(stmt.bind({id}));
    if (!TRY(stmt.step()))
        return Error::not_found("card", id);
    model::CardView view = TRY(view_from_row(stmt));
    // A deleted card looks the same as a missing one. `update_card` and `delete_card` load through
    // here, so neither can touch a card that is already deleted.
    if (view.card.deleted)
        return Error::not_found("card", id);
    return view;
}

Result<std::vector<model::CardView>> Store::create_cards(const protocol::NewCards& input) {
    // Every deck is checked before anything is written, so one missing or deleted deck refuses the
    // whole batch.
    for (const protocol::NewCard& c : input.cards)
        TRY(live_deck(db(), c.deck_id));
    std::int64_t at = now();
    std::vector<std::string> ids;
    ids.reserve(input.cards.size());
    {
        auto tx = TRY(Transaction::begin(db()));
        std::int64_t seq = TRY(bump_change_seq(db()));
        std::int64_t i = 0;
        for (const protocol::NewCard& c : input.cards) {
            // Times step by one through the batch, so sorting by created_at keeps the input order:
            // with `at` 1000, three cards get 1000, 1001 and 1002. Equal times would leave the
            // order to the ids.
            std::int64_t created = saturating_add(at, i++);
            model::Card card{model::ulid(), c.deck_id, c.content, model::normalize_tags(c.tags),
                             created,       created,   false};
            TRY(put_card(db(), card, seq));
            // Needs the card's row in place first, and shares its transaction: a failure here
            // returns before the commit.
            TRY(queue::recompute(db(), scheduler_, card.id));
            ids.push_back(std::move(card.id));
        }
        TRY(tx.commit());
    }
    std::vector<model::CardView> views;
    views.reserve(ids.size());
    for (const std::string& id : ids)
        views.push_back(TRY(card(id)));
    return views;
}

Result<model::CardView> Store::create_card(const protocol::NewCard& input) {
    auto views = TRY(create_cards(protocol::NewCards{{input}}));
    // One input gives exactly one view, or an error TRY has already returned, so the list is never
    // empty here.
    return std::move(views.front());
}

Result<model::CardView> Store::update_card(const protocol::CardUpdate& update) {
    // Starts from the stored card because `put_card` writes every column; fields absent from the
    // update keep their values this way.
    model::Card card = TRY(this->card(update.id)).card;
    if (update.content)
        card.content = *update.content;
    if (update.tags)
        card.tags = model::normalize_tags(*update.tags);
    if (update.deck_id) {
        TRY(live_deck(db(), *update.deck_id));
        card.deck_id = *update.deck_id;
    }
    // Moves the time forward even when the clock is behind the stored value: stored 500 with the
    // clock at 480 gives 501, and with the clock at 900 gives 900.
    card.updated_at = std::max(now(), saturating_add(card.updated_at, 1));
    TRY(write_card(db(), card));
    return this->card(card.id);
}

Result<void> Store::delete_card(std::string_view id) {
    model::Card card = TRY(this->card(id)).card;
    // Deleting keeps the row and only flags it, so the change is written with a sequence number
    // like any other.
    card.deleted = true;
    card.updated_at = std::max(now(), saturating_add(card.updated_at, 1));
    return write_card(db(), card);
}

Result<std::vector<model::CardView>> Store::cards(const protocol::CardQuery& query) {
    Db db = this->db();
    // None means every deck; otherwise a JSON array of the deck's subtree, which the query unpacks
    // with json_each. A missing or deleted deck fails here.
    std::optional<std::string> scope = TRY(deck_scope(query.deck_id));
    bool desc = query.desc.value_or(false);
    std::optional<std::string> tag;
    if (query.tag)
        tag = model::normalize_tag(*query.tag);
    std::optional<std::int64_t> day_end;
    if (query.due.value_or(false))
        day_end = TRY(queue::day_window(db, now(), TRY(rollover_hour(db)))).end;
    std::optional<std::string> search;
    if (query.q && !query.q->empty())
        search = query.q;

    std::int64_t limit = query.limit.value_or(50);
    std::int64_t offset = query.offset.value_or(0);
    // Only creation order can be paged by SQL. Any other sort needs every matching row in memory
    // before a page can be cut.
    bool in_sql = !query.sort || *query.sort == protocol::CardSort::Created;
    const char* dir = desc ? "DESC" : "ASC";
    // A NULL parameter switches its filter off. The search uses instr, so % and _ are ordinary
    // characters, and SQLite's built-in lower folds ASCII letters only. The id breaks ties in
    // created_at, which keeps pages consistent.
    auto stmt = TRY(Statement::prepare(
        db, std::string(CARD_VIEW_SELECT) +
                " WHERE c.deleted = 0 AND (?1 IS NULL OR c.deck_id IN (SELECT value FROM json_each(?1))) AND "
                "(?2 IS "
                "NULL OR instr(lower(c.content), lower(?2)) > 0) AND (?3 IS NULL OR EXISTS (SELECT 1 FROM "
                "json_each(" +
                std::string(TAGS_ARRAY) +
                ") WHERE value = ?3)) AND (?4 IS NULL OR s.due < ?4) ORDER BY c.created_at " + dir +
                ", c.id " + dir + " LIMIT ?5 OFFSET ?6"));
    // SQLite takes a negative LIMIT as no limit, so an in-memory sort receives all the rows.
    TRY(stmt.bind(
        {scope, search, tag, day_end, in_sql ? limit : std::int64_t{-1}, in_sql ? offset : std::int64_t{0}}));
    std::vector<model::CardView> views;
    while (TRY(stmt.step()))
        views.push_back(TRY(view_from_row(stmt)));
    if (in_sql)
        return views;

    sort::sort(views, *query.sort, desc, query.seed.value_or(0));
    // Both ends are clamped to the list: of 120 views, offset 100 and limit 50 give 100 to 120,
    // and offset 200 gives an empty page. Taking the minimum before adding keeps a huge limit from
    // overflowing `to`.
    std::size_t from = std::min<std::size_t>(views.size(), static_cast<std::size_t>(offset));
    std::size_t to = from + std::min<std::size_t>(views.size() - from, static_cast<std::size_t>(limit));
    return std::vector<model::CardView>(
        std::make_move_iterator(views.begin() + static_cast<std::ptrdiff_t>(from)),
        std::make_move_iterator(views.begin() + static_cast<std::ptrdiff_t>(to)));
}

Result<std::vector<protocol::TagSummary>> Store::tags(const std::optional<std::string>& deck_id) {
    // The deck only ranks the tags, it doesn't filter them: those used in its subtree come first.
    // With no deck the empty array matches nothing, so recency and then the tag's text decide.
    std::string scope = TRY(deck_scope(deck_id)).value_or("[]");
    // json_each yields one row per tag of each live card, so the count is of those rows; elements
    // that aren't strings are skipped.
    auto stmt = TRY(Statement::prepare(
        db(), "SELECT t.value, COUNT(*), MAX(c.updated_at) FROM cards c, json_each(" +
                  std::string(TAGS_ARRAY) +
                  ") t WHERE c.deleted = 0 AND t.type = 'text' "
                  "GROUP BY t.value ORDER BY MAX(c.deck_id IN (SELECT value FROM json_each(?1))) DESC, "
                  "MAX(c.updated_at) "
                  "DESC, t.value"));
    TRY(stmt.bind({scope}));
    std::vector<protocol::TagSummary> list;
    while (TRY(stmt.step())) {
        std::int64_t n = TRY(stmt.i64(1));
        list.push_back({TRY(stmt.text(0)), n < 0 ? 0 : static_cast<std::uint64_t>(n), TRY(stmt.i64(2))});
    }
    return list;
}

} // namespace kestrin_core::store
