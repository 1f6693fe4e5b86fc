/*
 * Fills a store's SQLite tables with a library computed from the shape alone, and can then damage
 * the closed file. Decks go in before cards, and each card before its reviews and schedule, all in
 * one transaction. The answers run through the store's own scheduler, so a schedule row agrees
 * with the review rows beside it. Damage is done afterwards on the plain bytes of the file,
 * without SQLite.
 */
#include "core/test_support/library.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "base/test_support/files.hpp"
#include "core/home.hpp"
#include "core/test_support/sql.hpp"

namespace kestrin_core::test_support {

namespace {

constexpr std::int64_t DAY = 86'400'000;

// Writes a card's reviews and the schedule they give, as the store's own rebuild would.
void put_reviews(const kestrin_srs::Scheduler& scheduler, Stmt& review, Stmt& schedule,
                 const std::string& card, std::int64_t created_at,
                 const std::vector<std::pair<std::int64_t, int>>& answers, int& review_n) {
    // A card without answers keeps this starting state, due at its creation, and gets a null
    // first_review.
    model::Schedule s;
    s.due = created_at;
    std::optional<std::int64_t> first;
    for (auto [at, rating] : answers) {
        // The state is bound before the scheduler moves it on, because prior_state is the state
        // the answer was given in.
        review.text(1, library_id('R', review_n++))
            .text(2, card)
            .i64(3, rating)
            .i64(4, at)
            .text(5, std::string(s.state.name()))
            .run();
        if (!first)
            first = at;
        s = scheduler.review(s, static_cast<std::uint8_t>(rating), at);
    }
    schedule.text(1, card).text(2, std::string(s.state.name())).i64(3, s.due).f64(4, s.stability);
    schedule.f64(5, s.difficulty).i64(6, s.reps).i64(7, s.lapses);
    s.last_review ? schedule.i64(8, *s.last_review) : schedule.null(8);
    first ? schedule.i64(9, *first) : schedule.null(9);
    schedule.run();
}

} // namespace

void write_answers(store::Store& st, const std::string& card, std::int64_t created_at, const Answers& answers,
                   int& review_n) {
    Stmt review(st.conn(), "INSERT INTO reviews (id, card_id, rating, reviewed_at, duration_ms, prior_state) "
                           "VALUES (?1, ?2, ?3, ?4, 3000, ?5)");
    Stmt schedule(st.conn(),
                  "INSERT INTO schedules (card_id, state, due, stability, difficulty, reps, lapses, "
                  "last_review, first_review) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    put_reviews(st.scheduler(), review, schedule, card, created_at, answers, review_n);
}

std::string library_id(char kind, int n) {
    char buf[32];
    // Zero padding makes ids of one kind sort as text in number order: 'D' and 12 give
    // D000000000012.
    std::snprintf(buf, sizeof buf, "%c%012d", kind, n);
    return buf;
}

void generate(store::Store& st, const LibraryShape& shape) {
    const std::int64_t now = shape.now;
    sqlite3* db = st.conn();
    exec(db, "BEGIN");
    Stmt deck(db,
              "INSERT INTO decks (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
    for (int d = 0; d < shape.decks; ++d) {
        deck.text(1, library_id('D', d)).text(2, "Deck " + std::to_string(d)).i64(4, now - 60 * DAY);
        // Decks 0, 10, 20 and so on have no parent. Deck 13 gets 13 - 3 = 10, which an earlier
        // turn of the loop has already inserted.
        d % 10 == 0 ? deck.null(3) : deck.text(3, library_id('D', d - d % 10));
        deck.run();
    }
    Stmt card(
        db, "INSERT INTO cards (id, deck_id, content, tags, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
            "?5, ?5)");
    Stmt review(
        db, "INSERT INTO reviews (id, card_id, rating, reviewed_at, duration_ms, prior_state) VALUES (?1, "
            "?2, ?3, ?4, 3000, ?5)");
    Stmt schedule(db, "INSERT INTO schedules (card_id, state, due, stability, difficulty, reps, lapses, "
                      "last_review, first_review) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    // Runs on across all cards, so no two reviews share an id.
    int review_n = 0;
    // At least 1, or the remainder that picks a card's deck would divide by zero.
    const int decks = shape.decks > 0 ? shape.decks : 1;
    for (int i = 0; i < shape.cards; ++i) {
        // Cards come in batches of five sharing a creation time, as a batch create makes them.
        std::int64_t created = now - 40 * DAY + (i / 5) * 1000;
        std::string cid = library_id('C', i);
        // With first_deck_cards 50 and 200 decks, card 49 goes to deck 0 and card 250 to deck 250
        // % 200 = 50.
        card.text(1, cid).text(2, library_id('D', i < shape.first_deck_cards ? 0 : i % decks));
        card.text(3, "Question " + std::to_string(i) + " about something worth remembering\n---\nAnswer " +
                         std::to_string(i));
        card.text(4, "[\"t" + std::to_string(i % 7) + "\"]").i64(5, created).run();
        std::vector<std::pair<std::int64_t, int>> answers;
        if (i % 10 >= 4) {
            // Card 25 is first rated 30 - 5 = 25 days before now and card 97 six hours before. The
            // remainders that get here put the first answer 26 to 11 days back, so the third, nine
            // days on, still lies before now.
            std::int64_t first = i % 97 == 0 ? now - DAY / 4 : now - (30 - i % 20) * DAY;
            answers = {
                {first, 3}, {first + 3 * DAY + i % 1000, i % 3 ? 3 : 1}, {first + 9 * DAY + i % 777, 3}};
            // Only the first answer fits before now for these cards; the second would fall almost
            // three days after it.
            if (i % 97 == 0)
                answers.resize(1);
        }
        put_reviews(st.scheduler(), review, schedule, cid, created, answers, review_n);
    }
    exec(db, "COMMIT");
}

Result<void> make_library(const std::filesystem::path& home, const LibraryShape& shape) {
    TRY(make_home(home));
    const auto file = home / "kestrin.db";
    std::error_code ec;
    // Checked before the connection is opened, so a library that is already there isn't written
    // into.
    if (std::filesystem::exists(file, ec))
        return Error::invalid_params(file.string() + " already holds a library");
    auto conn = TRY(store::open_connection(file));
    auto st = TRY(store::Store::open_with(std::move(conn), false));
    st.set_clock(shape.now);
    generate(st, shape);
    return {};
}

std::string_view damage_name(Damage damage) {
    switch (damage) {
    case Damage::Truncated:
        return "truncated";
    case Damage::SchemaOverwritten:
        return "schema";
    case Damage::PageOverwritten:
        return "page";
    case Damage::Emptied:
        return "empty";
    }
    return "?";
}

std::optional<Damage> damage_named(std::string_view name) {
    // Names are compared through damage_name, so a new kind needs its name there and an entry in
    // DAMAGES to be found.
    for (Damage d : DAMAGES)
        if (damage_name(d) == name)
            return d;
    return std::nullopt;
}

Result<void> damage_library(const std::filesystem::path& file, Damage damage) {
    constexpr std::size_t PAGE = 4096, HEADER = 100;
    std::string bytes = base::test_support::read_file(file);
    // With three pages or more, the middle page is never the first one and a third of the file
    // still holds a whole page.
    if (bytes.size() < 3 * PAGE || bytes.size() % PAGE)
        return Error::invalid_params(file.string() + " is not a library of whole pages");
    switch (damage) {
    case Damage::Truncated:
        bytes.resize(bytes.size() / 3);
        break;
    case Damage::SchemaOverwritten:
        bytes.replace(HEADER, PAGE - HEADER, PAGE - HEADER, 'x');
        break;
    case Damage::PageOverwritten:
        // Dividing first rounds down to a page start: five pages give 5 / 2 = 2, so bytes 8192 to
        // 12287 are overwritten and the length stays the same.
        bytes.replace(bytes.size() / PAGE / 2 * PAGE, PAGE, PAGE, 'x');
        break;
    case Damage::Emptied:
        bytes.clear();
        break;
    }
    base::test_support::write_file(file, bytes);
    return {};
}

} // namespace kestrin_core::test_support
