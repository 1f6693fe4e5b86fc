// The review day, the deck subtree, the day's card sets, the schedule rebuild, the pick of
// the next card and the rollover setting.

#include "core/store/queue.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/store/card_index.hpp"
#include "core/store/internal.hpp"

namespace kestrin_core::store::queue {

// Both sets start from the small schedules table and its (state, due) index and look up a card
// only for the schedules that qualify, reading cards in full never. The state range is "any state
// but new" in a form the index can serve.
const std::string_view DUE_SQL =
    "SELECT c.id, c.deck_id, s.due, s.state FROM schedules s CROSS JOIN cards c ON c.id = s.card_id\n"
    "WHERE (s.state < 'new' OR s.state > 'new') AND s.due < :day_end AND c.deleted = 0\n"
    "AND (:scope IS NULL OR c.deck_id IN (SELECT value FROM json_each(:scope)))";

// The cards each deck introduced today are ranked ahead of its new cards in one numbering, so a
// new card's number is its place counted after the day's introductions: those within the cap
// make the set. A card both new and introduced is counted as both, as a join of the two would.
const std::string_view NEW_SQL =
    "SELECT id, deck_id, created_at FROM (\n"
    "SELECT c.id, c.deck_id, c.created_at, k.kind,\n"
    "ROW_NUMBER() OVER (PARTITION BY c.deck_id ORDER BY k.kind, c.created_at, c.id) AS rn\n"
    "FROM (SELECT card_id, 0 AS kind FROM schedules WHERE first_review >= :day\n"
    "UNION ALL SELECT card_id, 1 FROM schedules WHERE state = 'new') k\n"
    "CROSS JOIN cards c ON c.id = k.card_id\n"
    "WHERE c.deleted = 0 AND (:scope IS NULL OR c.deck_id IN (SELECT value FROM json_each(:scope)))\n"
    ") WHERE kind = 1 AND rn <= :cap";

namespace {

// SQLite's date functions cover the years 0000 to 9999; a moment past that (a fixed clock far
// in the future) is held at the last whole day they can place, so the window stays a window.
constexpr std::int64_t LAST_DAY_MS = 253402041600000; // 9999-12-29 00:00 UTC

} // namespace

Result<DayWindow> day_window(Db db, std::int64_t now, int hour) {
    KESTRIN_ASSERT(hour >= 0 && hour <= 23, "a rollover hour outside 0 to 23");
    std::string h = std::to_string(hour);
    auto stmt = TRY(Statement::prepare(
        db, "SELECT CAST(strftime('%s', ?1 / 1000, 'unixepoch', 'localtime', '-" + h +
                " hours', 'start of day', '+" + h +
                " hours', 'utc') AS INTEGER) * 1000,\n"
                "CAST(strftime('%s', ?1 / 1000, 'unixepoch', 'localtime', '-" +
                h + " hours', 'start of day', '+1 day', '+" + h + " hours', 'utc') AS INTEGER) * 1000"));
    TRY(stmt.bind({std::clamp<std::int64_t>(now, 0, LAST_DAY_MS)}));
    if (!TRY(stmt.step()))
        return Error::from_storage_error("the review day query returned no row");
    return DayWindow{TRY(stmt.i64(0)), TRY(stmt.i64(1))};
}

// The live decks are read once and walked in memory: decks has no index on parent_id, so a
// walk in SQL scans the table once per level, which a deep chain turns into its square.
Result<std::vector<std::string>> deck_subtree(Db db, std::string_view id) {
    struct Link {
        std::string id;
        std::optional<std::string> parent;
    };
    std::vector<Link> links;
    {
        auto stmt = TRY(Statement::prepare(db, "SELECT id, parent_id FROM decks WHERE deleted = 0"));
        while (TRY(stmt.step()))
            links.push_back({TRY(stmt.text(0)), TRY(stmt.opt_text(1))});
    }
    std::unordered_multimap<std::string_view, std::string_view> children;
    children.reserve(links.size());
    for (const Link& l : links)
        if (l.parent)
            children.emplace(*l.parent, l.id);
    std::vector<std::string> ids{std::string(id)};
    std::unordered_set<std::string_view> seen{id}; // views of `id` and of `links`, which stay put
    // Breadth first; a deck met again (a cycle) is not walked twice.
    for (std::size_t at = 0; at < ids.size(); ++at) {
        auto [first, last] = children.equal_range(ids[at]);
        for (auto it = first; it != last; ++it)
            if (seen.insert(it->second).second)
                ids.emplace_back(it->second);
    }
    return ids;
}

Result<std::uint64_t> count_rows(Db db, std::string_view sql, std::initializer_list<NamedParam> params) {
    auto stmt = TRY(Statement::prepare(db, "SELECT COUNT(*) FROM (" + std::string(sql) + ")"));
    TRY(stmt.bind_named(params));
    if (!TRY(stmt.step()))
        return Error::from_storage_error("a count returned no row");
    std::int64_t n = TRY(stmt.i64(0));
    return n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(n);
}

Result<void> recompute(Db db, const kestrin_srs::Scheduler& scheduler, std::string_view card_id) {
    std::int64_t created_at;
    {
        auto stmt = TRY(Statement::prepare(db, "SELECT created_at FROM cards WHERE id = ?1"));
        TRY(stmt.bind({card_id}));
        if (!TRY(stmt.step()))
            return {};
        created_at = TRY(stmt.i64(0));
    }
    model::Schedule schedule;
    schedule.due = created_at;
    std::optional<std::int64_t> first_review;

    auto fix = TRY(Statement::prepare(db, "UPDATE reviews SET prior_state = ?1 WHERE id = ?2"));
    auto reviews = TRY(Statement::prepare(db, "SELECT id, rating, reviewed_at, prior_state FROM reviews "
                                              "WHERE card_id = ?1 ORDER BY reviewed_at, id"));
    TRY(reviews.bind({card_id}));
    while (TRY(reviews.step())) {
        std::uint32_t rating = TRY(reviews.bounded(1, 255));
        std::int64_t reviewed_at = TRY(reviews.i64(2));
        if (rating < 1 || rating > 4)
            continue;
        std::string_view name = schedule.state.name();
        auto prior = TRY(reviews.opt_text(3));
        if (!prior || *prior != name) {
            std::string id = TRY(reviews.text(0));
            fix.reset();
            TRY(fix.bind({name, id}));
            TRY(fix.run());
        }
        if (!first_review)
            first_review = reviewed_at;
        schedule = scheduler.review(schedule, static_cast<std::uint8_t>(rating), reviewed_at);
    }

    TRY(execute(db,
                "INSERT OR REPLACE INTO schedules (card_id, state, due, stability, difficulty, reps, lapses, "
                "last_review, first_review) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                {card_id, schedule.state.name(), schedule.due, schedule.stability, schedule.difficulty,
                 std::int64_t{schedule.reps}, std::int64_t{schedule.lapses}, schedule.last_review,
                 first_review}));
    return {};
}

} // namespace kestrin_core::store::queue

namespace kestrin_core::store {

namespace {

// The next card's id and the day's counts as the statements give them; `scope` is a JSON array
// of deck ids, none for every deck.
Result<std::optional<std::string>> next_by_statements(Db db, const std::optional<std::string>& scope,
                                                      queue::DayWindow day, protocol::Remaining& remaining) {
    // Each set is read once: its size is the count, and the picks come from the same rows.
    using Key = std::pair<std::int64_t, std::string>;
    // Keeps the least (time, id) seen; the id is read only when the time can win.
    auto offer = [](std::optional<Key>& best, std::int64_t at, const Statement& row) -> Result<void> {
        if (best && at > best->first)
            return {};
        Key key{at, TRY(row.text(0))};
        if (!best || key < *best)
            best = std::move(key);
        return {};
    };
    std::optional<Key> first_review, first_due, first_new;
    {
        auto stmt = TRY(Statement::prepare(db, queue::DUE_SQL));
        TRY(stmt.bind_named({{":day_end", day.end}, {":scope", scope}}));
        while (TRY(stmt.step())) {
            ++remaining.due;
            std::int64_t due = TRY(stmt.i64(2));
            TRY(offer(first_due, due, stmt));
            if (TRY(stmt.text(3)) == "review")
                TRY(offer(first_review, due, stmt));
        }
    }
    {
        auto stmt = TRY(Statement::prepare(db, queue::NEW_SQL));
        TRY(stmt.bind_named({{":day", day.start}, {":scope", scope}, {":cap", queue::NEW_CARD_CAP}}));
        while (TRY(stmt.step())) {
            ++remaining.new_;
            TRY(offer(first_new, TRY(stmt.i64(2)), stmt));
        }
    }
    // Review cards first, then new ones, then the rest of the due cards (learning, relearning).
    for (auto* first : {&first_review, &first_new, &first_due})
        if (*first)
            return std::optional<std::string>(std::move((*first)->second));
    return std::optional<std::string>();
}

} // namespace

Result<protocol::NextReview> Store::next_review(const std::optional<std::string>& deck_id) {
    using namespace queue;
    Db db = this->db();
    std::int64_t at = now();
    auto scope = TRY(scope_decks(deck_id));
    DayWindow day = TRY(day_window(db, at, TRY(rollover_hour(db))));

    protocol::NextReview next;
    std::optional<std::string> id;
    if (use_card_index_ && TRY(conn_.card_index().refresh(db))) {
        auto sets = conn_.card_index().day_sets(scope ? &*scope : nullptr, day, NEW_CARD_CAP);
        next.remaining = {sets.total.due, sets.total.new_};
        // Review cards first, then new ones, then the rest of the due cards (learning, relearning).
        id = sets.first_review ? sets.first_review : sets.first_new ? sets.first_new : sets.first_due;
    } else {
        id = TRY(next_by_statements(db, scope ? std::optional(encode_string_array(*scope)) : std::nullopt,
                                    day, next.remaining));
    }
    if (id)
        next.card = TRY(card(*id));
    return next;
}

Result<protocol::Settings> Store::settings() {
    return protocol::Settings{static_cast<std::uint8_t>(TRY(rollover_hour(db())))};
}

Result<protocol::Settings> Store::update_settings(const protocol::SettingsUpdate& update) {
    int current = TRY(rollover_hour(db()));
    int wanted = update.rollover_hour ? int{*update.rollover_hour} : current;
    if (wanted > 23)
        return Error::invalid_params("rollover_hour must be an hour of the day, 0-23");
    if (wanted != current) {
        auto tx = TRY(Transaction::begin(db()));
        TRY(meta_set(db(), "rollover_hour", wanted));
        TRY(tx.commit());
    }
    return protocol::Settings{static_cast<std::uint8_t>(wanted)};
}

} // namespace kestrin_core::store
